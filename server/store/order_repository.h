#pragma once

#include "store/stock_history.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace soci {
class session;
}

namespace zorv::server {

struct ReceiverData;

struct OrderLineRecord {
    std::int64_t id = 0;
    std::string productOrderNo;
    std::string status;
    std::optional<std::string> claimStatus;
    std::int64_t optionId = 0;
    std::int64_t productId = 0;
    std::int64_t quantity = 0;
    std::int64_t remainQuantity = 0;
    double amount = 0;
    bool wholesalerOrdered = false;
    std::string productName;
    std::string imageUrl;
    std::string optionConfig;
};

// Every order line of a user with its order, read in bulk for the orders answer. Texts live in one
// buffer addressed by spans, so fifty thousand lines cost a handful of allocations.
struct OrderSheet {
    struct Span {
        std::uint32_t at = 0, size = 0;
    };
    struct Order {
        std::int64_t id = 0;
        Span platform, orderNo, orderDate, buyerName; // orderDate: UTC ISO 8601
        Span receiverName, receiverPhone, zipCode, address, deliveryMemo;
        std::uint32_t firstLine = 0, lineCount = 0;
    };
    struct Line {
        std::int64_t id = 0, optionId = 0, productId = 0, quantity = 0, remainQuantity = 0;
        double amount = 0;
        bool wholesalerOrdered = false, hasClaim = false, hasTracking = false, awaitingTracking = false;
        Span productOrderNo, status, claimStatus, productName, imageUrl, optionConfig;
        Span courier, trackingNo; // when hasTracking
    };

    std::string texts;
    std::vector<Order> orders; // by marketplace name, then newest first; only orders with lines
    std::vector<Line> lines;   // each order's lines together, by id

    std::string_view text(Span s) const { return {texts.data() + s.at, s.size}; }
};

// One status code's share of a product's sales on one day.
struct SaleRow {
    std::string platform;
    std::string day;
    std::int64_t productId = 0;
    std::string status;
    double amount = 0;
    std::int64_t count = 0;
};

struct SettlementRecord {
    std::int64_t id = 0;
    std::string platform;
    double amount = 0;
    std::string status;
    std::string method;
    std::optional<std::string> account;
    std::string scheduledDate;
    std::optional<std::string> completedDate;
};

// One user's orders, their lines, the sales derived from them, and settlements.
class OrderRepository {
public:
    OrderRepository(soci::session& s, std::int64_t userId);

    OrderSheet orders();
    // One row per marketplace, day, product and status, in that order.
    std::vector<SaleRow> sales();

    // Creates the order or updates its date and buyer (and its receiver, when given); returns its id
    // and whether it was new.
    std::int64_t upsertOrder(const std::string& platform, const std::string& orderNo,
                             const std::string& orderDate, const std::string& buyerName,
                             const ReceiverData* receiver = nullptr, bool* created = nullptr);
    // Creates the line or updates it in place (matched by marketplace and line number).
    void upsertLine(std::int64_t orderId, const std::string& platform, const OrderLineRecord& line,
                    bool* created = nullptr);

    std::vector<SettlementRecord> settlements();
    void addSettlement(const SettlementRecord& settlement);

private:
    soci::session& s_;
    long long userId_;
};

// Inventory and backorder quantities per option.
struct StockRecord {
    std::int64_t optionId = 0;
    std::int64_t productId = 0;
    std::string productName;
    std::string optionConfig;
    std::string imageUrl;
    std::int64_t quantity = 0;
};

class StockRepository {
public:
    enum class Kind { Inventory, Backorder };

    StockRepository(soci::session& s, std::int64_t userId);

    std::vector<StockRecord> list(Kind kind);
    std::int64_t quantity(Kind kind, std::int64_t optionId);
    // A quantity of 0 removes the option from the list. A change of the count adds a history row.
    void set(Kind kind, std::int64_t optionId, std::int64_t quantity, const StockCause& cause);
    // For a fixture that writes the option's history itself, ending at `quantity`: no row of its own.
    void setAsRecorded(Kind kind, std::int64_t optionId, std::int64_t quantity);

    static const char* kindName(Kind kind);

private:
    soci::session& s_;
    long long userId_;
    StockHistory history_;
};

} // namespace zorv::server
