#include "store/order_import.h"

#include "market/marketplace_connector.h"
#include "store/catalog_repository.h"
#include "store/database.h"
#include "store/row_reader.h"
#include "store/rows.h"
#include "util/iso_time.h"

#include <soci/soci.h>

namespace zorv::server {

// Prepared once per import; the bound variables are refilled for each row.
struct OrderImport::Statements {
    long long user = 0, id = 0, order = 0, option = 0, quantity = 0, remain = 0;
    double amount = 0;
    int wholesaler = 0;
    std::string platform, number, date, day, buyer, status, claim;
    soci::indicator claimInd = soci::i_null;
    ReceiverData receiver;
    soci::statement insertOrder, updateOrder, insertLine, updateLine, updateReceiver;

    explicit Statements(soci::session& s)
        : insertOrder(s)
        , updateOrder(s)
        , insertLine(s)
        , updateLine(s)
        , updateReceiver(s) {
        insertOrder = (s.prepare << "INSERT INTO orders (user_id, platform, order_no, order_date, order_day, "
                                    "buyer_name) VALUES (:u, :p, :n, :d, :day, :b) RETURNING id",
                       soci::use(user), soci::use(platform), soci::use(number), soci::use(date),
                       soci::use(day), soci::use(buyer), soci::into(id));
        updateOrder = (s.prepare << "UPDATE orders SET order_date = :d, order_day = :day, buyer_name = :b"
                                    " WHERE id = :id AND user_id = :u",
                       soci::use(date), soci::use(day), soci::use(buyer), soci::use(id), soci::use(user));
        insertLine =
            (s.prepare << "INSERT INTO order_lines (user_id, order_id, platform, product_order_no, "
                          "option_id, status, claim_status, quantity, remain_quantity, amount, "
                          "is_wholesaler_ordered) VALUES (:u, :o, :p, :n, :op, :s, :c, :q, :r, :a, :w)",
             soci::use(user), soci::use(order), soci::use(platform), soci::use(number), soci::use(option),
             soci::use(status), soci::use(claim, claimInd), soci::use(quantity), soci::use(remain),
             soci::use(amount), soci::use(wholesaler));
        updateLine =
            (s.prepare << "UPDATE order_lines SET order_id = :o, option_id = :op, status = :s,"
                          " claim_status = :c, quantity = :q, remain_quantity = :r, amount = :a"
                          " WHERE id = :id AND user_id = :u",
             soci::use(order), soci::use(option), soci::use(status), soci::use(claim, claimInd),
             soci::use(quantity), soci::use(remain), soci::use(amount), soci::use(id), soci::use(user));
        updateReceiver =
            (s.prepare << "UPDATE orders SET receiver_name = :n, receiver_phone = :p, zip_code = :z,"
                          " address = :a, delivery_memo = :m WHERE id = :id AND user_id = :u",
             soci::use(receiver.name), soci::use(receiver.phone), soci::use(receiver.zipCode),
             soci::use(receiver.address), soci::use(receiver.memo), soci::use(id), soci::use(user));
    }
};

OrderImport::OrderImport(soci::session& s, std::int64_t userId, std::string platform)
    : s_(s)
    , userId_(userId)
    , platform_(std::move(platform))
    , st_(std::make_unique<Statements>(s)) {
    st_->user = userId;
    st_->platform = platform_;
    const std::vector<std::int64_t> user{userId};
    {
        RowReader r(s_, "SELECT id, product_id, platform, platform_no FROM listings WHERE user_id = $1",
                    user);
        while (r.next())
            if (r.text(2) == platform_)
                listings_[std::string(r.text(3))] = {r.integer(0), r.integer(1)};
    }
    {
        RowReader r(
            s_,
            "SELECT id, product_id, listing_id, option_config FROM options WHERE user_id = $1 ORDER BY id",
            user);
        while (r.next()) {
            const std::string config(r.text(3));
            if (!r.isNull(2))
                byListing_.emplace(std::make_pair(r.integer(2), config), r.integer(0));
            byProduct_.emplace(std::make_pair(r.integer(1), config), r.integer(0));
        }
    }
    {
        RowReader r(s_,
                    "SELECT id, platform, order_no, order_date, buyer_name, receiver_name, receiver_phone,"
                    " zip_code, address, delivery_memo FROM orders WHERE " +
                        ownerFilter(s_),
                    user);
        while (r.next())
            if (r.text(1) == platform_)
                orders_[std::string(r.text(2))] = {r.integer(0),
                                                   std::string(r.text(3)),
                                                   std::string(r.text(4)),
                                                   {std::string(r.text(5)), std::string(r.text(6)),
                                                    std::string(r.text(7)), std::string(r.text(8)),
                                                    std::string(r.text(9))}};
    }
    {
        RowReader r(
            s_,
            "SELECT id, order_id, platform, product_order_no, option_id, status, claim_status, quantity,"
            " remain_quantity, amount FROM order_lines WHERE " +
                ownerFilter(s_),
            user);
        while (r.next())
            if (r.text(2) == platform_) {
                Line l;
                l.id = r.integer(0);
                l.orderId = r.integer(1);
                l.optionId = r.integer(4);
                l.status = r.text(5);
                if (!r.isNull(6))
                    l.claim = std::string(r.text(6));
                l.quantity = r.integer(7);
                l.remain = r.integer(8);
                l.amount = r.real(9);
                lines_[std::string(r.text(3))] = std::move(l);
            }
    }
}

OrderImport::~OrderImport() = default;

std::int64_t OrderImport::option(const std::string& listingNo, const std::string& productName, double price,
                                 const std::string& regDate, const std::string& config) {
    CatalogRepository catalog(s_, userId_);
    auto listing = listings_.find(listingNo);
    if (listing == listings_.end()) {
        const auto product = catalog.createProduct(productName, "", price, regDate);
        const auto listingId = catalog.createListing(product, platform_, listingNo, productName, "", price);
        listing = listings_.emplace(listingNo, Listing{listingId, product}).first;
        if (config.empty()) {
            catalog.createOption(product, listingId, "", "", product);
            byListing_.emplace(std::make_pair(listingId, std::string()), product);
            byProduct_.emplace(std::make_pair(product, std::string()), product);
        }
    }
    // The listing's own option, else one with the same text on its product (a link merged them).
    if (const auto own = byListing_.find({listing->second.id, config}); own != byListing_.end())
        return own->second;
    if (const auto shared = byProduct_.find({listing->second.productId, config}); shared != byProduct_.end())
        return shared->second;
    const auto id = catalog.createOption(listing->second.productId, listing->second.id, config, config);
    byListing_.emplace(std::make_pair(listing->second.id, config), id);
    byProduct_.emplace(std::make_pair(listing->second.productId, config), id);
    return id;
}

bool OrderImport::put(const std::string& orderNo, const std::string& orderDate, const std::string& buyerName,
                      const OrderLineRecord& line) {
    Statements& st = *st_;
    auto order = orders_.find(orderNo);
    if (order == orders_.end() || order->second.date != orderDate || order->second.buyer != buyerName) {
        st.number = orderNo;
        st.date = orderDate;
        st.day = isotime::koreanDay(isotime::parse(orderDate).value_or(0));
        st.buyer = buyerName;
        if (order == orders_.end()) {
            st.insertOrder.execute(true);
            order = orders_.emplace(orderNo, Order{st.id, orderDate, buyerName, {}}).first;
        } else {
            st.id = order->second.id;
            st.updateOrder.execute(true);
            order->second.date = orderDate;
            order->second.buyer = buyerName;
        }
        rows::changed(kOrders | kSales);
    }

    Line wanted;
    wanted.orderId = order->second.id;
    wanted.optionId = line.optionId;
    wanted.quantity = line.quantity;
    wanted.remain = line.remainQuantity;
    wanted.status = line.status;
    wanted.claim = line.claimStatus;
    wanted.amount = line.amount;
    const auto known = lines_.find(line.productOrderNo);
    const bool fresh = known == lines_.end();
    if (!fresh && known->second.orderId == wanted.orderId && known->second.optionId == wanted.optionId &&
        known->second.quantity == wanted.quantity && known->second.remain == wanted.remain &&
        known->second.status == wanted.status && known->second.claim == wanted.claim &&
        known->second.amount == wanted.amount)
        return false; // as it is: nothing to write
    st.order = wanted.orderId;
    st.option = wanted.optionId;
    st.status = wanted.status;
    st.claim = wanted.claim.value_or("");
    st.claimInd = wanted.claim ? soci::i_ok : soci::i_null;
    st.quantity = wanted.quantity;
    st.remain = wanted.remain;
    st.amount = wanted.amount;
    if (fresh) {
        st.number = line.productOrderNo;
        st.wholesaler = line.wholesalerOrdered ? 1 : 0;
        st.insertLine.execute(true);
        lines_.emplace(line.productOrderNo, wanted);
    } else {
        st.id = known->second.id;
        st.updateLine.execute(true);
        wanted.id = known->second.id;
        known->second = wanted;
    }
    rows::changed(kOrders | kSales);
    return fresh;
}

std::optional<std::string> OrderImport::lineStatus(const std::string& productOrderNo) const {
    const auto it = lines_.find(productOrderNo);
    if (it == lines_.end())
        return std::nullopt;
    return it->second.status;
}

void OrderImport::setReceiver(const std::string& orderNo, const ReceiverData& to) {
    const auto it = orders_.find(orderNo);
    if (it == orders_.end() || it->second.receiver == to)
        return;
    Statements& st = *st_;
    st.receiver = to;
    st.id = it->second.id;
    st.updateReceiver.execute(true);
    it->second.receiver = to;
    // The orders answer carries the receiver (the packing export reads it); the sales do not.
    rows::changed(kOrders);
}

} // namespace zorv::server
