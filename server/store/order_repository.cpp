#include "store/order_repository.h"

#include "market/marketplace_connector.h"
#include "store/database.h"
#include "store/row_reader.h"
#include "store/rows.h"
#include "util/iso_time.h"

#include <soci/soci.h>

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace zorv::server {

OrderRepository::OrderRepository(soci::session& s, std::int64_t userId)
    : s_(s)
    , userId_(userId) {}

namespace {

using Span = OrderSheet::Span;

struct Texts {
    std::string& buffer;
    Span put(std::string_view t) {
        const Span s{static_cast<std::uint32_t>(buffer.size()), static_cast<std::uint32_t>(t.size())};
        buffer.append(t);
        return s;
    }
};

} // namespace

// Five plain reads joined here rather than one joined, sorted query: SQLite's join and sort of fifty
// thousand lines took several times longer than reading the tables.
OrderSheet OrderRepository::orders() {
    OrderSheet out;
    out.texts.reserve(12u << 20);
    Texts texts{out.texts};
    const std::int64_t user = userId_;

    struct ProductText {
        Span name, image;
    };
    std::unordered_map<std::int64_t, ProductText> products;
    {
        RowReader r(s_, "SELECT id, name, image_url FROM products WHERE user_id = $1", {user});
        while (r.next())
            products[r.integer(0)] = {texts.put(r.text(1)), texts.put(r.text(2))};
    }
    struct OptionInfo {
        std::int64_t productId;
        Span config;
    };
    std::unordered_map<std::int64_t, OptionInfo> options;
    {
        RowReader r(s_, "SELECT id, product_id, option_config FROM options WHERE user_id = $1", {user});
        while (r.next())
            options[r.integer(0)] = {r.integer(1), texts.put(r.text(2))};
    }
    std::vector<OrderSheet::Order> orders;
    std::unordered_map<std::int64_t, std::uint32_t> orderIndex;
    {
        RowReader r(s_,
                    "SELECT id, platform, order_no, order_date, buyer_name, receiver_name, receiver_phone,"
                    " zip_code, address, delivery_memo FROM orders WHERE " +
                        ownerFilter(s_),
                    {user});
        while (r.next()) {
            OrderSheet::Order o;
            o.id = r.integer(0);
            o.platform = texts.put(r.text(1));
            o.orderNo = texts.put(r.text(2));
            o.orderDate = texts.put(r.text(3));
            o.buyerName = texts.put(r.text(4));
            o.receiverName = texts.put(r.text(5));
            o.receiverPhone = texts.put(r.text(6));
            o.zipCode = texts.put(r.text(7));
            o.address = texts.put(r.text(8));
            o.deliveryMemo = texts.put(r.text(9));
            orderIndex.emplace(o.id, static_cast<std::uint32_t>(orders.size()));
            orders.push_back(o);
        }
    }
    std::vector<OrderSheet::Line> lines;
    std::vector<std::uint32_t> ownerOf;
    {
        RowReader r(s_,
                    "SELECT order_id, id, product_order_no, status, claim_status, option_id, quantity,"
                    " remain_quantity, amount, is_wholesaler_ordered, courier, tracking_no, awaiting_tracking"
                    " FROM order_lines WHERE " +
                        ownerFilter(s_),
                    {user});
        while (r.next()) {
            const auto order = orderIndex.find(r.integer(0));
            const auto option = options.find(r.integer(5));
            if (order == orderIndex.end() || option == options.end())
                continue;
            const auto product = products.find(option->second.productId);
            if (product == products.end())
                continue;
            OrderSheet::Line l;
            l.id = r.integer(1);
            l.productOrderNo = texts.put(r.text(2));
            l.status = texts.put(r.text(3));
            l.hasClaim = !r.isNull(4);
            if (l.hasClaim)
                l.claimStatus = texts.put(r.text(4));
            l.optionId = option->first;
            l.quantity = r.integer(6);
            l.remainQuantity = r.integer(7);
            l.amount = r.real(8);
            l.wholesalerOrdered = r.integer(9) != 0;
            l.hasTracking = !r.isNull(11);
            l.awaitingTracking = r.integer(12) != 0;
            if (l.hasTracking) {
                l.courier = texts.put(r.text(10));
                l.trackingNo = texts.put(r.text(11));
            }
            l.productId = option->second.productId;
            l.optionConfig = option->second.config;
            // The product's own name and picture, as the stock rows carry them: the packing desk matches
            // lines to stock by name, which a listing's name (or a rename) would break.
            l.productName = product->second.name;
            l.imageUrl = product->second.image;
            ownerOf.push_back(order->second);
            lines.push_back(l);
            ++orders[order->second].lineCount;
        }
    }

    std::vector<std::uint32_t> sorted;
    sorted.reserve(orders.size());
    for (std::uint32_t i = 0; i < orders.size(); ++i)
        if (orders[i].lineCount)
            sorted.push_back(i);
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto& x = orders[a];
        const auto& y = orders[b];
        if (const int c = out.text(x.platform).compare(out.text(y.platform)))
            return c < 0;
        if (const int c = out.text(x.orderDate).compare(out.text(y.orderDate)))
            return c > 0;
        return x.id > y.id;
    });
    std::vector<std::uint32_t> position(orders.size());
    std::uint32_t next = 0;
    out.orders.reserve(sorted.size());
    for (std::uint32_t i : sorted) {
        OrderSheet::Order o = orders[i];
        o.firstLine = next;
        next += o.lineCount;
        position[i] = o.firstLine;
        out.orders.push_back(o);
    }
    out.lines.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        out.lines[position[ownerOf[i]]++] = lines[i];
    for (const OrderSheet::Order& o : out.orders)
        std::sort(out.lines.begin() + o.firstLine, out.lines.begin() + o.firstLine + o.lineCount,
                  [](const OrderSheet::Line& a, const OrderSheet::Line& b) { return a.id < b.id; });
    return out;
}

std::vector<SaleRow> OrderRepository::sales() {
    const std::int64_t user = userId_;
    std::unordered_map<std::int64_t, std::int64_t> productOf;
    {
        RowReader r(s_, "SELECT id, product_id FROM options WHERE user_id = $1", {user});
        while (r.next())
            productOf[r.integer(0)] = r.integer(1);
    }
    // Marketplaces, days and statuses are few; lines refer to them by number, and the numbers are
    // ranked by text afterwards so that sorting compares integers only.
    struct Names {
        std::vector<std::string> texts;
        std::unordered_map<std::string, std::uint32_t> ids;
        std::uint32_t id(std::string_view text) {
            const auto [it, fresh] =
                ids.try_emplace(std::string(text), static_cast<std::uint32_t>(texts.size()));
            if (fresh)
                texts.emplace_back(text);
            return it->second;
        }
        std::vector<std::uint32_t> ranks() const {
            std::vector<std::uint32_t> order(texts.size()), rank(texts.size());
            for (std::uint32_t i = 0; i < order.size(); ++i)
                order[i] = i;
            std::sort(order.begin(), order.end(), [&](auto a, auto b) { return texts[a] < texts[b]; });
            for (std::uint32_t i = 0; i < order.size(); ++i)
                rank[order[i]] = i;
            return rank;
        }
    } platforms, days, statuses;
    struct OrderDay {
        std::uint32_t platform, day;
    };
    std::unordered_map<std::int64_t, OrderDay> orders;
    {
        RowReader r(s_, "SELECT id, platform, order_day FROM orders WHERE " + ownerFilter(s_), {user});
        while (r.next())
            orders[r.integer(0)] = {platforms.id(r.text(1)), days.id(r.text(2))};
    }
    struct Part {
        std::uint32_t platform, day, status, row;
        std::int64_t productId;
        double amount;
        std::int64_t count;
    };
    std::vector<Part> parts;
    {
        RowReader r(s_,
                    "SELECT order_id, option_id, status, amount, quantity FROM order_lines WHERE " +
                        ownerFilter(s_),
                    {user});
        while (r.next()) {
            const auto order = orders.find(r.integer(0));
            const auto product = productOf.find(r.integer(1));
            if (order == orders.end() || product == productOf.end())
                continue;
            parts.push_back({order->second.platform, order->second.day, statuses.id(r.text(2)),
                             static_cast<std::uint32_t>(parts.size()), product->second, r.real(3),
                             r.integer(4)});
        }
    }
    const auto platformRank = platforms.ranks(), dayRank = days.ranks(), statusRank = statuses.ranks();
    // Ties keep the order of the rows, so each group's amounts are added up in that order.
    auto key = [&](const Part& p) {
        return std::make_tuple(platformRank[p.platform], dayRank[p.day], p.productId, statusRank[p.status],
                               p.row);
    };
    std::sort(parts.begin(), parts.end(), [&](const Part& a, const Part& b) { return key(a) < key(b); });
    std::vector<SaleRow> out;
    for (std::size_t i = 0; i < parts.size();) {
        const Part& first = parts[i];
        SaleRow row{platforms.texts[first.platform],
                    days.texts[first.day],
                    first.productId,
                    statuses.texts[first.status],
                    0,
                    0};
        for (; i < parts.size() && parts[i].platform == first.platform && parts[i].day == first.day &&
               parts[i].productId == first.productId && parts[i].status == first.status;
             ++i) {
            row.amount += parts[i].amount;
            row.count += parts[i].count;
        }
        out.push_back(std::move(row));
    }
    return out;
}

std::int64_t OrderRepository::upsertOrder(const std::string& platform, const std::string& orderNo,
                                          const std::string& orderDate, const std::string& buyerName,
                                          const ReceiverData* receiver, bool* created) {
    long long id = 0;
    s_ << "SELECT id FROM orders WHERE user_id = :u AND platform = :p AND order_no = :n", soci::use(userId_),
        soci::use(platform), soci::use(orderNo), soci::into(id);
    const std::string day = isotime::koreanDay(isotime::parse(orderDate).value_or(0));
    const bool fresh = !s_.got_data();
    const ReceiverData none;
    const ReceiverData& to = receiver ? *receiver : none;
    if (fresh) {
        s_ << "INSERT INTO orders (user_id, platform, order_no, order_date, order_day, buyer_name,"
              " receiver_name, receiver_phone, zip_code, address, delivery_memo)"
              " VALUES (:u, :p, :n, :d, :day, :b, :rn, :rp, :z, :a, :m) RETURNING id",
            soci::use(userId_), soci::use(platform), soci::use(orderNo), soci::use(orderDate), soci::use(day),
            soci::use(buyerName), soci::use(to.name), soci::use(to.phone), soci::use(to.zipCode),
            soci::use(to.address), soci::use(to.memo), soci::into(id);
    } else if (receiver) {
        s_ << "UPDATE orders SET order_date = :d, order_day = :day, buyer_name = :b, receiver_name = :rn,"
              " receiver_phone = :rp, zip_code = :z, address = :a, delivery_memo = :m"
              " WHERE id = :id AND user_id = :u",
            soci::use(orderDate), soci::use(day), soci::use(buyerName), soci::use(to.name),
            soci::use(to.phone), soci::use(to.zipCode), soci::use(to.address), soci::use(to.memo),
            soci::use(id), soci::use(userId_);
    } else {
        s_ << "UPDATE orders SET order_date = :d, order_day = :day, buyer_name = :b WHERE id = :id AND "
              "user_id = :u",
            soci::use(orderDate), soci::use(day), soci::use(buyerName), soci::use(id), soci::use(userId_);
    }
    if (created)
        *created = fresh;
    rows::changed(kOrders | kSales);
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
    rows::changed(kOrders | kSales);
}

std::vector<SettlementRecord> OrderRepository::settlements() {
    std::vector<SettlementRecord> out;
    RowReader r(s_,
                "SELECT id, platform, amount, status, method, account, scheduled_date, completed_date"
                " FROM settlements WHERE user_id = $1 ORDER BY id DESC",
                {userId_});
    auto optional = [&](int c) { return r.isNull(c) ? std::nullopt : std::optional<std::string>(r.text(c)); };
    while (r.next())
        out.push_back({r.integer(0), std::string(r.text(1)), r.real(2), std::string(r.text(3)),
                       std::string(r.text(4)), optional(5), std::string(r.text(6)), optional(7)});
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
    rows::changed(kSettlements);
}

StockRepository::StockRepository(soci::session& s, std::int64_t userId)
    : s_(s)
    , userId_(userId)
    , history_(s, userId) {}

const char* StockRepository::kindName(Kind kind) {
    return kind == Kind::Inventory ? "inventory" : "backorder";
}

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

void StockRepository::set(Kind kind, std::int64_t optionId, std::int64_t quantity, const StockCause& cause) {
    const std::int64_t before = this->quantity(kind, optionId);
    setAsRecorded(kind, optionId, quantity);
    history_.record(kindName(kind), optionId, before, quantity, reasonText(cause.reason), cause.actor,
                    isotime::nowMillis());
}

void StockRepository::setAsRecorded(Kind kind, std::int64_t optionId, std::int64_t quantity) {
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
    rows::changed(kStock);
}

} // namespace zorv::server
