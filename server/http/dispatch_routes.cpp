#include "http/http_error.h"
#include "http/idempotency.h"
#include "http/json_body.h"
#include "http/json_fields.h"
#include "http/market_routes.h"
#include "http/order_routes.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/router.h"
#include "market/couriers.h"
#include "market/marketplace_connector.h"
#include "store/database.h"
#include "store/shipping.h"
#include "util/iso_time.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <set>

namespace zorv::server {

namespace {

using nlohmann::json;

constexpr const char* kPath = "/service/order/dispatch";
constexpr std::size_t kMaxItems = 5000;
constexpr std::size_t kBodyLimit = 1024 * 1024;
// Naver takes 30 lines a call at about 5 calls a second; a sync holding the marketplace is awaited a minute.
constexpr auto kBudget = std::chrono::seconds(180);

// Marketplaces without a tracking API: the number is kept for the seller, who registers it there herself.
// [unverified: Zigzag's schema may have a shipping mutation; none could be read]
const std::map<std::string, std::string> kByHand = {
    {"ably", "에이블리는 송장 엑셀로 등록해 주세요."},
    {"zigzag", "지그재그는 파트너센터에서 송장을 등록해 주세요."},
};
const std::set<std::string> kPlatforms = {"naver", "zigzag", "cafe24", "ably"};

struct Item {
    ShipmentItem line;
    std::string courier;
    std::string trackingNo; // as sent
};

std::vector<Item> readItems(const std::string& body) {
    static const BodyShape shape = fields::listBody("items", kMaxItems);
    const JsonBody parsed(body, shape);
    const json& list = fields::array(parsed.value(), "items", kMaxItems);
    if (list.empty())
        throw HttpError::badRequest("송장을 보낼 주문이 없습니다.");
    std::vector<Item> items;
    items.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = std::to_string(i + 1) + "번째 항목: ";
        items.push_back({{fields::text(list[i], "platform", 32, false, where),
                          fields::text(list[i], "productOrderNo", 100, false, where)},
                         fields::text(list[i], "courier", 32, false, where),
                         fields::text(list[i], "trackingNo", 64, false, where)});
    }
    return items;
}

struct Outcome {
    bool ok = false;
    std::string message;
    std::string trackingNo; // digits, once the checks passed
};

} // namespace

void installDispatchRoutes(Router& router, Database& db, MarketRoutes& markets) {
    router.post(
        kPath,
        [&db, &markets](const Request& r) {
            const std::int64_t user = r.user().userId;
            const std::vector<Item> items = readItems(r.body);
            OutsideWrite write(db, r);
            if (write.earlier())
                return *write.earlier();

            // Everything that can be refused here is, before anything goes out.
            std::vector<Outcome> outcomes(items.size());
            std::map<std::string, std::vector<std::size_t>> byMarket;
            std::map<std::size_t, Shipment> shipments;
            db.read([&](soci::session& s) {
                std::set<std::pair<std::string, std::string>> seen;
                std::map<std::string, std::pair<std::string, std::string>> parcelOf; // number → order
                for (std::size_t i = 0; i < items.size(); ++i) {
                    const Item& item = items[i];
                    Outcome& o = outcomes[i];
                    if (!kPlatforms.count(item.line.platform)) {
                        o.message = "알 수 없는 마켓입니다.";
                        continue;
                    }
                    const Courier* courier = courierNamed(item.courier);
                    if (!courier) {
                        o.message = "지원하지 않는 택배사입니다: " + item.courier;
                        continue;
                    }
                    const auto digits = trackingNumber(*courier, item.trackingNo, &o.message);
                    if (!digits)
                        continue;
                    if (!seen.insert({item.line.platform, item.line.productOrderNo}).second) {
                        o.message = "같은 주문이 두 번 들어 있습니다.";
                        continue;
                    }
                    const auto line = findDispatchLine(s, user, item.line);
                    if (!line) {
                        o.message = "주문을 찾을 수 없습니다.";
                        continue;
                    }
                    if (const auto why = dispatchRefusal(*line)) {
                        o.message = *why;
                        continue;
                    }
                    // One parcel may carry several lines of one order, never two orders: a number seen
                    // on another order is a slip, and the later line is the one refused.
                    const auto order = std::make_pair(item.line.platform, line->orderNo);
                    const auto [first, fresh] = parcelOf.try_emplace(*digits, order);
                    const auto before = orderWithNumber(s, user, *digits);
                    if ((!fresh && first->second != order) || (before && *before != order)) {
                        o.message = "같은 송장번호가 다른 주문에 이미 쓰였습니다.";
                        continue;
                    }
                    o.trackingNo = *digits;
                    byMarket[item.line.platform].push_back(i);
                    shipments[i] = Shipment{item.line.productOrderNo, line->orderNo, courier->name, *digits,
                                            isotime::nowMillis()};
                }
            });

            write.sending();
            for (const auto& [market, indexes] : byMarket) {
                if (const auto hand = kByHand.find(market); hand != kByHand.end()) {
                    for (const std::size_t i : indexes) {
                        outcomes[i].ok = true;
                        outcomes[i].message = hand->second;
                    }
                    continue;
                }
                std::vector<Shipment> batch;
                for (const std::size_t i : indexes)
                    batch.push_back(shipments[i]);
                const std::vector<DispatchResult> results = markets.dispatch(user, market, batch);
                for (std::size_t k = 0; k < indexes.size(); ++k) {
                    Outcome& o = outcomes[indexes[k]];
                    if (k < results.size() && results[k].productOrderNo == batch[k].productOrderNo) {
                        o.ok = results[k].ok;
                        o.message = results[k].message;
                    } else {
                        o.message = "마켓의 처리 결과를 확인하지 못했습니다. 마켓에서 확인해 주세요.";
                    }
                }
            }

            return write.finish([&](soci::session& s) {
                json data = json::array();
                for (std::size_t i = 0; i < items.size(); ++i) {
                    const Outcome& o = outcomes[i];
                    if (o.ok)
                        markDispatched(s, user, items[i].line, shipments[i].courier, o.trackingNo);
                    data.push_back({{"productOrderNo", items[i].line.productOrderNo},
                                    {"ok", o.ok},
                                    {"message", o.message}});
                }
                return Reply::ok(data);
            });
        },
        kBodyLimit);
    router.setBudget(kPath, kBudget);
}

} // namespace zorv::server
