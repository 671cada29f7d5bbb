#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace soci {
class session;
}

namespace zorv::server {

// Why a count changed, as the seller reads it.
enum class StockReason {
    Manual,    // set, added or taken by hand (and options merged by linking)
    Arrival,   // backorders arriving into inventory
    Delivery,  // the packing desk's delivery completion
    Wholesale, // a wholesale purchase order booked as backorders
};
const char* reasonText(StockReason reason);

// Who and why, for every count a write changes.
struct StockCause {
    StockReason reason = StockReason::Manual;
    std::string actor; // the signed-in account's login
};

struct StockHistoryRow {
    std::int64_t id = 0;
    std::int64_t optionId = 0;
    std::string kind; // "inventory" or "backorder"
    std::int64_t before = 0;
    std::int64_t after = 0;
    std::string reason;
    std::string actor;
    std::int64_t at = 0; // UTC milliseconds
};

// One user's stock history. Rows are only added, beside the change they describe.
class StockHistory {
public:
    StockHistory(soci::session& s, std::int64_t userId);
    ~StockHistory();
    StockHistory(const StockHistory&) = delete;
    StockHistory& operator=(const StockHistory&) = delete;

    // Nothing when the count did not change.
    void record(std::string_view kind, std::int64_t optionId, std::int64_t before, std::int64_t after,
                std::string_view reason, std::string_view actor, std::int64_t at);

    // Newest first; `limit` rows from `offset`.
    std::vector<StockHistoryRow> ofOption(std::int64_t optionId, std::int64_t offset, std::int64_t limit);
    // A merged option's rows go to the one that stays.
    void moveOption(std::int64_t from, std::int64_t into);

private:
    struct Insert;
    soci::session& s_;
    long long userId_;
    std::unique_ptr<Insert> insert_; // prepared on the first record
};

} // namespace zorv::server
