#include "http/plan_routes.h"

#include "forecast/plan.h"
#include "http/http_error.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/router.h"
#include "store/database.h"
#include "store/demand.h"
#include "store/order_repository.h"
#include "store/rows.h"
#include "util/iso_time.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace zorv::server {

namespace {

using nlohmann::json;

// Days of order history the forecast reads: enough for its backtest windows and a season's start.
constexpr int kHistoryDays = 180;
constexpr std::int64_t kMaxDays = 60;
constexpr double kSlowestPerWeek = 0.25;

std::int64_t dayQuery(const Request& r, const char* key, std::int64_t min, std::int64_t fallback) {
    const auto [first, last] = r.query.equal_range(key);
    if (first == last)
        return fallback;
    const std::string name = std::string("'") + key + "' ";
    if (std::next(first) != last)
        throw HttpError::badRequest(name + "값이 여러 번 들어 있습니다.");
    const std::string& text = first->second;
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        throw HttpError::badRequest(name + "값은 정수여야 합니다.");
    const std::int64_t value = std::stoll(text);
    if (value < min || value > kMaxDays)
        throw HttpError::badRequest(name + "값이 허용 범위를 벗어났습니다.");
    return value;
}

double rounded(double value) {
    return std::round(value * 1000) / 1000;
}

// The last plan answered per seller: reading 180 days of a large seller's orders and stock history takes
// longer than the forecast itself, and the seller opens the plan again after each tick of the horizon.
struct PlanCache {
    struct Entry {
        std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t> key; // versions, today, horizon
        json items;
    };
    std::mutex mutex;
    std::map<std::int64_t, std::shared_ptr<const Entry>> byUser;
};

json buildPlan(soci::session& s, std::int64_t user, std::int64_t today, int horizon) {
    const std::vector<forecast::OptionSeries> series = readDemand(s, user, kHistoryDays, today);
    const std::map<std::int64_t, OptionLabel> labels = optionLabels(s, user);
    StockRepository stock(s, user);
    std::map<std::int64_t, std::int64_t> inventory, backorders;
    for (const StockRecord& r : stock.list(StockRepository::Kind::Inventory))
        inventory[r.optionId] = r.quantity;
    for (const StockRecord& r : stock.list(StockRepository::Kind::Backorder))
        backorders[r.optionId] = r.quantity;

    json items = json::array();
    for (const forecast::OptionSeries& option : series) {
        const std::int64_t id = std::stoll(option.id);
        const auto label = labels.find(id);
        if (label == labels.end())
            continue;
        const forecast::OptionForecast f = forecast::forecastOption(option, horizon);
        // An option that sells less than about once a month is bought after it sells: holding it for a
        // 90 % service level would put one unit of nearly every slow option on the shelf.
        if (f.unitsPerWeek < kSlowestPerWeek)
            continue;
        const std::int64_t onHand = inventory[id], coming = backorders[id];
        // Only options still short before the seller's own list is taken off: the list can only lower it.
        if (f.expectedUnits + f.safetyStock - double(onHand) - double(coming) <= 1e-6)
            continue;
        items.push_back({{"optionId", id},
                         {"productId", label->second.productId},
                         {"productName", label->second.productName},
                         {"optionConfig", label->second.optionConfig},
                         {"imageUrl", label->second.imageUrl},
                         {"method", f.method},
                         {"perWeek", rounded(f.unitsPerWeek)},
                         {"expected", rounded(f.expectedUnits)},
                         {"safetyStock", rounded(f.safetyStock)},
                         {"errorPerWeek", rounded(f.errorPerWeek)},
                         {"inventory", onHand},
                         {"backorder", coming}});
    }
    return items;
}

} // namespace

void installPlanRoutes(Router& router, Database& db) {
    auto cache = std::make_shared<PlanCache>();
    router.get("/service/stock/plan", [&db, cache](const Request& r) {
        const auto user = r.user().userId;
        const std::int64_t leadTime = dayQuery(r, "leadTimeDays", 0, 2);
        const std::int64_t orderEvery = dayQuery(r, "orderEveryDays", 1, 3);
        const int horizon = static_cast<int>(leadTime + orderEvery);
        const std::int64_t today = isotime::koreanDayNumber(isotime::nowMillis());
        json items = db.read([&](soci::session& s) {
            const rows::Versions v = rows::versions(s, user);
            const auto key = std::make_tuple(v.orders, v.stock, today, std::int64_t(horizon));
            {
                std::lock_guard<std::mutex> lock(cache->mutex);
                const auto hit = cache->byUser.find(user);
                if (hit != cache->byUser.end() && hit->second->key == key)
                    return hit->second->items;
            }
            auto entry =
                std::make_shared<PlanCache::Entry>(PlanCache::Entry{key, buildPlan(s, user, today, horizon)});
            std::lock_guard<std::mutex> lock(cache->mutex);
            cache->byUser[user] = entry;
            return entry->items;
        });
        return Reply::ok({{"leadTimeDays", leadTime},
                          {"orderEveryDays", orderEvery},
                          {"horizonDays", horizon},
                          {"items", std::move(items)}});
    });
}

} // namespace zorv::server
