#include "http/order_routes.h"

#include "http/reply.h"
#include "http/request.h"
#include "http/router.h"
#include "store/database.h"
#include "store/order_repository.h"

#include <nlohmann/json.hpp>

namespace zorv::server {

namespace {

using nlohmann::json;

const char* const kMarketplaces[] = {"naver", "zigzag", "cafe24", "ably"};

json byMarketplace() {
    json out = json::object();
    for (const char* m : kMarketplaces)
        out[m] = json::array();
    return out;
}

json lineJson(const OrderRecord& o, const OrderLineRecord& l) {
    return {{"product_order_no", l.productOrderNo},
            {"product_order_status", l.status},
            {"claim_status", l.claimStatus ? json(*l.claimStatus) : json(nullptr)},
            {"option_id", l.optionId},
            {"product_id", l.productId},
            {"quantity", l.quantity},
            {"remain_quantity", l.remainQuantity},
            {"payment_amount", l.amount},
            {"product_name", l.productName},
            {"image_url", l.imageUrl},
            {"option_config", l.optionConfig.empty() ? "단일 상품" : l.optionConfig},
            {"is_wholesaler_ordered", l.wholesalerOrdered},
            {"order_date", o.orderDate}};
}

Reply orders(Database& db, const Request& r) {
    const auto user = r.user().userId;
    const auto records = db.read([&](soci::session& s) { return OrderRepository(s, user).orders(); });
    json data = byMarketplace();
    for (const OrderRecord& o : records) {
        json lines = json::array();
        for (const OrderLineRecord& l : o.lines)
            lines.push_back(lineJson(o, l));
        data[o.platform].push_back({{"order_no", o.orderNo},
                                    {"order_date", o.orderDate},
                                    {"buyer_name", o.buyerName},
                                    {"products", std::move(lines)}});
    }
    return Reply::ok(data);
}

Reply sales(Database& db, const Request& r) {
    const auto user = r.user().userId;
    const auto rows = db.read([&](soci::session& s) { return OrderRepository(s, user).sales(); });
    json out = byMarketplace();
    json* current = nullptr;
    std::string platform, day;
    std::int64_t product = -1;
    for (const SaleRow& row : rows) {
        if (!current || row.platform != platform || row.day != day || row.productId != product) {
            platform = row.platform;
            day = row.day;
            product = row.productId;
            json& list = out[platform];
            list.push_back({{"date", day},
                            {"product_id", product},
                            {"totalAmount", 0.0},
                            {"totalCnt", 0},
                            {"statuses", json::object()}});
            current = &list.back();
        }
        (*current)["statuses"][row.status] = {{"amount", row.amount}, {"count", row.count}};
        (*current)["totalAmount"] = (*current)["totalAmount"].get<double>() + row.amount;
        (*current)["totalCnt"] = (*current)["totalCnt"].get<std::int64_t>() + row.count;
    }
    return Reply::json(out);
}

Reply finance(Database& db, const Request& r) {
    const auto user = r.user().userId;
    const auto records = db.read([&](soci::session& s) { return OrderRepository(s, user).settlements(); });
    json out = json::array();
    for (const SettlementRecord& st : records)
        out.push_back({{"id", st.id},
                       {"user_id", user},
                       {"platform", st.platform},
                       {"settlement_amount", st.amount},
                       {"settlement_status", st.status},
                       {"settlement_method", st.method},
                       {"settlement_account", st.account ? json(*st.account) : json(nullptr)},
                       {"scheduled_date", st.scheduledDate},
                       {"completed_date", st.completedDate ? json(*st.completedDate) : json(nullptr)}});
    return Reply::json(out);
}

} // namespace

void installOrderRoutes(Router& router, Database& db) {
    auto orderList = [&db](const Request& r) { return orders(db, r); };
    router.get("/service/order", orderList);
    router.get("/service/order/reload", orderList);
    router.get("/service/sale", [&db](const Request& r) { return sales(db, r); });
    auto settlementList = [&db](const Request& r) { return finance(db, r); };
    router.get("/service/finance", settlementList);
    router.get("/service/finance/reload", settlementList);
}

} // namespace zorv::server
