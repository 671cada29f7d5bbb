#include "http/order_routes.h"

#include "http/answer_cache.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/router.h"
#include "store/database.h"
#include "store/order_repository.h"
#include "util/json_writer.h"

#include <nlohmann/json.hpp>

#include <algorithm>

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

void appendLine(std::string& out, const OrderRecord& o, const OrderLineRecord& l) {
    using namespace jsonw;
    out += '{';
    key(out, "product_order_no"), string(out, l.productOrderNo), out += ',';
    key(out, "product_order_status"), string(out, l.status), out += ',';
    key(out, "claim_status");
    if (l.claimStatus)
        string(out, *l.claimStatus);
    else
        out += "null";
    out += ',';
    key(out, "option_id"), integer(out, l.optionId), out += ',';
    key(out, "product_id"), integer(out, l.productId), out += ',';
    key(out, "quantity"), integer(out, l.quantity), out += ',';
    key(out, "remain_quantity"), integer(out, l.remainQuantity), out += ',';
    key(out, "payment_amount"), real(out, l.amount), out += ',';
    key(out, "product_name"), string(out, l.productName), out += ',';
    key(out, "image_url"), string(out, l.imageUrl), out += ',';
    key(out, "option_config"), string(out, l.optionConfig.empty() ? "단일 상품" : l.optionConfig), out += ',';
    key(out, "is_wholesaler_ordered"), out += l.wholesalerOrdered ? "true" : "false", out += ',';
    key(out, "order_date"), string(out, o.orderDate);
    out += '}';
}

// {"result": true, "data": {"naver": [orders], ...}} written directly: this is the largest answer.
std::string renderOrders(const std::vector<OrderRecord>& records) {
    using namespace jsonw;
    std::string out;
    out.reserve(records.size() * 900 + 256);
    out += "{\"result\":true,\"data\":{";
    bool firstMarket = true;
    auto market = [&](const std::string& platform) {
        if (!firstMarket)
            out += ',';
        firstMarket = false;
        key(out, platform);
        out += '[';
        bool firstOrder = true;
        for (const OrderRecord& o : records) {
            if (o.platform != platform)
                continue;
            if (!firstOrder)
                out += ',';
            firstOrder = false;
            out += '{';
            key(out, "order_no"), string(out, o.orderNo), out += ',';
            key(out, "order_date"), string(out, o.orderDate), out += ',';
            key(out, "buyer_name"), string(out, o.buyerName), out += ',';
            key(out, "products"), out += '[';
            for (std::size_t i = 0; i < o.lines.size(); ++i) {
                if (i)
                    out += ',';
                appendLine(out, o, o.lines[i]);
            }
            out += "]}";
        }
        out += ']';
    };
    std::vector<std::string> platforms(std::begin(kMarketplaces), std::end(kMarketplaces));
    for (const OrderRecord& o : records)
        if (std::find(platforms.begin(), platforms.end(), o.platform) == platforms.end())
            platforms.push_back(o.platform);
    for (const std::string& p : platforms)
        market(p);
    out += "}}";
    return out;
}

std::string renderSales(const std::vector<SaleRow>& rows) {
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
    return Reply::json(out).body;
}

std::string renderSettlements(std::int64_t user, const std::vector<SettlementRecord>& records) {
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
    return Reply::json(out).body;
}

} // namespace

void installOrderRoutes(Router& router, Database& db, AnswerCache& cache) {
    auto orderList = [&db, &cache](const Request& r) {
        const auto user = r.user().userId;
        return cache.answer(
            db, r, "order", [user](soci::session& s) { return OrderRepository(s, user).orders(); },
            renderOrders);
    };
    router.get("/service/order", orderList);
    router.get("/service/order/reload", orderList);
    router.get("/service/sale", [&db, &cache](const Request& r) {
        const auto user = r.user().userId;
        return cache.answer(
            db, r, "sale", [user](soci::session& s) { return OrderRepository(s, user).sales(); },
            renderSales);
    });
    auto settlementList = [&db, &cache](const Request& r) {
        const auto user = r.user().userId;
        return cache.answer(
            db, r, "finance", [user](soci::session& s) { return OrderRepository(s, user).settlements(); },
            [user](const std::vector<SettlementRecord>& records) {
                return renderSettlements(user, records);
            });
    };
    router.get("/service/finance", settlementList);
    router.get("/service/finance/reload", settlementList);
}

} // namespace zorv::server
