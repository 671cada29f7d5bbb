#include "store/stock_history.h"

#include "store/rows.h"

#include <soci/soci.h>

namespace zorv::server {

const char* reasonText(StockReason reason) {
    switch (reason) {
    case StockReason::Arrival:
        return "입고";
    case StockReason::Delivery:
        return "배송완료";
    case StockReason::Wholesale:
        return "도매 발주";
    case StockReason::Manual:
        break;
    }
    return "수동 수정";
}

// Prepared once per writer: the seed adds tens of thousands of rows in one transaction.
struct StockHistory::Insert {
    long long user = 0, option = 0, before = 0, after = 0, at = 0;
    std::string kind, reason, actor;
    soci::statement statement;

    explicit Insert(soci::session& s)
        : statement(s) {
        statement =
            (s.prepare << "INSERT INTO stock_history (user_id, option_id, kind, before, after, reason,"
                          " actor, at) VALUES (:u, :o, :k, :b, :a, :r, :w, :t)",
             soci::use(user), soci::use(option), soci::use(kind), soci::use(before), soci::use(after),
             soci::use(reason), soci::use(actor), soci::use(at));
    }
};

StockHistory::StockHistory(soci::session& s, std::int64_t userId)
    : s_(s)
    , userId_(userId) {}

StockHistory::~StockHistory() = default;

void StockHistory::record(std::string_view kind, std::int64_t optionId, std::int64_t before,
                          std::int64_t after, std::string_view reason, std::string_view actor,
                          std::int64_t at) {
    if (before == after)
        return;
    if (!insert_)
        insert_ = std::make_unique<Insert>(s_);
    Insert& in = *insert_;
    in.user = userId_;
    in.option = optionId;
    in.kind = kind;
    in.before = before;
    in.after = after;
    in.reason = reason;
    in.actor = actor;
    in.at = at;
    in.statement.execute(true);
}

std::vector<StockHistoryRow> StockHistory::ofOption(std::int64_t optionId, std::int64_t offset,
                                                    std::int64_t limit) {
    const long long option = optionId, skip = offset, take = limit;
    std::vector<StockHistoryRow> out;
    soci::rowset<soci::row> rs =
        (s_.prepare << "SELECT id, option_id, kind, before, after, reason, actor, at FROM stock_history"
                       " WHERE user_id = :u AND option_id = :o ORDER BY id DESC LIMIT :l OFFSET :s",
         soci::use(userId_), soci::use(option), soci::use(take), soci::use(skip));
    for (const soci::row& r : rs)
        out.push_back({rows::integer(r, 0), rows::integer(r, 1), rows::text(r, 2), rows::integer(r, 3),
                       rows::integer(r, 4), rows::text(r, 5), rows::text(r, 6), rows::integer(r, 7)});
    return out;
}

void StockHistory::moveOption(std::int64_t from, std::int64_t into) {
    const long long gone = from, kept = into;
    s_ << "UPDATE stock_history SET option_id = :k WHERE option_id = :g AND user_id = :u", soci::use(kept),
        soci::use(gone), soci::use(userId_);
}

} // namespace zorv::server
