#include "http/order_routes.h"

#include "http/answer_cache.h"
#include "http/http_error.h"
#include "http/idempotency.h"
#include "http/json_body.h"
#include "http/json_fields.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/router.h"
#include "store/database.h"
#include "store/order_repository.h"
#include "store/shipping.h"
#include "util/json_writer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace zorv::server {

namespace {

using nlohmann::json;

const char* const kMarketplaces[] = {"naver", "zigzag", "cafe24", "ably"};
const char* const kSingleOption = "단일 상품";
constexpr std::size_t kDeliveryBody = 512 * 1024;
constexpr std::size_t kMaxDeliveryItems = 5000;

void appendLine(std::string& out, const OrderSheet& sheet, const OrderSheet::Order& o,
                const OrderSheet::Line& l) {
    using namespace jsonw;
    out += '{';
    out += "\"product_order_no\":", string(out, sheet.text(l.productOrderNo)), out += ',';
    out += "\"product_order_status\":", string(out, sheet.text(l.status)), out += ',';
    out += "\"claim_status\":";
    if (l.hasClaim)
        string(out, sheet.text(l.claimStatus));
    else
        out += "null";
    out += ',';
    out += "\"option_id\":", integer(out, l.optionId), out += ',';
    out += "\"product_id\":", integer(out, l.productId), out += ',';
    out += "\"quantity\":", integer(out, l.quantity), out += ',';
    out += "\"remain_quantity\":", integer(out, l.remainQuantity), out += ',';
    out += "\"payment_amount\":", real(out, l.amount), out += ',';
    out += "\"product_name\":", string(out, sheet.text(l.productName)), out += ',';
    out += "\"image_url\":", string(out, sheet.text(l.imageUrl)), out += ',';
    const std::string_view config = sheet.text(l.optionConfig);
    out += "\"option_config\":", string(out, config.empty() ? std::string_view(kSingleOption) : config),
        out += ',';
    out += "\"is_wholesaler_ordered\":", out += l.wholesalerOrdered ? "true" : "false", out += ',';
    // The carrier and tracking number the marketplace took; null before.
    out += "\"courier\":";
    l.hasTracking ? string(out, sheet.text(l.courier)) : void(out += "null");
    out += ",\"tracking_no\":";
    l.hasTracking ? string(out, sheet.text(l.trackingNo)) : void(out += "null");
    // Packed at the desk, its tracking number not sent yet.
    out += ",\"awaiting_tracking\":", out += l.awaitingTracking ? "true" : "false";
    out += ',';
    out += "\"order_date\":", string(out, sheet.text(o.orderDate));
    out += '}';
}

// {"result": true, "data": {"naver": [orders], ...}} written directly: this is the largest answer.
std::string renderOrders(const OrderSheet& sheet) {
    using namespace jsonw;
    std::string out;
    out.reserve(sheet.lines.size() * 510 + sheet.orders.size() * 320 + 256); // receivers: ~190 bytes an order
    out += "{\"result\":true,\"data\":{";
    // The sheet holds each marketplace's orders together; the four known ones lead, always present.
    std::vector<std::pair<std::string_view, std::pair<std::size_t, std::size_t>>> ranges;
    for (std::size_t i = 0; i < sheet.orders.size();) {
        const std::string_view platform = sheet.text(sheet.orders[i].platform);
        std::size_t j = i;
        while (j < sheet.orders.size() && sheet.text(sheet.orders[j].platform) == platform)
            ++j;
        ranges.push_back({platform, {i, j}});
        i = j;
    }
    std::vector<std::string_view> platforms(std::begin(kMarketplaces), std::end(kMarketplaces));
    for (const auto& range : ranges)
        if (std::find(platforms.begin(), platforms.end(), range.first) == platforms.end())
            platforms.push_back(range.first);
    bool firstMarket = true;
    for (const std::string_view platform : platforms) {
        if (!firstMarket)
            out += ',';
        firstMarket = false;
        key(out, platform);
        out += '[';
        for (const auto& range : ranges) {
            if (range.first != platform)
                continue;
            for (std::size_t k = range.second.first; k < range.second.second; ++k) {
                const OrderSheet::Order& o = sheet.orders[k];
                if (k != range.second.first)
                    out += ',';
                out += '{';
                out += "\"order_no\":", string(out, sheet.text(o.orderNo)), out += ',';
                out += "\"order_date\":", string(out, sheet.text(o.orderDate)), out += ',';
                out += "\"buyer_name\":", string(out, sheet.text(o.buyerName)), out += ',';
                out += "\"receiver_name\":", string(out, sheet.text(o.receiverName)), out += ',';
                out += "\"receiver_phone\":", string(out, sheet.text(o.receiverPhone)), out += ',';
                out += "\"zip_code\":", string(out, sheet.text(o.zipCode)), out += ',';
                out += "\"address\":", string(out, sheet.text(o.address)), out += ',';
                out += "\"delivery_memo\":", string(out, sheet.text(o.deliveryMemo)), out += ',';
                out += "\"products\":", out += '[';
                for (std::uint32_t i = 0; i < o.lineCount; ++i) {
                    if (i)
                        out += ',';
                    appendLine(out, sheet, o, sheet.lines[o.firstLine + i]);
                }
                out += "]}";
            }
        }
        out += ']';
    }
    out += "}}";
    return out;
}

// Keys in the order the JSON library sorted them when this answer was a document.
std::string renderSales(const std::vector<SaleRow>& rows) {
    using namespace jsonw;
    std::string out;
    out.reserve(rows.size() * 140 + 64);
    // Marketplaces by name, the four known ones always present.
    std::vector<std::string_view> platforms(std::begin(kMarketplaces), std::end(kMarketplaces));
    for (const SaleRow& row : rows)
        if (std::find(platforms.begin(), platforms.end(), row.platform) == platforms.end())
            platforms.push_back(row.platform);
    std::sort(platforms.begin(), platforms.end());
    out += '{';
    for (std::size_t m = 0; m < platforms.size(); ++m) {
        if (m)
            out += ',';
        dumpString(out, platforms[m]), out += ":[";
        bool firstItem = true;
        // Rows are sorted by marketplace, day, product, status: one item per run of the first three.
        for (std::size_t i = 0; i < rows.size();) {
            if (rows[i].platform != platforms[m]) {
                ++i;
                continue;
            }
            std::size_t j = i;
            double total = 0;
            std::int64_t count = 0;
            while (j < rows.size() && rows[j].platform == rows[i].platform && rows[j].day == rows[i].day &&
                   rows[j].productId == rows[i].productId) {
                total += rows[j].amount;
                count += rows[j].count;
                ++j;
            }
            if (!firstItem)
                out += ',';
            firstItem = false;
            out += "{\"date\":", dumpString(out, rows[i].day);
            out += ",\"product_id\":", integer(out, rows[i].productId);
            out += ",\"statuses\":{";
            for (std::size_t k = i; k < j; ++k) {
                if (k != i)
                    out += ',';
                dumpString(out, rows[k].status);
                out += ":{\"amount\":", dumpReal(out, rows[k].amount);
                out += ",\"count\":", integer(out, rows[k].count), out += '}';
            }
            out += "},\"totalAmount\":", dumpReal(out, total);
            out += ",\"totalCnt\":", integer(out, count), out += '}';
            i = j;
        }
        out += ']';
    }
    out += '}';
    return out;
}

std::string renderSettlements(std::int64_t user, const std::vector<SettlementRecord>& records) {
    using namespace jsonw;
    std::string out;
    out.reserve(records.size() * 300 + 8);
    out += '[';
    for (std::size_t i = 0; i < records.size(); ++i) {
        const SettlementRecord& st = records[i];
        if (i)
            out += ',';
        out += "{\"completed_date\":";
        st.completedDate ? dumpString(out, *st.completedDate) : void(out += "null");
        out += ",\"id\":", integer(out, st.id);
        out += ",\"platform\":", dumpString(out, st.platform);
        out += ",\"scheduled_date\":", dumpString(out, st.scheduledDate);
        out += ",\"settlement_account\":";
        st.account ? dumpString(out, *st.account) : void(out += "null");
        out += ",\"settlement_amount\":", dumpReal(out, st.amount);
        out += ",\"settlement_method\":", dumpString(out, st.method);
        out += ",\"settlement_status\":", dumpString(out, st.status);
        out += ",\"user_id\":", integer(out, user), out += '}';
    }
    out += ']';
    return out;
}

std::vector<ShipmentItem> readShipment(const std::string& body) {
    static const BodyShape shape = fields::listBody("items", kMaxDeliveryItems);
    const JsonBody parsed(body, shape);
    const json& list = fields::array(parsed.value(), "items", kMaxDeliveryItems);
    if (list.empty())
        throw HttpError::badRequest("배송 처리할 주문이 없습니다.");
    std::vector<ShipmentItem> items;
    std::set<std::pair<std::string, std::string>> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = std::to_string(i + 1) + "번째 항목: ";
        ShipmentItem item{fields::text(list[i], "platform", 32, false, where),
                          fields::text(list[i], "productOrderNo", 100, false, where)};
        if (!seen.insert({item.platform, item.productOrderNo}).second)
            throw HttpError::badRequest(where + "같은 주문이 두 번 들어 있습니다.");
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

void installOrderRoutes(Router& router, Database& db, AnswerCache& cache) {
    cache.define("order", kOrders, [](soci::session& s, std::int64_t user) {
        return renderOrders(OrderRepository(s, user).orders());
    });
    cache.define("sale", kSales, [](soci::session& s, std::int64_t user) {
        return renderSales(OrderRepository(s, user).sales());
    });
    cache.define("finance", kSettlements, [](soci::session& s, std::int64_t user) {
        return renderSettlements(user, OrderRepository(s, user).settlements());
    });
    auto orderList = [&cache](const Request& r) { return cache.answer(r, "order"); };
    router.get("/service/order", orderList);
    router.get("/service/order/reload", orderList);
    router.post(
        "/service/order/complete-delivery",
        [&db](const Request& r) {
            const auto& who = r.user();
            const auto user = who.userId;
            const auto items = readShipment(r.body);
            return writeOnce(db, r, [&](soci::session& s) {
                if (const auto refusal = shipLines(s, user, items, who.username))
                    throw HttpError(refusal->kind == ShipmentRefusal::Kind::NotFound ? 404 : 409,
                                    refusal->message);
                return Reply::json({{"result", true}, {"count", items.size()}});
            });
        },
        kDeliveryBody);
    router.get("/service/sale", [&cache](const Request& r) { return cache.answer(r, "sale"); });
    auto settlementList = [&cache](const Request& r) { return cache.answer(r, "finance"); };
    router.get("/service/finance", settlementList);
    router.get("/service/finance/reload", settlementList);
}

} // namespace zorv::server
