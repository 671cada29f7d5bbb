#include "store/demand.h"

#include "store/row_reader.h"
#include "store/rows.h"
#include "util/iso_time.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>

#include <soci/soci.h>

namespace zorv::server {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kKoreaOffsetMs = 9 * 3'600'000;

struct Change {
    std::int64_t at, before, after;
};

struct Tally {
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::map<std::int64_t, forecast::DemandDay> byDay;
};

// True when the inventory was above 0 at some moment of the day: at its start or after a change in it.
// `next` walks the option's changes (oldest first) along with the days.
bool inStock(const std::vector<Change>& changes, std::size_t& next, std::int64_t& level, std::int64_t day) {
    const std::int64_t start = day * kDayMs - kKoreaOffsetMs, end = start + kDayMs;
    // Before the history begins nothing says the option ran out: a seller who starts keeping counts today
    // must not see her whole past read as sold out.
    if (changes.empty() || end <= changes.front().at)
        return true;
    for (; next < changes.size() && changes[next].at < start; ++next)
        level = changes[next].after;
    bool any = level > 0;
    for (std::size_t i = next; i < changes.size() && changes[i].at < end; ++i)
        any = any || changes[i].after > 0;
    return any;
}

} // namespace

std::vector<forecast::OptionSeries> readDemand(soci::session& s, std::int64_t userId, int days,
                                               std::int64_t today) {
    const std::int64_t windowStart = today - std::max(days, 1) + 1;
    std::unordered_map<std::int64_t, std::int64_t> orderDay;
    {
        RowReader r(s, "SELECT id, order_day FROM orders WHERE " + ownerFilter(s), {userId});
        while (r.next())
            if (const auto ms = isotime::parse(r.text(1)))
                orderDay[r.integer(0)] = *ms / kDayMs;
    }
    std::map<std::int64_t, Tally> options;
    {
        RowReader r(s,
                    "SELECT order_id, option_id, status, quantity FROM order_lines WHERE " + ownerFilter(s),
                    {userId});
        while (r.next()) {
            const auto day = orderDay.find(r.integer(0));
            const std::string_view status = r.text(2);
            // Never paid: no demand the seller could have met.
            if (day == orderDay.end() || day->second > today || status == "CANCELED_BY_NOPAYMENT")
                continue;
            Tally& t = options[r.integer(1)];
            t.first = std::min(t.first, day->second);
            if (day->second < windowStart)
                continue;
            const auto units = static_cast<double>(r.integer(3));
            forecast::DemandDay& d = t.byDay[day->second];
            d.sold += units;
            if (status == "CANCELED")
                d.cancelled += units;
            else if (status == "RETURNED")
                d.returned += units;
        }
    }
    std::unordered_map<std::int64_t, std::vector<Change>> history;
    {
        RowReader r(s,
                    "SELECT option_id, at, before, after FROM stock_history"
                    " WHERE user_id = $1 AND kind = 'inventory' ORDER BY option_id, at, id",
                    {userId});
        while (r.next())
            history[r.integer(0)].push_back({r.integer(1), r.integer(2), r.integer(3)});
    }

    static const std::vector<Change> none;
    std::vector<forecast::OptionSeries> out;
    out.reserve(options.size());
    for (const auto& [option, tally] : options) {
        forecast::OptionSeries series;
        series.id = std::to_string(option);
        const auto found = history.find(option);
        const std::vector<Change>& changes = found == history.end() ? none : found->second;
        std::size_t next = 0;
        // On the day of its first change the option started from what that change started from.
        std::int64_t level = changes.empty() ? 0 : changes.front().before;
        for (std::int64_t day = std::max(tally.first, windowStart); day <= today; ++day) {
            const auto counted = tally.byDay.find(day);
            forecast::DemandDay d = counted == tally.byDay.end() ? forecast::DemandDay{} : counted->second;
            d.day = static_cast<std::int32_t>(day);
            // A day something sold the option could be ordered, whatever the count said (sellers sell
            // ahead of stock and buy after): only an empty shelf and no sale hides demand.
            const bool sold = d.sold > 0;
            d.inStock = inStock(changes, next, level, day) || sold;
            series.days.push_back(d);
        }
        out.push_back(std::move(series));
    }
    return out;
}

std::map<std::int64_t, OptionLabel> optionLabels(soci::session& s, std::int64_t userId) {
    std::map<std::int64_t, OptionLabel> out;
    const long long user = userId;
    soci::rowset<soci::row> rs =
        (s.prepare << "SELECT op.id, op.product_id, p.name, op.option_config, p.image_url"
                      " FROM options op JOIN products p ON p.id = op.product_id WHERE op.user_id = :u",
         soci::use(user));
    for (const soci::row& r : rs)
        out[rows::integer(r, 0)] = {rows::integer(r, 1), rows::text(r, 2), rows::text(r, 3),
                                    rows::text(r, 4)};
    return out;
}

} // namespace zorv::server
