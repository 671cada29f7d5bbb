#include "market/cafe24_connector.h"

#include "auth/base64_url.h"
#include "market/cafe24_mapping.h"
#include "market/json_text.h"
#include "market/market_http.h"
#include "util/iso_time.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace zorv::server {

namespace {

using nlohmann::json;
using Query = std::vector<std::pair<std::string, std::string>>;

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kKoreaOffsetMs = 9 * 3'600'000LL;
// An access token this close to its end is renewed before use.
constexpr std::int64_t kAccessMarginMs = 5 * 60'000;
// The Admin API version this connector was written against. [unverified: still served]
constexpr const char* kApiVersion = "2025-06-01";
const char* const kReauthorize = "카페24 재인증이 필요합니다.";

// Date types whose windows bring orders that changed after they were placed: claims, and the steps
// of delivery. shipbegin_date is not in every list of the documentation. [unverified]
const char* const kChangeDateTypes[] = {
    "shipbegin_date",       "shipend_date",          "purchaseconfirmation_date",
    "cancel_request_date",  "cancel_complete_date",  "return_request_date",
    "return_complete_date", "exchange_request_date", "exchange_complete_date"};

std::int64_t koreanDayOf(std::int64_t ms) {
    const std::int64_t shifted = ms + kKoreaOffsetMs;
    return shifted >= 0 ? shifted / kDayMs : (shifted - kDayMs + 1) / kDayMs;
}

std::string dayText(std::int64_t day) {
    return isotime::format(day * kDayMs).substr(0, 10);
}

std::string field(const MarketCredentials& c, const char* key) {
    const auto it = c.find(key);
    return it == c.end() ? std::string() : it->second;
}

json parsed(const MarketResponse& response) {
    json body = json::parse(response.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        throw ConnectorError("카페24 응답을 해석할 수 없습니다. 잠시 후 다시 시도해주세요.");
    return body;
}

const json& listIn(const json& body, const char* key) {
    static const json empty = json::array();
    const auto it = body.find(key);
    return it != body.end() && it->is_array() ? *it : empty;
}

MarketHttpPolicy policy() {
    MarketHttpPolicy p;
    p.label = "카페24";
    // The mall's bucket: 40 deep, 2 calls a second back.
    p.rate = {2, 40};
    p.unauthorized = kReauthorize;
    return p;
}

} // namespace

struct Cafe24Connector::RunCache {
    std::string fromRefresh; // the refresh token the stored credentials hold
    std::optional<cafe24::Tokens> tokens;
    std::map<std::string, std::string> optionOf;    // variant code → option text
    std::map<std::string, std::string> productName; // product_no → name
    std::optional<std::vector<json>> orders;        // rows of the run's order fetch, for its claims
};

struct Cafe24Connector::Session {
    const SyncContext& context;
    MarketCredentials credentials;
    cafe24::Tokens tokens;
    std::string root;
    std::string account;
};

Cafe24Connector::Cafe24Connector(Cafe24Settings settings)
    : settings_(std::move(settings))
    , http_(std::make_unique<MarketHttp>(policy())) {}

Cafe24Connector::~Cafe24Connector() = default;

CredentialVerdict Cafe24Connector::verify(const MarketCredentials& credentials) const {
    if (cafe24::tokensOf(credentials))
        return {true, "카페24 연동이 완료되었습니다."};
    return {false, "카페24 인증이 필요합니다."};
}

std::optional<std::string> Cafe24Connector::authorizationUrl(const std::string& publicUrl,
                                                             const std::string& state,
                                                             const std::string& mallId) const {
    if (settings_.clientId.empty())
        return std::nullopt;
    return cafe24::authorizeUrl(cafe24::apiRoot(settings_.apiUrl, mallId), settings_.clientId, state,
                                publicUrl + "/cafe24/callback");
}

AuthorizationResult Cafe24Connector::completeAuthorization(const std::string& code,
                                                           const std::string& redirectUri,
                                                           const std::string& mallId) {
    if (settings_.clientId.empty())
        return {{false, "카페24 앱이 설정되지 않았습니다."}, {}};
    const MarketRequest request = tokenRequest(
        mallId, {{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", redirectUri}});
    try {
        const MarketResponse response = http_->send(request, nullptr);
        if (response.status != 200) {
            std::fprintf(stderr, "cafe24 %s: code exchange refused, HTTP %ld\n", mallId.c_str(),
                         response.status);
            return {{false, "카페24 인증에 실패했습니다. 다시 시도해주세요."}, {}};
        }
        const auto tokens = cafe24::tokensFrom(json::parse(response.body, nullptr, false));
        if (!tokens)
            return {{false, "카페24 인증 응답을 해석할 수 없습니다."}, {}};
        return {{true, "카페24 연동이 완료되었습니다."},
                cafe24::credentialsWith({{"mallId", mallId}}, *tokens)};
    } catch (const ConnectorError& e) {
        return {{false, e.what()}, {}};
    }
}

// The mall's token endpoint, with this app's client credentials.
MarketRequest Cafe24Connector::tokenRequest(const std::string& mallId, const Query& form) const {
    MarketRequest request;
    request.method = "POST";
    request.url = cafe24::apiRoot(settings_.apiUrl, mallId) + "/api/v2/oauth/token";
    request.headers = {{"Authorization", "Basic " + base64url::encodeStandard(settings_.clientId + ":" +
                                                                              settings_.clientSecret)},
                       {"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = MarketHttp::form(form);
    request.account = mallId;
    return request;
}

Cafe24Connector::RunCache& Cafe24Connector::cacheOf(std::int64_t userId) {
    auto& slot = runs_[userId];
    if (!slot)
        slot = std::make_unique<RunCache>();
    return *slot;
}

Cafe24Connector::Session Cafe24Connector::session(const SyncContext& context) {
    Session s{context, context.credentials, {}, {}, {}};
    const std::string mallId = field(context.credentials, "mallId");
    const auto stored = cafe24::tokensOf(context.credentials);
    if (mallId.empty() || !stored)
        throw ReauthorizationRequired(kReauthorize);
    s.root = cafe24::apiRoot(settings_.apiUrl, mallId);
    s.account = mallId;
    s.tokens = *stored;
    std::lock_guard lock(mutex_);
    const RunCache& cache = cacheOf(context.userId);
    // Rotated earlier in this run, or storing it failed: the newer pair is the one that works.
    if (cache.tokens && cache.fromRefresh == stored->refreshToken) {
        s.tokens = *cache.tokens;
        s.credentials = cafe24::credentialsWith(s.credentials, s.tokens);
    }
    return s;
}

void Cafe24Connector::refresh(Session& s) {
    std::lock_guard serial(refreshMutex_);
    const std::string storedRefresh = field(s.context.credentials, "refreshToken");
    {
        // Another fetch of this run may have rotated the pair meanwhile.
        std::lock_guard lock(mutex_);
        const RunCache& cache = cacheOf(s.context.userId);
        if (cache.tokens && cache.fromRefresh == storedRefresh &&
            cache.tokens->refreshToken != s.tokens.refreshToken) {
            s.tokens = *cache.tokens;
            s.credentials = cafe24::credentialsWith(s.credentials, s.tokens);
            if (s.tokens.accessExpiresAt - kAccessMarginMs > s.context.nowMs)
                return;
        }
    }
    if (s.tokens.refreshExpiresAt <= s.context.nowMs)
        throw ReauthorizationRequired(kReauthorize);
    const MarketResponse response = http_->send(
        tokenRequest(s.account, {{"grant_type", "refresh_token"}, {"refresh_token", s.tokens.refreshToken}}),
        &s.context);
    // A refresh token the mall no longer knows (expired, revoked, already used) is answered 400/401.
    // [unverified]
    if (response.status == 400 || response.status == 401)
        throw ReauthorizationRequired(kReauthorize);
    if (response.status != 200)
        throw ConnectorError(http_->describe(response));
    const auto tokens = cafe24::tokensFrom(json::parse(response.body, nullptr, false));
    if (!tokens)
        throw ConnectorError("카페24 인증 응답을 해석할 수 없습니다. 잠시 후 다시 시도해주세요.");
    s.tokens = *tokens;
    s.credentials = cafe24::credentialsWith(s.credentials, s.tokens);
    {
        // Kept here first: the old refresh token is gone, and storing may fail.
        std::lock_guard lock(mutex_);
        RunCache& cache = cacheOf(s.context.userId);
        cache.fromRefresh = storedRefresh;
        cache.tokens = s.tokens;
    }
    if (s.context.saveCredentials)
        s.context.saveCredentials(s.credentials);
}

json Cafe24Connector::get(Session& s, const std::string& path, const Query& query) {
    MarketRequest request;
    request.url = s.root + "/api/v2/admin/" + path;
    char separator = '?';
    for (const auto& [key, value] : query) {
        request.url += separator + key + "=" + MarketHttp::encode(value);
        separator = '&';
    }
    return send(s, std::move(request));
}

json Cafe24Connector::post(Session& s, const std::string& path, const std::string& body) {
    MarketRequest request;
    request.method = "POST";
    request.url = s.root + "/api/v2/admin/" + path;
    request.body = body;
    request.changes = true;
    return send(s, std::move(request));
}

json Cafe24Connector::send(Session& s, MarketRequest request) {
    if (s.tokens.accessExpiresAt - kAccessMarginMs <= s.context.nowMs)
        refresh(s);
    request.account = s.account;
    for (int attempt = 0;; ++attempt) {
        request.headers = {{"Authorization", "Bearer " + s.tokens.accessToken},
                           {"Content-Type", "application/json"},
                           {"X-Cafe24-Api-Version", kApiVersion}};
        const MarketResponse response = http_->send(request, &s.context);
        // 201 for what a write created, 207 when a write's requests fared differently.
        if (response.status == 200 || (request.changes && (response.status == 201 || response.status == 207)))
            return parsed(response);
        // An access token revoked before its time: one refresh, then the seller has to consent again.
        if (response.status == 401 && attempt == 0) {
            refresh(s);
            continue;
        }
        if (response.status == 401)
            throw ReauthorizationRequired(kReauthorize);
        // A scope missing or the app removed from the mall; the answer does not say which. [unverified]
        if (response.status == 403)
            throw ConnectorError(
                "카페24에서 앱이 삭제되었거나 권한이 없습니다. 카페24 연동을 다시 해주세요.");
        if (request.changes && response.status >= 500)
            throw ConnectorError(http_->unknownOutcome());
        throw ConnectorError(http_->describe(response));
    }
}

std::vector<ListingData> Cafe24Connector::fetchCatalogue(const SyncContext& context) {
    Session s = session(context);
    std::vector<ListingData> out;
    constexpr int kPage = 100;
    for (int offset = 0;; offset += kPage) {
        // Every product, also hidden and sold-out ones: orders name them too.
        const json page = get(
            s, "products",
            {{"embed", "variants"}, {"limit", std::to_string(kPage)}, {"offset", std::to_string(offset)}});
        const json& products = listIn(page, "products");
        for (const json& p : products)
            if (p.is_object())
                out.push_back(cafe24::listingFrom(p));
        if (static_cast<int>(products.size()) < kPage)
            break;
        // The product list's own offset ceiling. [unverified: 5,000] Orders still fetch what they name.
        if (offset + kPage > 5000) {
            std::fprintf(stderr, "cafe24 %s: catalogue cut at 5,000 products\n", s.account.c_str());
            break;
        }
    }
    std::lock_guard lock(mutex_);
    RunCache& cache = cacheOf(context.userId);
    for (const ListingData& l : out) {
        cache.productName[l.platformNo] = l.name;
        for (const ListingData::Option& o : l.options)
            cache.optionOf[o.platformOptionId] = o.config;
    }
    return out;
}

std::vector<ListingData> Cafe24Connector::fetchListings(const SyncContext& context,
                                                        const std::vector<std::string>& platformNos) {
    Session s = session(context);
    std::vector<ListingData> out;
    constexpr std::size_t kChunk = 100;
    for (std::size_t i = 0; i < platformNos.size(); i += kChunk) {
        std::string numbers;
        for (std::size_t j = i; j < std::min(platformNos.size(), i + kChunk); ++j)
            numbers += (numbers.empty() ? "" : ",") + platformNos[j];
        const json page =
            get(s, "products",
                {{"product_no", numbers}, {"embed", "variants"}, {"limit", std::to_string(kChunk)}});
        for (const json& p : listIn(page, "products"))
            if (p.is_object())
                out.push_back(cafe24::listingFrom(p));
    }
    return out;
}

// Orders of one date type in one window, split further while a window holds more than the offset
// ceiling lets one page through.
std::vector<json> Cafe24Connector::orderRows(Session& s, std::int64_t fromDay, std::int64_t toDay) {
    std::vector<json> rows;
    std::vector<std::string> types = {"order_date"};
    types.insert(types.end(), std::begin(kChangeDateTypes), std::end(kChangeDateTypes));
    for (const std::string& type : types) {
        std::vector<std::pair<std::int64_t, std::int64_t>> windows;
        for (std::int64_t d = fromDay; d <= toDay; d += kWindowDays)
            windows.emplace_back(d, std::min(toDay, d + kWindowDays - 1));
        while (!windows.empty()) {
            const auto [first, last] = windows.back();
            windows.pop_back();
            const Query range = {
                {"start_date", dayText(first)}, {"end_date", dayText(last)}, {"date_type", type}};
            const json counted = get(s, "orders/count", range);
            const std::int64_t count = counted.value("count", json(0)).is_number_integer()
                                           ? counted["count"].get<std::int64_t>()
                                           : 0;
            if (count > kMaxOffset + kOrderPage) {
                if (first == last)
                    throw ConnectorError("카페24 하루 주문이 너무 많아 가져올 수 없습니다. (" +
                                         dayText(first) + ")");
                const std::int64_t middle = first + (last - first) / 2;
                windows.emplace_back(first, middle);
                windows.emplace_back(middle + 1, last);
                continue;
            }
            for (std::int64_t offset = 0; offset < count && offset <= kMaxOffset; offset += kOrderPage) {
                Query q = range;
                q.emplace_back("embed", "items,receivers");
                q.emplace_back("limit", std::to_string(kOrderPage));
                q.emplace_back("offset", std::to_string(offset));
                const json page = get(s, "orders", q);
                const json& orders = listIn(page, "orders");
                for (const json& o : orders)
                    if (o.is_object())
                        rows.push_back(o);
                if (static_cast<int>(orders.size()) < kOrderPage)
                    break;
            }
        }
    }
    return rows;
}

std::vector<OrderData> Cafe24Connector::fetchOrders(const SyncContext& context) {
    Session s = session(context);
    const std::int64_t today = koreanDayOf(context.nowMs);
    // A day of overlap: the mall's windows are whole days.
    const std::int64_t from = context.sinceMs
                                  ? std::max(koreanDayOf(*context.sinceMs) - 1, today - kHistoryDays)
                                  : today - kHistoryDays;
    const std::vector<json> rows = orderRows(s, from, today);
    std::map<std::string, json> byId;
    for (const json& row : rows)
        byId[jsonText(row, "order_id")] = row;
    std::map<std::string, std::string> optionOf;
    {
        std::lock_guard lock(mutex_);
        RunCache& cache = cacheOf(context.userId);
        optionOf = cache.optionOf;
        std::vector<json> kept;
        kept.reserve(byId.size());
        for (const auto& [id, row] : byId)
            kept.push_back(row);
        cache.orders = std::move(kept);
    }
    std::vector<OrderData> out;
    out.reserve(byId.size());
    for (const auto& [id, row] : byId) {
        OrderData o = cafe24::orderFrom(row, optionOf);
        if (o.orderDate.empty()) {
            std::fprintf(stderr, "cafe24 %s: order %s without a readable date left out\n", s.account.c_str(),
                         o.orderNo.c_str());
            continue;
        }
        if (!o.orderNo.empty() && !o.lines.empty())
            out.push_back(std::move(o));
    }
    return out;
}

std::vector<ClaimData> Cafe24Connector::fetchClaims(const SyncContext& context) {
    std::optional<std::vector<json>> rows;
    {
        std::lock_guard lock(mutex_);
        rows = std::move(cacheOf(context.userId).orders);
        cacheOf(context.userId).orders.reset();
    }
    if (!rows) {
        // Claims come from the same order rows; a fetch of its own reads them again.
        fetchOrders(context);
        std::lock_guard lock(mutex_);
        rows = std::move(cacheOf(context.userId).orders);
        cacheOf(context.userId).orders.reset();
    }
    std::vector<ClaimData> out;
    for (const json& order : rows.value_or(std::vector<json>{}))
        for (const json& item : listIn(order, "items"))
            if (item.is_object())
                if (auto claim = cafe24::claimFrom(item))
                    out.push_back(std::move(*claim));
    return out;
}

std::vector<SettlementData> Cafe24Connector::fetchSettlements(const SyncContext& context) {
    if (context.isCancelled())
        throw SyncCancelled();
    // The Admin API has no payouts (only the PG contract and daily sales): none rather than guesses.
    return {};
}

// Top-level articles of the mall's review or Q&A boards, each with whether the seller answered.
std::vector<json> Cafe24Connector::boardArticles(Session& s, bool reviews) {
    const json boards = get(s, "boards", {});
    const std::int64_t today = koreanDayOf(s.context.nowMs);
    std::vector<json> out;
    for (const json& board : listIn(boards, "boards")) {
        if (!board.is_object())
            continue;
        // Malls name and number their boards themselves; the default names tell reviews (후기/리뷰) from
        // questions (Q&A/문의). [unverified: a mall may rename them]
        const std::string name = jsonText(board, "board_name");
        const bool isReview =
            name.find("후기") != std::string::npos || name.find("리뷰") != std::string::npos ||
            name.find("review") != std::string::npos || name.find("Review") != std::string::npos;
        const bool isQuestion = name.find("Q&A") != std::string::npos ||
                                name.find("문의") != std::string::npos ||
                                name.find("QnA") != std::string::npos;
        if (reviews ? !isReview : (!isQuestion || isReview))
            continue;
        const std::string boardNo = jsonText(board, "board_no");
        std::vector<json> articles;
        constexpr int kPage = 100, kMaxBoardOffset = 8000;
        for (int offset = 0; offset <= kMaxBoardOffset; offset += kPage) {
            const json page = get(s, "boards/" + boardNo + "/articles",
                                  {{"start_date", dayText(today - kHistoryDays)},
                                   {"end_date", dayText(today)},
                                   {"limit", std::to_string(kPage)},
                                   {"offset", std::to_string(offset)}});
            const json& list = listIn(page, "articles");
            for (const json& a : list)
                if (a.is_object())
                    articles.push_back(a);
            if (static_cast<int>(list.size()) < kPage)
                break;
        }
        std::set<std::string> repliedTo;
        for (const json& a : articles) {
            const std::string parent = jsonText(a, "parent_article_no");
            if (!parent.empty() && parent != "0")
                repliedTo.insert(parent);
        }
        for (json a : articles) {
            const std::string parent = jsonText(a, "parent_article_no");
            const bool topLevel = (parent.empty() || parent == "0" || parent == jsonText(a, "article_no"));
            if (!topLevel || jsonText(a, "deleted") == "T")
                continue;
            a["board_no"] = boardNo;
            a["answered"] = jsonText(a, "reply_status") == "C" || repliedTo.count(jsonText(a, "article_no"));
            out.push_back(std::move(a));
        }
    }
    return out;
}

template <class Record, class Map>
std::vector<Record> Cafe24Connector::boardRecords(const SyncContext& context, bool reviews, Map map) {
    Session s = session(context);
    const auto articles = boardArticles(s, reviews);
    std::lock_guard lock(mutex_);
    const RunCache& cache = cacheOf(context.userId);
    std::vector<Record> out;
    for (const json& a : articles) {
        const auto name = cache.productName.find(jsonText(a, "product_no"));
        out.push_back(map(a, a["answered"].get<bool>(),
                          name == cache.productName.end() ? std::string() : name->second));
    }
    return out;
}

std::vector<InquiryData> Cafe24Connector::fetchInquiries(const SyncContext& context) {
    return boardRecords<InquiryData>(context, false, cafe24::inquiryFrom);
}

std::vector<ReviewData> Cafe24Connector::fetchReviews(const SyncContext& context) {
    return boardRecords<ReviewData>(context, true, cafe24::reviewFrom);
}

namespace {

// A carrier's name as malls write it, for comparing: no spaces, no note in brackets ("롯데택배(구
// 현대택배)").
std::string carrierKey(const std::string& name) {
    std::string out;
    for (const char c : name.substr(0, name.find('(')))
        if (c != ' ')
            out += c;
    return out;
}

} // namespace

std::vector<Cafe24Connector::Carrier> Cafe24Connector::carriers(Session& s) {
    {
        std::lock_guard lock(mutex_);
        const auto it = carriers_.find(s.account);
        if (it != carriers_.end() && s.context.nowMs - it->second.first < kCarrierCacheMs)
            return it->second.second;
    }
    std::vector<Carrier> list;
    const json answer = get(s, "carriers", {}); // held: the loop reads its member
    for (const json& c : listIn(answer, "carriers")) {
        if (!c.is_object())
            continue;
        Carrier carrier{jsonText(c, "shipping_carrier"), jsonText(c, "shipping_carrier_code"), 0};
        if (const auto id = c.find("carrier_id"); id != c.end() && id->is_number_integer())
            carrier.id = id->get<std::int64_t>();
        if (!carrier.code.empty())
            list.push_back(std::move(carrier));
    }
    std::lock_guard lock(mutex_);
    carriers_[s.account] = {s.context.nowMs, list};
    return list;
}

std::vector<DispatchResult> Cafe24Connector::dispatch(const SyncContext& context,
                                                      const std::vector<Shipment>& shipments) {
    std::vector<std::optional<DispatchResult>> results(shipments.size());
    auto finish = [&] {
        std::vector<DispatchResult> out;
        for (std::size_t i = 0; i < shipments.size(); ++i)
            out.push_back(results[i].value_or(DispatchResult{
                shipments[i].productOrderNo, false,
                "카페24 응답에 이 주문의 송장 등록 결과가 없습니다. 카페24 관리자에서 확인해 주세요."}));
        return out;
    };
    auto refuseUnanswered = [&](const std::string& why) {
        for (std::size_t i = 0; i < shipments.size(); ++i)
            if (!results[i])
                results[i] = DispatchResult{shipments[i].productOrderNo, false, why};
    };
    try {
        Session s = session(context);
        const std::vector<Carrier> known = carriers(s);
        // One request per order, tracking number and carrier: the items of one parcel go together.
        struct Group {
            const Carrier* carrier;
            std::vector<std::size_t> items;
        };
        std::vector<Group> groups;
        std::map<std::tuple<std::string, std::string, std::string>, std::size_t> groupOf;
        for (std::size_t i = 0; i < shipments.size(); ++i) {
            const Shipment& sh = shipments[i];
            const Carrier* carrier = nullptr;
            for (const Carrier& c : known)
                if (carrierKey(c.name) == carrierKey(sh.courier))
                    carrier = &c;
            if (!carrier) {
                results[i] =
                    DispatchResult{sh.productOrderNo, false,
                                   "카페24 쇼핑몰에 " + sh.courier +
                                       " 배송업체가 등록되어 있지 않습니다. 카페24 관리자의 배송업체 "
                                       "설정을 확인해 주세요."};
                continue;
            }
            const auto key = std::make_tuple(sh.orderNo, sh.trackingNo, sh.courier);
            const auto [it, fresh] = groupOf.try_emplace(key, groups.size());
            if (fresh)
                groups.push_back({carrier, {}});
            groups[it->second].items.push_back(i);
        }
        for (std::size_t at = 0; at < groups.size(); at += kShipmentChunk) {
            const std::size_t end = std::min(groups.size(), at + kShipmentChunk);
            json requests = json::array();
            for (std::size_t g = at; g < end; ++g) {
                const Shipment& first = shipments[groups[g].items.front()];
                json items = json::array();
                for (const std::size_t i : groups[g].items)
                    items.push_back(shipments[i].productOrderNo);
                json r = {{"tracking_no", first.trackingNo},
                          {"shipping_company_code", groups[g].carrier->code},
                          {"status", "shipping"},
                          {"order_id", first.orderNo},
                          {"order_item_code", items}};
                if (groups[g].carrier->id)
                    r["carrier_id"] = groups[g].carrier->id;
                requests.push_back(std::move(r));
            }
            json answer;
            try {
                answer = post(s, "shipments", json{{"shop_no", 1}, {"requests", requests}}.dump());
            } catch (const ConnectorError& e) {
                if (dynamic_cast<const ReauthorizationRequired*>(&e))
                    throw;
                for (std::size_t g = at; g < end; ++g)
                    for (const std::size_t i : groups[g].items)
                        results[i] = DispatchResult{shipments[i].productOrderNo, false, e.what()};
                continue;
            }
            // Which items the mall says it shipped; an entry with an error refuses its items.
            std::map<std::string, std::string> refused;
            std::set<std::string> shipped, shippedOrders;
            for (const json& entry : listIn(answer, "shipments")) {
                if (!entry.is_object())
                    continue;
                std::string why;
                if (const auto error = entry.find("error"); error != entry.end() && error->is_object())
                    why = "카페24가 송장 등록을 거부했습니다: " + jsonText(*error, "message");
                const json& codes = listIn(entry, "order_item_code");
                for (const json& code : codes) {
                    if (!code.is_string())
                        continue;
                    if (why.empty())
                        shipped.insert(code.get<std::string>());
                    else
                        refused[code.get<std::string>()] = why;
                }
                if (codes.empty() && why.empty())
                    shippedOrders.insert(jsonText(entry, "order_id"));
            }
            for (std::size_t g = at; g < end; ++g)
                for (const std::size_t i : groups[g].items) {
                    const Shipment& sh = shipments[i];
                    if (const auto it = refused.find(sh.productOrderNo); it != refused.end())
                        results[i] = DispatchResult{sh.productOrderNo, false, it->second};
                    else if (shipped.count(sh.productOrderNo) || shippedOrders.count(sh.orderNo))
                        results[i] = DispatchResult{sh.productOrderNo, true, ""};
                }
        }
    } catch (const SyncCancelled&) {
        refuseUnanswered("송장 전송이 중단되었습니다. 카페24에서 처리 여부를 확인한 뒤 다시 시도해주세요.");
    } catch (const ReauthorizationRequired& e) {
        // Before any call went through the caller unlinks the mall; after, the answers so far count more.
        if (std::none_of(results.begin(), results.end(), [](const auto& r) { return r && r->ok; }))
            throw;
        refuseUnanswered(e.what());
    } catch (const ConnectorError& e) {
        // The token or the carrier list: nothing of what is left went out.
        refuseUnanswered(e.what());
    }
    return finish();
}

} // namespace zorv::server
