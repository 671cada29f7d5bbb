#pragma once

#include "market/marketplace_connector.h"
#include "store/order_repository.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace soci {
class session;
}

namespace zorv::server {

// Stores many order lines of one marketplace for one user inside the caller's transaction (an Ably
// spreadsheet of up to 20,000 rows). What is there already is read once at the start, and each row
// then costs only the statements that change something, each prepared once: row by row look-ups
// made a PostgreSQL upload take minutes.
class OrderImport {
public:
    OrderImport(soci::session& s, std::int64_t userId, std::string platform);
    ~OrderImport();

    // The option a line of listing `listingNo` with option text `config` ("" for none) belongs to;
    // the listing, its product and the option are created when missing, from the row's name, price
    // and date.
    std::int64_t option(const std::string& listingNo, const std::string& productName, double price,
                        const std::string& regDate, const std::string& config);

    // Creates the order or updates its date and buyer; creates the line or updates it in place.
    // True when the line was new.
    bool put(const std::string& orderNo, const std::string& orderDate, const std::string& buyerName,
             const OrderLineRecord& line);
    // The stored status of a line of this marketplace, if the line exists.
    std::optional<std::string> lineStatus(const std::string& productOrderNo) const;
    // Where the parcel of an order already put goes (an order not put is left alone); written only
    // when it differs from what is stored.
    void setReceiver(const std::string& orderNo, const ReceiverData& receiver);

private:
    struct Statements;
    struct Listing {
        std::int64_t id = 0, productId = 0;
    };
    struct Order {
        std::int64_t id = 0;
        std::string date, buyer;
        ReceiverData receiver;
    };
    struct Line {
        std::int64_t id = 0, orderId = 0, optionId = 0, quantity = 0, remain = 0;
        std::string status;
        std::optional<std::string> claim;
        double amount = 0;
    };

    soci::session& s_;
    std::int64_t userId_;
    std::string platform_;
    std::unordered_map<std::string, Listing> listings_;                      // by the marketplace's number
    std::map<std::pair<std::int64_t, std::string>, std::int64_t> byListing_; // (listing, text) -> option
    std::map<std::pair<std::int64_t, std::string>, std::int64_t> byProduct_; // (product, text) -> option
    std::unordered_map<std::string, Order> orders_;
    std::unordered_map<std::string, Line> lines_;
    std::unique_ptr<Statements> st_;
};

} // namespace zorv::server
