#include "market/zigzag_connector.h"

#include "market/json_text.h"
#include "market/market_http.h"
#include "util/iso_time.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <map>

namespace zorv::server {

namespace {

using nlohmann::json;

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kKoreaOffsetMs = 9 * 3'600'000LL;

// The fields asked of each order item. id, total_amount, quantity and status are in the published
// schema excerpt; the order number, product id, option text and creation time are not.
// [unverified: field names, to be checked against openapi.graphql]
const char* const kItemFields =
    "id total_amount quantity status order_number product_id product_item_option date_created";

// Each step of an order has its own date filter; together they bring every item that changed.
const char* const kDateFilters[] = {"date_ymd",
                                    "date_paid_ymd",
                                    "date_marked_awaiting_shipment_ymd",
                                    "date_marked_in_transit_ymd",
                                    "date_shipped_ymd",
                                    "date_confirmed_ymd",
                                    "date_refunded_ymd"};

double number(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        return 0;
    if (it->is_number())
        return it->get<double>();
    if (it->is_string())
        return std::strtod(it->get<std::string>().c_str(), nullptr);
    return 0;
}

// A member object or list of an answer, empty when the answer has something else there.
json member(const json& object, const char* key, json otherwise) {
    if (!object.is_object())
        return otherwise;
    const auto it = object.find(key);
    return it != object.end() && it->type() == otherwise.type() ? *it : otherwise;
}

int ymd(std::int64_t ms) {
    const std::string d = isotime::format(ms + kKoreaOffsetMs);
    return std::stoi(d.substr(0, 4)) * 10000 + std::stoi(d.substr(5, 2)) * 100 + std::stoi(d.substr(8, 2));
}

MarketHttpPolicy policy() {
    MarketHttpPolicy p;
    p.label = "지그재그";
    // No published limit; a gentle pace. [unverified]
    p.rate = {5, 10};
    p.unauthorized = "지그재그 인증이 거부되었습니다. 액세스 키와 시크릿 키를 확인해주세요.";
    return p;
}

std::string field(const MarketCredentials& c, const char* key) {
    const auto it = c.find(key);
    return it == c.end() ? std::string() : it->second;
}

} // namespace

namespace zigzag {

std::string normalisedQuery(const std::string& query) {
    std::string out;
    bool space = false;
    for (char c : query) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::string signature(const std::string& secretKey, const std::string& signedDate, const std::string& query) {
    const std::string message = signedDate + "." + query;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The label says HmacSHA256, the published examples compute SHA-1. [unverified]
    HMAC(EVP_sha1(), secretKey.data(), static_cast<int>(secretKey.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string authorization(const std::string& accessKey, const std::string& secretKey,
                          const std::string& signedDate, const std::string& query) {
    return "CEA algorithm=HmacSHA256, access-key=" + accessKey + ", signed-date=" + signedDate +
           ", signature=" + signature(secretKey, signedDate, query);
}

// Provisional: the Open API's status names were not readable; these follow the order steps its date
// filters name. [unverified]
LineState lineState(const std::string& status) {
    static const std::map<std::string, LineState> table = {
        {"NEW_ORDER", {"PAYED", std::nullopt}},
        {"PAID", {"PAYED", std::nullopt}},
        {"AWAITING_SHIPMENT", {"PAYED", std::nullopt}},
        {"IN_TRANSIT", {"DELIVERING", std::nullopt}},
        {"SHIPPED", {"DELIVERED", std::nullopt}},
        {"CONFIRMED", {"PURCHASE_DECIDED", std::nullopt}},
        {"CANCEL_REQUESTED", {"PAYED", "CANCEL_REQUEST"}},
        {"CANCELLED", {"CANCELED", std::nullopt}},
        {"CANCELED", {"CANCELED", std::nullopt}},
        {"REFUNDED", {"CANCELED", std::nullopt}},
        {"RETURN_REQUESTED", {"DELIVERED", "RETURN_REQUEST"}},
        {"RETURNED", {"RETURNED", std::nullopt}},
        {"EXCHANGE_REQUESTED", {"DELIVERED", "EXCHANGE_REQUEST"}},
        {"EXCHANGED", {"EXCHANGED", std::nullopt}},
    };
    const auto it = table.find(status);
    return it == table.end() ? LineState{status, std::nullopt} : it->second;
}

ListingData listingFrom(const json& product) {
    ListingData l;
    l.platformNo = jsonText(product, "id");
    l.name = jsonText(product, "name");
    return l;
}

} // namespace zigzag

ZigzagConnector::ZigzagConnector(std::string apiUrl)
    : apiUrl_(std::move(apiUrl))
    , http_(std::make_unique<MarketHttp>(policy())) {}

ZigzagConnector::~ZigzagConnector() = default;

json ZigzagConnector::call(const MarketCredentials& credentials, const std::string& query,
                           const json& variables, const SyncContext* context) const {
    const std::string q = zigzag::normalisedQuery(query);
    const std::string signedDate = std::to_string(isotime::nowMillis());
    MarketRequest request;
    request.method = "POST";
    request.url = apiUrl_;
    request.headers = {
        {"Content-Type", "application/json"},
        {"Authorization", zigzag::authorization(field(credentials, "accessKey"),
                                                field(credentials, "secretKey"), signedDate, q)}};
    request.body = json{{"query", q}, {"variables", variables}}.dump();
    request.account = field(credentials, "accessKey");
    const MarketResponse response = http_->send(request, context);
    if (response.status != 200)
        throw ConnectorError(http_->describe(response));
    const json body = json::parse(response.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        throw ConnectorError("지그재그 응답을 해석할 수 없습니다. 잠시 후 다시 시도해주세요.");
    // Failures come as HTTP 200 with "errors".
    if (const auto errors = body.find("errors");
        errors != body.end() && errors->is_array() && !errors->empty()) {
        const json& first = errors->front();
        const std::string message = first.is_object() ? jsonText(first, "message") : std::string();
        throw ConnectorError("지그재그 API가 요청을 거부했습니다." +
                             (message.empty() ? "" : " (" + message + ")"));
    }
    const auto data = body.find("data");
    if (data == body.end() || !data->is_object())
        throw ConnectorError("지그재그 응답을 해석할 수 없습니다. 잠시 후 다시 시도해주세요.");
    return *data;
}

CredentialVerdict ZigzagConnector::verify(const MarketCredentials& credentials) const {
    try {
        call(credentials, "query { product_list { item_list { id } } }", json::object(), nullptr);
        return {true, "지그재그 연동이 완료되었습니다."};
    } catch (const ConnectorError& e) {
        return {false, std::string("인증 정보를 저장했지만 지그재그에서 확인되지 않았습니다. ") + e.what()};
    }
}

std::vector<ListingData> ZigzagConnector::fetchCatalogue(const SyncContext& context) {
    const json data = call(context.credentials,
                           "query { product_list { item_list { id name sales_status display_status } } }",
                           json::object(), &context);
    std::vector<ListingData> out;
    const json list = member(member(data, "product_list", json::object()), "item_list", json::array());
    for (const json& p : list)
        if (p.is_object() && !jsonText(p, "id").empty())
            out.push_back(zigzag::listingFrom(p));
    return out;
}

std::vector<json> ZigzagConnector::orderItems(const SyncContext& context) {
    const std::int64_t from = context.sinceMs
                                  ? std::max(*context.sinceMs - kDayMs, context.nowMs - kHistoryDays * kDayMs)
                                  : context.nowMs - kHistoryDays * kDayMs;
    std::map<std::string, json> byId;
    for (const char* filter : kDateFilters) {
        const std::string f(filter);
        const std::string query =
            "query($from: Int!, $to: Int!, $skip: Int!, $limit: Int!) { order_item_list(" + f +
            "_from: $from, " + f + "_to: $to, skip_count: $skip, limit_count: $limit) { " +
            "total_count item_list { " + kItemFields + " } } }";
        for (int skip = 0;; skip += kPage) {
            const json data =
                call(context.credentials, query,
                     {{"from", ymd(from)}, {"to", ymd(context.nowMs)}, {"skip", skip}, {"limit", kPage}},
                     &context);
            const json list = member(data, "order_item_list", json::object());
            const json items = member(list, "item_list", json::array());
            for (const json& item : items)
                if (item.is_object() && !jsonText(item, "id").empty())
                    byId[jsonText(item, "id")] = item;
            const auto total = list.find("total_count");
            if (items.size() < static_cast<std::size_t>(kPage) ||
                (total != list.end() && total->is_number() && skip + kPage >= total->get<double>()))
                break;
        }
    }
    std::vector<json> out;
    for (auto& [id, item] : byId)
        out.push_back(std::move(item));
    return out;
}

std::vector<OrderData> ZigzagConnector::fetchOrders(const SyncContext& context) {
    std::map<std::string, OrderData> orders;
    for (const json& item : orderItems(context)) {
        const std::string orderNo =
            jsonText(item, "order_number").empty() ? jsonText(item, "id") : jsonText(item, "order_number");
        OrderData& o = orders[orderNo];
        o.orderNo = orderNo;
        if (o.orderDate.empty() && item.contains("date_created") && item["date_created"].is_number())
            o.orderDate = isotime::format(item["date_created"].get<std::int64_t>());
        OrderLineData line;
        line.productOrderNo = jsonText(item, "id");
        line.platformNo = jsonText(item, "product_id");
        // product_list gives no options, so a listing is one option here: its lines go on it whatever the
        // item's option text says.
        line.optionConfig.clear();
        line.quantity =
            item.value("quantity", json(1)).is_number_integer() ? item["quantity"].get<std::int64_t>() : 1;
        line.amount = number(item, "total_amount");
        line.status = zigzag::lineState(jsonText(item, "status")).status;
        o.lines.push_back(std::move(line));
    }
    std::vector<OrderData> out;
    for (auto& [no, o] : orders)
        out.push_back(std::move(o));
    return out;
}

std::vector<ClaimData> ZigzagConnector::fetchClaims(const SyncContext& context) {
    std::vector<ClaimData> out;
    for (const json& item : orderItems(context)) {
        const zigzag::LineState state = zigzag::lineState(jsonText(item, "status"));
        const bool finished =
            state.status == "CANCELED" || state.status == "RETURNED" || state.status == "EXCHANGED";
        if (!state.claim && !finished)
            continue;
        ClaimData c;
        c.productOrderNo = jsonText(item, "id");
        c.claimStatus = state.claim;
        if (finished)
            c.status = state.status;
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<SettlementData> ZigzagConnector::fetchSettlements(const SyncContext& context) {
    if (context.isCancelled())
        throw SyncCancelled();
    // No settlement query is known in the Open API. [unverified]
    return {};
}

} // namespace zorv::server
