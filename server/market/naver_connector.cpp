#include "market/naver_connector.h"
#include "market/couriers.h"
#include "market/json_text.h"

#include "auth/base64_url.h"
#include "util/iso_time.h"
#include "util/text.h"

#include <crypt.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <map>
#include <set>

namespace zorv::server {

namespace {

using nlohmann::json;

constexpr const char* kLabel = "네이버";
constexpr std::int64_t kHourMs = 3600LL * 1000;
constexpr std::int64_t kDayMs = 24 * kHourMs;
constexpr std::int64_t kKoreaMs = 9 * kHourMs;
// Naver keeps a token 3 h; a new one is asked for once less than this is left.
constexpr std::int64_t kTokenSlackMs = 10 * 60 * 1000;
// Changes made just before the previous run may reach the feed late.
constexpr std::int64_t kFeedOverlapMs = 10 * 60 * 1000;
// Payouts are listed by their scheduled day, which lies up to this far ahead. [unverified: Naver's
// schedule is usually days, not weeks, after purchase confirmation]
constexpr int kSettlementDaysAhead = 14;
// Answers to older inquiries are picked up for this long.
constexpr int kInquiryDays = 30;

std::string kstDateTime(std::int64_t ms) {
    std::string utc = isotime::format(ms + kKoreaMs);
    utc.pop_back(); // 'Z'
    return utc + "+09:00";
}

std::string utcIso(const json& value) {
    if (!value.is_string())
        return {};
    const auto ms = isotime::parse(value.get<std::string>());
    return ms ? isotime::format(*ms) : std::string();
}

std::string text(const json& object, const char* key) {
    return jsonText(object, key);
}

double amount(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return 0;
    return it->get<double>();
}

bool flag(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

int totalPages(const json& object) {
    const auto it = object.find("totalPages");
    return it != object.end() && it->is_number_integer() ? it->get<int>() : 1;
}

const json& member(const json& object, const char* key) {
    static const json empty = json::object();
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? empty : *it;
}

const json& array(const json& object, const char* key) {
    static const json empty = json::array();
    const auto it = object.find(key);
    return it == object.end() || !it->is_array() ? empty : *it;
}

json parse(const MarketResponse& response) {
    json j = json::parse(response.body, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw ConnectorError("네이버 응답을 읽을 수 없습니다. 잠시 후 다시 시도해주세요.");
    return j;
}

std::string codeOf(const MarketResponse& response) {
    const json j = json::parse(response.body, nullptr, false);
    return j.is_object() ? text(j, "code") : std::string();
}

// "블랙 / M": the option texts joined as the sandbox writes them.
std::string joined(const json& object, const char* prefix) {
    std::string out;
    for (int i = 1; i <= 3; ++i) {
        const std::string part = text(object, (std::string(prefix) + std::to_string(i)).c_str());
        if (part.empty())
            continue;
        out += (out.empty() ? "" : " / ") + part;
    }
    return out;
}

std::vector<std::string> days(std::int64_t fromMs, std::int64_t toMs) {
    std::vector<std::string> out;
    for (std::int64_t at = fromMs; at <= toMs; at += kDayMs)
        out.push_back(isotime::koreanDay(at));
    return out;
}

} // namespace

NaverConnector::NaverConnector(Options options)
    : options_(std::move(options)) {
    if (!options_.clock)
        options_.clock = [] { return isotime::nowMillis(); };
    MarketHttpPolicy policy;
    policy.label = kLabel;
    // Naver counts per API and application. Its published figures: 20/s for the channel-product read and
    // 2/s for product writes; the reads used here get 5/s [unverified], and a 429 slows them further.
    policy.rate = options_.rate.value_or(RateLimit{5, 10});
    if (!options_.rate)
        policy.apiRates["channel-product"] = RateLimit{20, 40};
    policy.backoff = options_.backoff;
    policy.traceHeader = "gncp-gw-trace-id";
    policy.retryable = [](const MarketResponse& r) -> std::optional<bool> {
        const std::string code = codeOf(r);
        if (code == "GW.BLOCK.02" || code == "GW.AUTHN" || code == "GW.NOT_FOUND")
            return false; // maintenance, a token to renew, a wrong path: trying again changes nothing
        if (code.rfind("GW.PROXY", 0) == 0 || code.rfind("GW.TIMEOUT", 0) == 0 || code == "GW.BLOCK.01" ||
            code == "GW.RATE_LIMIT")
            return true;
        return std::nullopt;
    };
    http_ = std::make_shared<MarketHttp>(std::move(policy));
}

std::string NaverConnector::signature(const std::string& clientId, const std::string& clientSecret,
                                      std::int64_t timestampMs) {
    const bool salt = clientSecret.size() >= 29 && clientSecret[0] == '$' && clientSecret[1] == '2' &&
                      clientSecret.find_first_of("\r\n") == std::string::npos;
    if (!salt)
        return {};
    const std::string password = clientId + "_" + std::to_string(timestampMs);
    crypt_data data{};
    const char* hash = crypt_r(password.c_str(), clientSecret.c_str(), &data);
    if (!hash || hash[0] == '*')
        return {};
    return base64url::encodeStandard(hash);
}

NaverConnector::LineState NaverConnector::lineState(const std::string& productOrderStatus,
                                                    const std::string& claimType,
                                                    const std::string& claimStatus) {
    LineState state{productOrderStatus, std::nullopt};
    if (claimStatus.empty())
        return state;
    static const std::set<std::string> cancelling = {"CANCEL_REQUEST", "CANCELING", "ADMIN_CANCELING"};
    static const std::set<std::string> collecting = {"COLLECTING", "COLLECT_DONE"};
    if (cancelling.count(claimStatus))
        state.claimStatus = "CANCEL_REQUEST";
    else if (claimStatus == "RETURN_REQUEST" || (claimType == "RETURN" && collecting.count(claimStatus)))
        state.claimStatus = "RETURN_REQUEST";
    else if (claimStatus == "EXCHANGE_REQUEST" ||
             (claimType == "EXCHANGE" &&
              (collecting.count(claimStatus) || claimStatus == "EXCHANGE_REDELIVERING")))
        state.claimStatus = "EXCHANGE_REQUEST";
    else if (claimStatus.ends_with("_DONE") || claimStatus.ends_with("_REJECT") ||
             claimStatus.rfind("PURCHASE_DECISION", 0) == 0 || collecting.count(claimStatus))
        state.claimStatus = std::nullopt; // finished or refused: the order status says what came of it
    else
        state.claimStatus = claimStatus; // a state this service does not know yet, kept as Naver says it
    return state;
}

std::string NaverConnector::cacheKey(const MarketCredentials& c) const {
    const std::string both = c.count("applicationId") && c.count("applicationSecret")
                                 ? c.at("applicationId") + '\n' + c.at("applicationSecret")
                                 : std::string();
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(both.data()),
                       both.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string NaverConnector::token(const MarketCredentials& c, const SyncContext* context, bool fresh) const {
    const std::string key = cacheKey(c);
    const std::int64_t now = options_.clock();
    if (!fresh) {
        std::lock_guard lock(mutex_);
        const auto it = tokens_.find(key);
        if (it != tokens_.end() && it->second.expiresAtMs - now > kTokenSlackMs)
            return it->second.value;
    }
    const auto id = c.find("applicationId");
    const auto secret = c.find("applicationSecret");
    const std::string sign =
        id == c.end() || secret == c.end() ? std::string() : signature(id->second, secret->second, now);
    if (sign.empty())
        throw ConnectorError("네이버 애플리케이션 시크릿 형식이 올바르지 않습니다. 커머스API센터에 표시된 "
                             "시크릿을 그대로 입력해주세요.");
    MarketRequest request;
    request.method = "POST";
    request.url = options_.baseUrl + "/v1/oauth2/token";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.body = MarketHttp::form({{"client_id", id->second},
                                     {"timestamp", std::to_string(now)},
                                     {"grant_type", "client_credentials"},
                                     {"client_secret_sign", sign},
                                     {"type", "SELF"}});
    request.account = key;
    request.api = "token";
    const MarketResponse response = http_->send(request, context);
    // [unverified] A wrong signature is documented only as a refusal (400 or 403); 403's own codes name
    // missing permissions, so 400 and 401 read as wrong keys.
    if (response.status == 400 || response.status == 401)
        throw ConnectorError("네이버 애플리케이션 ID 또는 시크릿이 올바르지 않습니다.");
    if (response.status == 403)
        throw ConnectorError(
            "네이버 커머스API센터에서 애플리케이션의 권한과 호출 서버 IP 등록을 확인해주세요.");
    if (response.status >= 300)
        throw ConnectorError(http_->describe(response));
    const json j = parse(response);
    const std::string value = text(j, "access_token");
    if (value.empty())
        throw ConnectorError("네이버 인증 응답에 토큰이 없습니다. 잠시 후 다시 시도해주세요.");
    const auto seconds =
        j.contains("expires_in") && j["expires_in"].is_number() ? j["expires_in"].get<std::int64_t>() : 10800;
    std::lock_guard lock(mutex_);
    tokens_[key] = {value, now + seconds * 1000};
    return value;
}

CredentialVerdict NaverConnector::verify(const MarketCredentials& credentials) const {
    try {
        token(credentials, nullptr, true);
        return {true, "네이버 연동이 완료되었습니다."};
    } catch (const ConnectorError& e) {
        return {false, e.what()};
    } catch (const SyncCancelled&) {
        return {false, "네이버 확인이 중단되었습니다."};
    }
}

MarketResponse NaverConnector::call(const SyncContext& context, const std::string& method,
                                    const std::string& pathAndQuery, const std::string& body,
                                    const std::string& api, bool missingIsEmpty, bool changes) const {
    MarketRequest request;
    request.changes = changes;
    request.method = method;
    request.url = options_.baseUrl + pathAndQuery;
    request.body = body;
    request.account = cacheKey(context.credentials);
    request.api = api;
    for (int attempt = 0;; ++attempt) {
        request.headers = {{"Authorization", "Bearer " + token(context.credentials, &context, attempt > 0)},
                           {"Accept", "application/json"}};
        if (method != "GET")
            request.headers.emplace_back("Content-Type", "application/json");
        MarketResponse response = http_->send(request, &context);
        if (response.status == 401 && codeOf(response) == "GW.AUTHN" && attempt == 0)
            continue; // the token lapsed or was replaced: one new one, one more try
        if (response.status == 404 && missingIsEmpty)
            return response;
        if (response.status == 503 && codeOf(response) == "GW.BLOCK.02")
            throw ConnectorError("네이버 커머스API가 점검 중입니다. 점검이 끝난 뒤 다시 시도해주세요.");
        if (changes && response.status >= 500)
            throw ConnectorError(http_->unknownOutcome());
        if (response.status >= 300)
            throw ConnectorError(http_->describe(response));
        return response;
    }
}

std::optional<ListingData> NaverConnector::listing(const SyncContext& context,
                                                   const std::string& channelProductNo,
                                                   const std::string& originProductNo) const {
    const MarketResponse response =
        call(context, "GET", "/v2/products/channel-products/" + MarketHttp::encode(channelProductNo), {},
             "channel-product", true);
    if (response.status == 404)
        return std::nullopt;
    const json j = parse(response);
    const json& origin = member(j, "originProduct");
    ListingData l;
    l.platformNo = channelProductNo;
    l.platformSubNo = originProductNo.empty() ? text(member(j, "smartstoreChannelProduct"), "originProductNo")
                                              : originProductNo;
    if (l.platformSubNo.empty())
        l.platformSubNo = text(j, "originProductNo");
    l.name = text(origin, "name");
    l.price = amount(origin, "salePrice");
    l.imageUrl = text(member(member(origin, "images"), "representativeImage"), "url");
    l.regDate = utcIso(member(origin, "regDate"));
    const json& optionInfo = member(member(origin, "detailAttribute"), "optionInfo");
    const std::string groups = joined(member(optionInfo, "optionCombinationGroupNames"), "optionGroupName");
    // Every combination, also those no longer on sale: orders of them still arrive.
    for (const json& combination : array(optionInfo, "optionCombinations"))
        l.options.push_back({joined(combination, "optionName"), groups, text(combination, "id")});
    return l;
}

std::vector<ListingData> NaverConnector::fetchCatalogue(const SyncContext& context) {
    std::vector<ListingData> out;
    std::set<std::string> seen;
    // The sale states the documentation names; a product in another state that has orders is read by its
    // number (fetchListings).
    json request = {{"productStatusTypes", {"SALE", "OUTOFSTOCK", "SUSPENSION", "CLOSE"}}, {"size", 100}};
    // After the first run only products changed since are read again; the rest stay as stored.
    if (context.sinceMs) {
        request["periodType"] = "PROD_MOD_DAY";
        request["fromDate"] = isotime::koreanDay(*context.sinceMs - kDayMs);
        request["toDate"] = isotime::koreanDay(context.nowMs);
    }
    for (int page = 1;; ++page) {
        request["page"] = page;
        const json j = parse(call(context, "POST", "/v1/products/search", request.dump(), "product-search"));
        for (const json& content : array(j, "contents")) {
            const std::string origin = text(content, "originProductNo");
            for (const json& channel : array(content, "channelProducts")) {
                const std::string no = text(channel, "channelProductNo");
                if (no.empty() || !seen.insert(no).second)
                    continue;
                if (auto l = listing(context, no, origin)) {
                    if (l->name.empty())
                        l->name = text(channel, "name");
                    if (l->regDate.empty())
                        l->regDate = utcIso(member(channel, "regDate"));
                    out.push_back(std::move(*l));
                }
            }
        }
        if (page >= totalPages(j) || flag(j, "last"))
            break;
    }
    return out;
}

std::vector<ListingData> NaverConnector::fetchListings(const SyncContext& context,
                                                       const std::vector<std::string>& platformNos) {
    std::vector<ListingData> out;
    for (const std::string& no : platformNos)
        if (auto l = listing(context, no, {}))
            out.push_back(std::move(*l));
    return out;
}

std::vector<OrderData> NaverConnector::fetchOrders(const SyncContext& context) {
    const std::int64_t earliest = context.nowMs - kFirstSyncDays * kDayMs;
    const std::int64_t from =
        context.sinceMs ? std::max(*context.sinceMs - kFeedOverlapMs, earliest) : earliest;

    // The change feed: every product order changed since, each once. The first pull walks it too, 90 windows,
    // rather than the conditional order query. [unverified: the feed is taken to reach back 90 days]
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (std::int64_t windowFrom = from; windowFrom < context.nowMs; windowFrom += kWindowMs) {
        const std::int64_t windowTo = std::min(windowFrom + kWindowMs, context.nowMs);
        std::string cursorFrom = kstDateTime(windowFrom), sequence;
        for (;;) {
            std::string query = "?lastChangedFrom=" + MarketHttp::encode(cursorFrom) +
                                "&lastChangedTo=" + MarketHttp::encode(kstDateTime(windowTo)) +
                                "&limitCount=300";
            if (!sequence.empty())
                query += "&moreSequence=" + MarketHttp::encode(sequence);
            const json j = parse(call(context, "GET",
                                      "/v1/pay-order/seller/product-orders/last-changed-statuses" + query, {},
                                      "order-changes"));
            const json& data = member(j, "data");
            for (const json& change : array(data, "lastChangeStatuses")) {
                const std::string id = text(change, "productOrderId");
                if (!id.empty() && seen.insert(id).second)
                    ids.push_back(id);
            }
            const json& more = member(data, "more");
            const std::string nextFrom = text(more, "moreFrom"), nextSequence = text(more, "moreSequence");
            if (nextFrom.empty() || (nextFrom == cursorFrom && nextSequence == sequence))
                break; // no more pages (or a cursor that does not move, which would loop)
            cursorFrom = nextFrom;
            sequence = nextSequence;
        }
    }

    // Details in chunks, grouped into orders; the claims travel in the same records.
    std::map<std::string, OrderData> orders;
    std::vector<std::string> orderNos;
    std::vector<ClaimData> claims;
    for (std::size_t at = 0; at < ids.size(); at += kDetailChunk) {
        const std::vector<std::string> chunk(
            ids.begin() + static_cast<std::ptrdiff_t>(at),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), at + kDetailChunk)));
        const json body = {{"productOrderIds", chunk}, {"quantityClaimCompatibility", true}};
        const json j = parse(
            call(context, "POST", "/v1/pay-order/seller/product-orders/query", body.dump(), "order-details"));
        for (const json& row : array(j, "data")) {
            const json& order = member(row, "order");
            const json& po = member(row, "productOrder");
            const std::string orderNo = text(order, "orderId"), productOrderNo = text(po, "productOrderId");
            if (orderNo.empty() || productOrderNo.empty())
                continue;
            auto [it, fresh] = orders.try_emplace(orderNo);
            OrderData& o = it->second;
            if (fresh) {
                orderNos.push_back(orderNo);
                o.orderNo = orderNo;
                o.orderDate = utcIso(member(order, "paymentDate"));
                if (o.orderDate.empty())
                    o.orderDate = utcIso(member(order, "orderDate"));
                o.buyerName = text(order, "ordererName");
                const json& address = member(po, "shippingAddress");
                o.receiver.name = text(address, "name");
                o.receiver.phone = text(address, "tel1");
                o.receiver.zipCode = text(address, "zipCode");
                o.receiver.address = text(address, "baseAddress");
                if (const std::string detail = text(address, "detailedAddress"); !detail.empty())
                    o.receiver.address += (o.receiver.address.empty() ? "" : " ") + detail;
                o.receiver.memo = text(po, "shippingMemo");
            }
            const LineState state =
                lineState(text(po, "productOrderStatus"), text(po, "claimType"), text(po, "claimStatus"));
            OrderLineData line;
            line.productOrderNo = productOrderNo;
            line.platformNo = text(po, "productId");
            line.platformSubNo = text(po, "originalProductId");
            // [unverified] optionCode is taken to be the option combination's id, as the catalogue gives it.
            line.platformOptionId = text(po, "optionCode");
            // Only a fallback: the option is found by its id; without one the product has no options.
            line.optionConfig = line.platformOptionId.empty() ? std::string() : text(po, "productOption");
            line.quantity = po.contains("quantity") && po["quantity"].is_number_integer()
                                ? po["quantity"].get<std::int64_t>()
                                : 1;
            line.amount = amount(po, "totalPaymentAmount");
            line.status = state.status;
            o.lines.push_back(line);
            // A claim under way leaves the line's status as it is; a finished one brings the status it ended
            // in.
            if (!text(po, "claimType").empty())
                claims.push_back({productOrderNo,
                                  state.claimStatus ? std::nullopt : std::optional<std::string>(state.status),
                                  state.claimStatus});
        }
    }
    {
        std::lock_guard lock(mutex_);
        claims_[context.userId] = std::move(claims);
    }
    std::vector<OrderData> out;
    out.reserve(orderNos.size());
    for (const std::string& no : orderNos)
        out.push_back(std::move(orders[no]));
    return out;
}

std::vector<ClaimData> NaverConnector::fetchClaims(const SyncContext& context) {
    std::lock_guard lock(mutex_);
    const auto it = claims_.find(context.userId);
    if (it == claims_.end())
        return {};
    std::vector<ClaimData> out = std::move(it->second);
    claims_.erase(it);
    return out;
}

std::vector<SettlementData> NaverConnector::fetchSettlements(const SyncContext& context) {
    const std::int64_t first =
        context.sinceMs ? std::max(*context.sinceMs - kDayMs, context.nowMs - kFirstSyncDays * kDayMs)
                        : context.nowMs - kFirstSyncDays * kDayMs;
    std::vector<SettlementData> out;
    for (const std::string& day : days(first, context.nowMs + kSettlementDaysAhead * kDayMs)) {
        SettlementData payout;
        payout.status = "PENDING";
        payout.method = "정산"; // [unverified] the account paid into is not in this API
        payout.scheduledDate = day;
        bool any = false;
        for (int page = 1;; ++page) {
            const json j = parse(call(context, "GET",
                                      "/v1/pay-settle/settle/case?searchDate=" + day +
                                          "&periodType=SETTLE_CASEBYCASE_SETTLE_SCHEDULE_DATE&pageNumber=" +
                                          std::to_string(page) + "&pageSize=1000",
                                      {}, "settlement"));
            for (const json& e : array(j, "elements")) {
                any = true;
                payout.amount += amount(e, "settleExpectAmount");
                if (const std::string done = text(e, "settleCompleteDate"); !done.empty()) {
                    payout.status = "COMPLETED";
                    const auto ms = isotime::parse(done.size() == 10 ? done + "T00:00:00+09:00" : done);
                    if (ms)
                        payout.completedDate = isotime::format(*ms);
                }
            }
            if (page >= totalPages(member(j, "pagination")))
                break;
        }
        if (any)
            out.push_back(std::move(payout));
    }
    return out;
}

std::vector<InquiryData> NaverConnector::fetchInquiries(const SyncContext& context) {
    const std::int64_t from =
        context.sinceMs ? std::max(context.nowMs - kFirstSyncDays * kDayMs,
                                   std::min(*context.sinceMs - kDayMs, context.nowMs - kInquiryDays * kDayMs))
                        : context.nowMs - kFirstSyncDays * kDayMs;
    std::vector<InquiryData> out;
    for (int page = 1;; ++page) {
        const json j = parse(call(context, "GET",
                                  "/v1/pay-user/inquiries?startSearchDate=" + isotime::koreanDay(from) +
                                      "&endSearchDate=" + isotime::koreanDay(context.nowMs) +
                                      "&page=" + std::to_string(page) + "&size=200",
                                  {}, "customer-inquiry"));
        for (const json& q : array(j, "content")) {
            InquiryData d;
            d.marketId = "inq-" + text(q, "inquiryNo");
            d.title = text(q, "title");
            d.content = text(q, "inquiryContent");
            d.productName = text(q, "productName");
            d.customerName = text(q, "customerName");
            d.answered = flag(q, "answered");
            d.date = utcIso(member(q, "inquiryRegistrationDateTime"));
            out.push_back(std::move(d));
        }
        if (page >= totalPages(j) || flag(j, "last"))
            break;
    }
    for (int page = 1;; ++page) {
        const json j = parse(call(context, "GET",
                                  "/v1/contents/qnas?fromDate=" + MarketHttp::encode(kstDateTime(from)) +
                                      "&toDate=" + MarketHttp::encode(kstDateTime(context.nowMs)) +
                                      "&page=" + std::to_string(page) + "&size=100",
                                  {}, "product-qna"));
        for (const json& q : array(j, "contents")) {
            InquiryData d;
            d.marketId = "qna-" + text(q, "questionId");
            d.content = text(q, "question");
            // Product questions have no title; the question's start stands for it.
            d.title = d.content.substr(0, d.content.find('\n'));
            if (d.title.size() > 60)
                d.title = utf8Prefix(d.title, 60) + "…";
            d.productName = text(q, "productName");
            d.customerName = text(q, "maskedWriterId");
            d.answered = flag(q, "answered");
            d.date = utcIso(member(q, "createDate"));
            out.push_back(std::move(d));
        }
        if (page >= totalPages(j))
            break;
    }
    return out;
}

std::string NaverConnector::dispatchRefusal(const std::string& code, const std::string& naverMessage) {
    static const std::map<std::string, std::string> known = {
        {"104118", "택배사가 입력되지 않았습니다."},
        {"104119", "네이버가 택배사를 확인하지 못했습니다. 택배사를 확인해 주세요."},
        {"104120", "송장번호가 입력되지 않았습니다."},
        {"104121", "이미 사용된 송장번호입니다."},
        {"104122", "유효하지 않은 송장번호입니다."},
        {"104131", "중복된 송장번호입니다."},
        {"104442", "발송할 수 없는 주문 상태입니다. 네이버에서 주문 상태를 확인해 주세요."},
        {"104443", "발주 상태를 확인해 주세요. 네이버에서 발주 확인이 필요할 수 있습니다."},
        {"105306", "이미 발송 처리된 주문입니다."},
    };
    if (const auto it = known.find(code); it != known.end())
        return it->second;
    return "네이버가 발송 처리를 거부했습니다" +
           (naverMessage.empty() ? std::string(".") : ": " + naverMessage) +
           (code.empty() ? std::string() : " (" + code + ")");
}

std::vector<DispatchResult> NaverConnector::dispatch(const SyncContext& context,
                                                     const std::vector<Shipment>& shipments) {
    std::vector<DispatchResult> out;
    out.reserve(shipments.size());
    for (std::size_t at = 0; at < shipments.size(); at += kDispatchChunk) {
        const std::size_t end = std::min(shipments.size(), at + kDispatchChunk);
        json lines = json::array();
        for (std::size_t i = at; i < end; ++i) {
            const Shipment& s = shipments[i];
            const Courier* courier = courierNamed(s.courier);
            lines.push_back({{"productOrderId", s.productOrderNo},
                             {"deliveryMethod", "DELIVERY"},
                             {"deliveryCompanyCode", courier ? courier->naverCode : s.courier},
                             {"trackingNumber", s.trackingNo},
                             {"dispatchDate", kstDateTime(s.atMs)}});
        }
        auto refuseRest = [&](std::size_t from, const std::string& why) {
            for (std::size_t i = from; i < shipments.size(); ++i)
                out.push_back({shipments[i].productOrderNo, false, why});
        };
        json answer;
        try {
            answer = parse(call(context, "POST", "/v1/pay-order/seller/product-orders/dispatch",
                                json{{"dispatchProductOrders", lines}}.dump(), "dispatch", false, true));
        } catch (const SyncCancelled&) {
            refuseRest(at, "송장 전송이 중단되었습니다. 네이버에서 처리 여부를 확인한 뒤 다시 시도해주세요.");
            return out;
        } catch (const ConnectorError& e) {
            // This call's lines only: the next ones may still go through.
            for (std::size_t i = at; i < end; ++i)
                out.push_back({shipments[i].productOrderNo, false, e.what()});
            continue;
        }
        const json& data = member(answer, "data");
        std::set<std::string> accepted;
        for (const json& id : array(data, "successProductOrderIds"))
            if (id.is_string())
                accepted.insert(id.get<std::string>());
        std::map<std::string, std::string> refused;
        for (const json& fail : array(data, "failProductOrderInfos"))
            if (fail.is_object())
                refused[text(fail, "productOrderId")] =
                    dispatchRefusal(text(fail, "code"), text(fail, "message"));
        for (std::size_t i = at; i < end; ++i) {
            const std::string& no = shipments[i].productOrderNo;
            if (const auto it = refused.find(no); it != refused.end())
                out.push_back({no, false, it->second});
            else if (accepted.count(no))
                out.push_back({no, true, ""});
            else
                out.push_back(
                    {no, false, "네이버 응답에 이 주문의 처리 결과가 없습니다. 네이버에서 확인해 주세요."});
        }
    }
    return out;
}

} // namespace zorv::server
