#include "store/order_repository.h"

#include "store/rows.h"
#include "util/iso_time.h"

#include <soci/soci.h>

namespace zorv::server {

namespace {

const char* kindName(StockRepository::Kind kind) {
    return kind == StockRepository::Kind::Inventory ? "inventory" : "backorder";
}

} // namespace

OrderRepository::OrderRepository(soci::session& s, std::int64_t userId)
    : s_(s)
    , userId_(userId) {}

std::vector<OrderRecord> OrderRepository::orders() {
    std::vector<OrderRecord> out;
    soci::rowset<soci::row> rs =
        (s_.prepare << "SELECT o.id, o.platform, o.order_no, o.order_date, o.buyer_name,"
                       " l.id, l.product_order_no, l.status, l.claim_status, l.option_id, l.quantity,"
                       " l.remain_quantity, l.amount, l.is_wholesaler_ordered,"
                       " op.product_id, op.option_config, p.name, p.image_url, li.product_name, li.image_url"
                       " FROM order_lines l"
                       " JOIN orders o ON o.id = l.order_id"
                       " JOIN options op ON op.id = l.option_id"
                       " JOIN products p ON p.id = op.product_id"
                       " LEFT JOIN listings li ON li.product_id = op.product_id AND li.platform = o.platform"
                       " WHERE l.user_id = :u"
                       " ORDER BY o.platform, o.order_date DESC, o.id DESC, l.id",
         soci::use(userId_));
    for (const soci::row& r : rs) {
        const std::int64_t orderId = rows::integer(r, 0);
        if (out.empty() || out.back().id != orderId) {
            OrderRecord o;
            o.id = orderId;
            o.platform = rows::text(r, 1);
            o.orderNo = rows::text(r, 2);
            o.orderDate = rows::text(r, 3);
            o.buyerName = rows::text(r, 4);
            out.push_back(std::move(o));
        }
        OrderLineRecord l;
        l.id = rows::integer(r, 5);
        l.productOrderNo = rows::text(r, 6);
        l.status = rows::text(r, 7);
        l.claimStatus = rows::optionalText(r, 8);
        l.optionId = rows::integer(r, 9);
        l.quantity = rows::integer(r, 10);
        l.remainQuantity = rows::integer(r, 11);
        l.amount = rows::real(r, 12);
        l.wholesalerOrdered = rows::integer(r, 13) != 0;
        l.productId = rows::integer(r, 14);
        l.optionConfig = rows::text(r, 15);
        // The marketplace's own name and picture for the listing sold, else the product's.
        l.productName = rows::isNull(r, 18) ? rows::text(r, 16) : rows::text(r, 18);
        l.imageUrl = rows::isNull(r, 19) ? rows::text(r, 17) : rows::text(r, 19);
        out.back().lines.push_back(std::move(l));
    }
    return out;
}

std::vector<SaleRow> OrderRepository::sales() {
    std::vector<SaleRow> out;
    soci::rowset<soci::row> rs =
        (s_.prepare
             << "SELECT o.platform, o.order_day, op.product_id, l.status, SUM(l.amount), SUM(l.quantity)"
                " FROM order_lines l"
                " JOIN orders o ON o.id = l.order_id"
                " JOIN options op ON op.id = l.option_id"
                " WHERE l.user_id = :u"
                " GROUP BY o.platform, o.order_day, op.product_id, l.status"
                " ORDER BY o.platform, o.order_day, op.product_id, l.status",
         soci::use(userId_));
    for (const soci::row& r : rs)
        out.push_back({rows::text(r, 0), rows::text(r, 1), rows::integer(r, 2), rows::text(r, 3),
                       rows::real(r, 4), rows::integer(r, 5)});
    return out;
}

std::int64_t OrderRepository::upsertOrder(const std::string& platform, const std::string& orderNo,
                                          const std::string& orderDate, const std::string& buyerName,
                                          bool* created) {
    long long id = 0;
    s_ << "SELECT id FROM orders WHERE user_id = :u AND platform = :p AND order_no = :n", soci::use(userId_),
        soci::use(platform), soci::use(orderNo), soci::into(id);
    const std::string day = isotime::koreanDay(isotime::parse(orderDate).value_or(0));
    const bool fresh = !s_.got_data();
    if (fresh) {
        s_ << "INSERT INTO orders (user_id, platform, order_no, order_date, order_day, buyer_name)"
              " VALUES (:u, :p, :n, :d, :day, :b) RETURNING id",
            soci::use(userId_), soci::use(platform), soci::use(orderNo), soci::use(orderDate), soci::use(day),
            soci::use(buyerName), soci::into(id);
    } else {
        s_ << "UPDATE orders SET order_date = :d, order_day = :day, buyer_name = :b WHERE id = :id AND "
              "user_id = :u",
            soci::use(orderDate), soci::use(day), soci::use(buyerName), soci::use(id), soci::use(userId_);
    }
    if (created)
        *created = fresh;
    rows::touchUser(s_, userId_);
    return id;
}

void OrderRepository::upsertLine(std::int64_t orderId, const std::string& platform, const OrderLineRecord& l,
                                 bool* created) {
    const long long order = orderId, option = l.optionId, quantity = l.quantity, remain = l.remainQuantity;
    const int wholesaler = l.wholesalerOrdered ? 1 : 0;
    std::string claim = l.claimStatus.value_or("");
    soci::indicator claimInd = l.claimStatus ? soci::i_ok : soci::i_null;
    long long existing = 0;
    s_ << "SELECT id FROM order_lines WHERE user_id = :u AND platform = :p AND product_order_no = :n",
        soci::use(userId_), soci::use(platform), soci::use(l.productOrderNo), soci::into(existing);
    const bool fresh = !s_.got_data();
    if (fresh) {
        s_ << "INSERT INTO order_lines (user_id, order_id, platform, product_order_no, option_id, status,"
              " claim_status, quantity, remain_quantity, amount, is_wholesaler_ordered)"
              " VALUES (:u, :o, :p, :n, :op, :s, :c, :q, :r, :a, :w)",
            soci::use(userId_), soci::use(order), soci::use(platform), soci::use(l.productOrderNo),
            soci::use(option), soci::use(l.status), soci::use(claim, claimInd), soci::use(quantity),
            soci::use(remain), soci::use(l.amount), soci::use(wholesaler);
    } else {
        s_ << "UPDATE order_lines SET order_id = :o, option_id = :op, status = :s, claim_status = :c,"
              " quantity = :q, remain_quantity = :r, amount = :a WHERE id = :id AND user_id = :u",
            soci::use(order), soci::use(option), soci::use(l.status), soci::use(claim, claimInd),
            soci::use(quantity), soci::use(remain), soci::use(l.amount), soci::use(existing),
            soci::use(userId_);
    }
    if (created)
        *created = fresh;
    rows::touchUser(s_, userId_);
}

std::vector<SettlementRecord> OrderRepository::settlements() {
    std::vector<SettlementRecord> out;
    soci::rowset<soci::row> rs =
        (s_.prepare << "SELECT id, platform, amount, status, method, account, scheduled_date, completed_date"
                       " FROM settlements WHERE user_id = :u ORDER BY id DESC",
         soci::use(userId_));
    for (const soci::row& r : rs)
        out.push_back({rows::integer(r, 0), rows::text(r, 1), rows::real(r, 2), rows::text(r, 3),
                       rows::text(r, 4), rows::optionalText(r, 5), rows::text(r, 6),
                       rows::optionalText(r, 7)});
    return out;
}

void OrderRepository::addSettlement(const SettlementRecord& st) {
    std::string account = st.account.value_or(""), completed = st.completedDate.value_or("");
    soci::indicator accountInd = st.account ? soci::i_ok : soci::i_null;
    soci::indicator completedInd = st.completedDate ? soci::i_ok : soci::i_null;
    s_ << "INSERT INTO settlements (user_id, platform, amount, status, method, account, scheduled_date,"
          " completed_date) VALUES (:u, :p, :a, :s, :m, :ac, :sd, :cd)",
        soci::use(userId_), soci::use(st.platform), soci::use(st.amount), soci::use(st.status),
        soci::use(st.method), soci::use(account, accountInd), soci::use(st.scheduledDate),
        soci::use(completed, completedInd);
    rows::touchUser(s_, userId_);
}

StockRepository::StockRepository(soci::session& s, std::int64_t userId)
    : s_(s)
    , userId_(userId) {}

std::vector<StockRecord> StockRepository::list(Kind kind) {
    const std::string k = kindName(kind);
    std::vector<StockRecord> out;
    soci::rowset<soci::row> rs =
        (s_.prepare << "SELECT s.option_id, op.product_id, p.name, op.option_config, p.image_url, s.quantity"
                       " FROM stock s"
                       " JOIN options op ON op.id = s.option_id"
                       " JOIN products p ON p.id = op.product_id"
                       " WHERE s.user_id = :u AND s.kind = :k"
                       " ORDER BY p.name, op.product_id, s.option_id",
         soci::use(userId_), soci::use(k));
    for (const soci::row& r : rs)
        out.push_back({rows::integer(r, 0), rows::integer(r, 1), rows::text(r, 2), rows::text(r, 3),
                       rows::text(r, 4), rows::integer(r, 5)});
    return out;
}

std::int64_t StockRepository::quantity(Kind kind, std::int64_t optionId) {
    const std::string k = kindName(kind);
    const long long option = optionId;
    long long q = 0;
    s_ << "SELECT quantity FROM stock WHERE user_id = :u AND kind = :k AND option_id = :o",
        soci::use(userId_), soci::use(k), soci::use(option), soci::into(q);
    return s_.got_data() ? q : 0;
}

void StockRepository::set(Kind kind, std::int64_t optionId, std::int64_t quantity) {
    const std::string k = kindName(kind);
    const long long option = optionId, q = quantity;
    if (q == 0) {
        s_ << "DELETE FROM stock WHERE user_id = :u AND kind = :k AND option_id = :o", soci::use(userId_),
            soci::use(k), soci::use(option);
    } else {
        s_ << "INSERT INTO stock (user_id, kind, option_id, quantity) VALUES (:u, :k, :o, :q)"
              " ON CONFLICT (user_id, kind, option_id) DO UPDATE SET quantity = excluded.quantity",
            soci::use(userId_), soci::use(k), soci::use(option), soci::use(q);
    }
}

} // namespace zorv::server
