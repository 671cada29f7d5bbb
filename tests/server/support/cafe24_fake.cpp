#include "support/cafe24_fake.h"

#include <util/iso_time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

namespace zorv::test {

namespace {

using nlohmann::json;
namespace isotime = server::isotime;

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 24 * kHourMs;
constexpr std::int64_t kKoreaMs = 9 * kHourMs;
constexpr double kBucketSize = 40, kLeakPerSecond = 2;

// Cafe24's own way of writing token times: Korean wall clock, no zone.
std::string koreanClock(std::int64_t ms) {
    std::string t = isotime::format(ms + kKoreaMs);
    return t.substr(0, t.size() - 1);
}

std::string param(const httplib::Request& req, const char* key) {
    return req.has_param(key) ? req.get_param_value(key) : std::string();
}

std::optional<std::int64_t> day(const std::string& text) {
    if (!std::regex_match(text, std::regex(R"(\d{4}-\d{2}-\d{2})")))
        return std::nullopt;
    const auto ms = isotime::parse(text);
    if (!ms)
        return std::nullopt;
    return *ms / kDayMs;
}

// The last day a window starting on `start` may reach: three calendar months later.
std::int64_t threeMonthsAfter(const std::string& start) {
    int y = std::stoi(start.substr(0, 4)), m = std::stoi(start.substr(5, 2)),
        d = std::stoi(start.substr(8, 2));
    m += 3;
    if (m > 12) {
        m -= 12;
        ++y;
    }
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int last = lengths[m - 1] + (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0));
    return isotime::daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(std::min(d, last)));
}

std::optional<int> integer(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

std::string randomText(std::uint64_t serial, const char* prefix) {
    std::ostringstream out;
    out << prefix << std::hex << (serial * 0x9E3779B97F4A7C15ULL) << serial;
    return out.str();
}

std::string fromBase64(const std::string& in) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0, value = 0;
    for (char c : in) {
        if (c == '=')
            break;
        const auto at = alphabet.find(c);
        if (at == std::string::npos)
            return {};
        value = (value << 6) | static_cast<int>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

} // namespace

json marketFixture(const std::string& relativePath) {
    const std::filesystem::path path = std::filesystem::path(ZORV_MARKET_FIXTURES) / relativePath;
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    json file = json::parse(in, nullptr, false);
    EXPECT_TRUE(file.is_object() && file.contains("source") && file.contains("answer")) << path;
    return file.is_object() ? file.value("answer", json()) : json();
}

Cafe24Fake::Cafe24Fake(Options options)
    : options_(std::move(options)) {
    install();
    loop_.start();
}

Cafe24Fake::~Cafe24Fake() {
    loop_.stop();
}

std::string Cafe24Fake::url() const {
    return loop_.origin();
}

void Cafe24Fake::setNow(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    now_ = ms;
}

std::int64_t Cafe24Fake::now() const {
    std::lock_guard lock(mutex_);
    return now_ ? now_ : isotime::nowMillis();
}

void Cafe24Fake::addProduct(json product) {
    std::lock_guard lock(mutex_);
    products_.push_back(std::move(product));
}

void Cafe24Fake::addOrder(json order) {
    std::lock_guard lock(mutex_);
    orders_.push_back(std::move(order));
}

void Cafe24Fake::replaceOrder(json order) {
    std::lock_guard lock(mutex_);
    for (json& o : orders_)
        if (o["order_id"] == order["order_id"]) {
            o = std::move(order);
            return;
        }
    orders_.push_back(std::move(order));
}

void Cafe24Fake::addBoard(json board) {
    std::lock_guard lock(mutex_);
    boards_.push_back(std::move(board));
}

void Cafe24Fake::addArticle(int boardNo, json article) {
    std::lock_guard lock(mutex_);
    articles_[boardNo].push_back(std::move(article));
}

void Cafe24Fake::addCarrier(json carrier) {
    std::lock_guard lock(mutex_);
    carriers_.push_back(std::move(carrier));
}

void Cafe24Fake::refuseTracking(const std::string& trackingNo) {
    std::lock_guard lock(mutex_);
    refusedTracking_.insert(trackingNo);
}

std::vector<json> Cafe24Fake::shipments() const {
    std::lock_guard lock(mutex_);
    return shipments_;
}

std::vector<std::size_t> Cafe24Fake::shipmentCalls() const {
    std::lock_guard lock(mutex_);
    return shipmentCalls_;
}

void Cafe24Fake::denyConsent(bool deny) {
    std::lock_guard lock(mutex_);
    deny_ = deny;
}

json Cafe24Fake::issueTokens() {
    const std::int64_t at = now();
    std::lock_guard lock(mutex_);
    const std::string access = randomText(++serial_, "at");
    const std::string refresh = randomText(++serial_, "rt");
    access_[access] = at + 2 * kHourMs;
    refresh_[refresh] = at + 14 * kDayMs;
    return {{"access_token", access},
            {"expires_at", koreanClock(at + 2 * kHourMs)},
            {"refresh_token", refresh},
            {"refresh_token_expires_at", koreanClock(at + 14 * kDayMs)},
            {"client_id", options_.clientId},
            {"mall_id", options_.mallId},
            {"user_id", "zorvadmin"},
            {"scopes", {"mall.read_order", "mall.read_product", "mall.read_community"}},
            {"issued_at", koreanClock(at)},
            {"shop_no", "1"},
            {"token_type", "Bearer"}};
}

bool Cafe24Fake::refreshTokenValid(const std::string& token) const {
    const std::int64_t at = now();
    std::lock_guard lock(mutex_);
    const auto it = refresh_.find(token);
    return it != refresh_.end() && it->second > at && !usedRefresh_.count(token);
}

void Cafe24Fake::revokeAccessTokens() {
    std::lock_guard lock(mutex_);
    access_.clear();
}

std::vector<Cafe24Fake::Call> Cafe24Fake::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int Cafe24Fake::count(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [&](const Call& c) { return c.path.rfind(prefix, 0) == 0; }));
}

int Cafe24Fake::tooMany() const {
    std::lock_guard lock(mutex_);
    return tooMany_;
}

int Cafe24Fake::refreshes() const {
    std::lock_guard lock(mutex_);
    return refreshes_;
}

int Cafe24Fake::maxConcurrentRefreshes() const {
    std::lock_guard lock(mutex_);
    return maxRefreshing_;
}

std::vector<std::string> Cafe24Fake::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

void Cafe24Fake::record(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    Call c{req.method, req.path, {}};
    for (const auto& [k, v] : req.params)
        c.params.emplace(k, v);
    calls_.push_back(std::move(c));
}

void Cafe24Fake::refuse(httplib::Response& res, int status, const std::string& message) {
    {
        std::lock_guard lock(mutex_);
        refusals_.push_back(std::to_string(status) + " " + message);
    }
    res.status = status;
    res.set_content(
        json{{"error", {{"code", status}, {"message", message}, {"more_info", json::object()}}}}.dump(),
        "application/json");
}

// The mall's leaky bucket: each call adds one, two leak out every second, 40 fit.
bool Cafe24Fake::takeCall(httplib::Response& res) {
    std::lock_guard lock(mutex_);
    const auto t = std::chrono::steady_clock::now();
    bucket_ = std::max(0.0, bucket_ - std::chrono::duration<double>(t - leaked_).count() * kLeakPerSecond);
    leaked_ = t;
    if (bucket_ + 1 > kBucketSize) {
        ++tooMany_;
        res.status = 429;
        res.set_header("X-Api-Call-Limit", "40/40");
        res.set_header("X-Cafe24-Call-Usage", "100");
        res.set_header("X-Cafe24-Call-Remain", "0");
        res.set_content(
            json{{"error", {{"code", 429}, {"message", "Too Many Requests"}, {"more_info", json::object()}}}}
                .dump(),
            "application/json");
        return false;
    }
    bucket_ += 1;
    res.set_header("X-Api-Call-Limit", std::to_string(static_cast<int>(std::ceil(bucket_))) + "/40");
    return true;
}

bool Cafe24Fake::authorised(const httplib::Request& req, httplib::Response& res) {
    const std::string auth = req.get_header_value("Authorization");
    const std::int64_t at = now();
    bool ok = false;
    if (auth.rfind("Bearer ", 0) == 0) {
        std::lock_guard lock(mutex_);
        const auto it = access_.find(auth.substr(7));
        ok = it != access_.end() && it->second > at;
    }
    if (!ok) {
        res.status = 401;
        res.set_content(json{{"error", {{"code", 401}, {"message", "Invalid access_token"}}}}.dump(),
                        "application/json");
        return false;
    }
    if (req.get_header_value("Content-Type") != "application/json") {
        refuse(res, 400, "Content-Type must be application/json");
        return false;
    }
    const std::string version = req.get_header_value("X-Cafe24-Api-Version");
    if (!version.empty() && !std::regex_match(version, std::regex(R"(\d{4}-\d{2}-\d{2})"))) {
        refuse(res, 400, "Invalid X-Cafe24-Api-Version");
        return false;
    }
    return takeCall(res);
}

void Cafe24Fake::install() {
    // Recorded as they arrive: a test reading the calls right after its last answer finds that call too.
    loop_.http().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        record(req);
        return httplib::Server::HandlerResponse::Unhandled;
    });

    loop_.http().Get("/api/v2/oauth/authorize", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string redirect = param(req, "redirect_uri"), state = param(req, "state");
        if (param(req, "response_type") != "code" || param(req, "client_id") != options_.clientId ||
            redirect.empty() || state.empty() ||
            param(req, "scope").find("mall.read_order") == std::string::npos ||
            (!options_.redirectUri.empty() && redirect != options_.redirectUri)) {
            res.status = 400;
            res.set_content("<html><body>잘못된 요청입니다.</body></html>", "text/html; charset=utf-8");
            return;
        }
        std::lock_guard lock(mutex_);
        // The admin signs in and consents at once; the browser goes back to the app.
        std::string location = redirect + (redirect.find('?') == std::string::npos ? "?" : "&");
        if (deny_) {
            location +=
                "error=access_denied&error_description=" + httplib::detail::encode_query_param("거부") +
                "&state=" + httplib::detail::encode_query_param(state);
        } else {
            const std::string code = randomText(++serial_, "code");
            codes_[code] = {redirect, now_ ? now_ : isotime::nowMillis()};
            location += "code=" + code + "&state=" + httplib::detail::encode_query_param(state);
        }
        res.status = 302;
        res.set_header("Location", location);
    });

    loop_.http().Post("/api/v2/oauth/token", [this](const httplib::Request& req, httplib::Response& res) {
        auto oauthError = [&](int status, const char* error, const std::string& description) {
            {
                std::lock_guard lock(mutex_);
                refusals_.push_back(std::string(error) + ": " + description);
            }
            res.status = status;
            res.set_content(json{{"error", error}, {"error_description", description}}.dump(),
                            "application/json");
        };
        const std::string auth = req.get_header_value("Authorization");
        if (auth.rfind("Basic ", 0) != 0 ||
            fromBase64(auth.substr(6)) != options_.clientId + ":" + options_.clientSecret)
            return oauthError(401, "invalid_client", "client authentication failed");
        if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
            return oauthError(400, "invalid_request", "form body expected");
        httplib::Params form;
        httplib::detail::parse_query_text(req.body, form);
        auto field = [&](const char* key) {
            const auto it = form.find(key);
            return it == form.end() ? std::string() : it->second;
        };
        const std::string grant = field("grant_type");
        const std::int64_t at = now();
        if (grant == "authorization_code") {
            std::unique_lock lock(mutex_);
            const auto it = codes_.find(field("code"));
            if (it == codes_.end())
                return lock.unlock(), oauthError(400, "invalid_grant", "unknown or used code");
            const auto [redirect, issued] = it->second;
            codes_.erase(it); // one use, whatever the outcome
            if (redirect != field("redirect_uri"))
                return lock.unlock(), oauthError(400, "invalid_grant", "redirect_uri mismatch");
            if (at - issued > 60'000)
                return lock.unlock(), oauthError(400, "invalid_grant", "code expired");
            lock.unlock();
            res.set_content(issueTokens().dump(), "application/json");
            return;
        }
        if (grant == "refresh_token") {
            const std::string token = field("refresh_token");
            {
                std::lock_guard lock(mutex_);
                maxRefreshing_ = std::max(maxRefreshing_, ++refreshing_);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // room for an overlapping refresh
            const bool valid = refreshTokenValid(token);
            {
                std::lock_guard lock(mutex_);
                --refreshing_;
                if (valid) {
                    usedRefresh_.insert(token); // rotation: the old refresh token is spent
                    ++refreshes_;
                }
            }
            if (!valid)
                return oauthError(400, "invalid_grant", "refresh_token is invalid or expired");
            res.set_content(issueTokens().dump(), "application/json");
            return;
        }
        oauthError(400, "unsupported_grant_type", grant);
    });

    auto paging = [this](const httplib::Request& req, httplib::Response& res, int maxLimit, int maxOffset,
                         int& limit, int& offset) {
        limit = 10; // the documented default
        offset = 0;
        if (req.has_param("limit")) {
            const auto l = integer(param(req, "limit"));
            if (!l || *l < 1 || *l > maxLimit)
                return refuse(res, 422, "limit must be 1.." + std::to_string(maxLimit)), false;
            limit = *l;
        }
        if (req.has_param("offset")) {
            const auto o = integer(param(req, "offset"));
            if (!o || *o > maxOffset)
                return refuse(res, 422, "offset must be 0.." + std::to_string(maxOffset)), false;
            offset = *o;
        }
        return true;
    };

    auto window = [this](const httplib::Request& req, httplib::Response& res, bool required, int maxDays,
                         std::int64_t& fromMs, std::int64_t& toMs) {
        const std::string start = param(req, "start_date"), end = param(req, "end_date");
        if (start.empty() && end.empty() && !required) {
            fromMs = INT64_MIN;
            toMs = INT64_MAX;
            return true;
        }
        const auto first = day(start), last = day(end);
        if (!first || !last)
            return refuse(res, 422, "start_date and end_date (YYYY-MM-DD) are required"), false;
        if (*last < *first)
            return refuse(res, 422, "end_date before start_date"), false;
        const std::int64_t limit = maxDays ? *first + maxDays : threeMonthsAfter(start);
        if (*last > limit)
            return refuse(res, 422, "the search period is too long"), false;
        fromMs = *first * kDayMs - kKoreaMs;
        toMs = (*last + 1) * kDayMs - kKoreaMs;
        return true;
    };

    loop_.http().Get(R"(/api/v2/admin/products(/count)?)",
                     [=, this](const httplib::Request& req, httplib::Response& res) {
                         if (!authorised(req, res))
                             return;
                         const bool counting = req.matches[1].matched;
                         int limit = 0, offset = 0;
                         if (!counting && !paging(req, res, 100, 5000, limit, offset))
                             return;
                         std::set<std::string> wanted;
                         if (req.has_param("product_no")) {
                             std::stringstream list(param(req, "product_no"));
                             for (std::string no; std::getline(list, no, ',');)
                                 wanted.insert(no);
                         }
                         const std::string embed = param(req, "embed");
                         if (!embed.empty() && embed != "variants" && embed != "variants,inventories")
                             return refuse(res, 422, "unknown embed " + embed);
                         std::lock_guard lock(mutex_);
                         std::vector<const json*> found;
                         for (const json& p : products_)
                             if (wanted.empty() || wanted.count(p["product_no"].dump()))
                                 found.push_back(&p);
                         if (counting)
                             return res.set_content(json{{"count", found.size()}}.dump(), "application/json");
                         json page = json::array();
                         for (std::size_t i = static_cast<std::size_t>(offset);
                              i < found.size() && page.size() < static_cast<std::size_t>(limit); ++i) {
                             json p = *found[i];
                             if (embed.empty())
                                 p.erase("variants");
                             page.push_back(std::move(p));
                         }
                         res.set_content(json{{"products", page}}.dump(), "application/json");
                     });

    loop_.http().Get(
        R"(/api/v2/admin/orders(/count)?)", [=, this](const httplib::Request& req, httplib::Response& res) {
            if (!authorised(req, res))
                return;
            const bool counting = req.matches[1].matched;
            int limit = 0, offset = 0;
            if (!paging(req, res, 1000, 15000, limit, offset))
                return;
            std::int64_t from = 0, to = 0;
            if (!window(req, res, true, 0, from, to))
                return;
            static const std::set<std::string> kTypes = {"order_date",
                                                         "pay_date",
                                                         "shipbegin_date",
                                                         "shipend_date",
                                                         "purchaseconfirmation_date",
                                                         "cancel_request_date",
                                                         "cancel_complete_date",
                                                         "return_request_date",
                                                         "return_complete_date",
                                                         "exchange_request_date",
                                                         "exchange_complete_date",
                                                         "refund_date"};
            const std::string type = req.has_param("date_type") ? param(req, "date_type") : "order_date";
            if (!kTypes.count(type))
                return refuse(res, 422, "unknown date_type " + type);
            std::set<std::string> embed;
            std::stringstream list(param(req, "embed"));
            for (std::string e; std::getline(list, e, ',');) {
                if (e != "items" && e != "receivers" && e != "buyer")
                    return refuse(res, 422, "unknown embed " + e);
                embed.insert(e);
            }
            auto within = [&](const json& object) {
                const auto it = object.find(type);
                if (it == object.end() || !it->is_string())
                    return false;
                const auto at = isotime::parse(it->get<std::string>());
                return at && *at >= from && *at < to;
            };
            std::lock_guard lock(mutex_);
            std::vector<const json*> found;
            for (const json& o : orders_) {
                bool match = within(o);
                if (const auto items = o.find("items"); !match && items != o.end() && items->is_array())
                    for (const json& item : *items)
                        match = match || within(item);
                if (match)
                    found.push_back(&o);
            }
            if (counting)
                return res.set_content(json{{"count", found.size()}}.dump(), "application/json");
            json page = json::array();
            for (std::size_t i = static_cast<std::size_t>(offset);
                 i < found.size() && page.size() < static_cast<std::size_t>(limit); ++i) {
                json o = *found[i];
                for (const char* part : {"items", "receivers", "buyer"})
                    if (!embed.count(part))
                        o.erase(part);
                page.push_back(std::move(o));
            }
            res.set_content(json{{"orders", page}}.dump(), "application/json");
        });

    loop_.http().Get("/api/v2/admin/carriers", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res))
            return;
        std::lock_guard lock(mutex_);
        res.set_content(json{{"carriers", carriers_}}.dump(), "application/json");
    });

    // Create shipping information for multiple orders: at most 100 requests, each naming one order, its
    // items, a tracking number of at most 40 characters and a carrier code the mall has registered. The
    // whole call is refused when one request is wrong [unverified: the partial answer (207) is not
    // documented]; the items taken are in transit (N30) afterwards.
    loop_.http().Post("/api/v2/admin/shipments", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res))
            return;
        const json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("requests") || !body["requests"].is_array())
            return refuse(res, 422, "requests must be a list");
        const json& requests = body["requests"];
        if (requests.empty() || requests.size() > 100)
            return refuse(res, 422, "requests: " + std::to_string(requests.size()) + " (1 to 100)");
        std::lock_guard lock(mutex_);
        shipmentCalls_.push_back(requests.size());
        // The mutex is held: refuse() would take it again.
        auto reject = [&](const std::string& why) {
            refusals_.push_back("422 " + why);
            res.status = 422;
            res.set_content(
                json{{"error", {{"code", 422}, {"message", why}, {"more_info", json::object()}}}}.dump(),
                "application/json");
        };
        json answered = json::array();
        // Applied once every request passed: a refused call changes nothing.
        std::vector<std::pair<json*, json>> updates;
        for (const json& r : requests) {
            const std::string tracking = r.value("tracking_no", ""),
                              code = r.value("shipping_company_code", "");
            const std::string status = r.value("status", ""), orderId = r.value("order_id", "");
            if (tracking.empty() || tracking.size() > 40 || refusedTracking_.count(tracking))
                return reject("Invalid tracking_no: " + tracking);
            bool registered = false;
            for (const json& c : carriers_)
                registered = registered || c.value("shipping_carrier_code", "") == code;
            if (!registered)
                return reject("Invalid shipping_company_code: " + code);
            if (status != "shipping" && status != "standby")
                return reject("Invalid status: " + status);
            json* order = nullptr;
            for (json& o : orders_)
                if (o.value("order_id", "") == orderId)
                    order = &o;
            if (!order || !r.contains("order_item_code") || !r["order_item_code"].is_array())
                return reject("Invalid order_id: " + orderId);
            for (const json& item : r["order_item_code"]) {
                json* found = nullptr;
                for (json& line : (*order)["items"])
                    if (json(line.value("order_item_code", "")) == item)
                        found = &line;
                if (!found)
                    return reject("Invalid order_item_code: " + item.dump());
                updates.push_back(
                    {found,
                     {{"order_status", status == "shipping" ? "N30" : "N21"}, {"tracking_no", tracking}}});
            }
            json a = r;
            a["shop_no"] = 1;
            a["shipping_code"] = "D-" + orderId + "-00";
            answered.push_back(std::move(a));
        }
        for (auto& [item, change] : updates)
            item->update(change);
        for (const json& r : requests)
            shipments_.push_back(r);
        res.status = 201;
        res.set_content(json{{"shipments", answered}}.dump(), "application/json");
    });

    loop_.http().Get("/api/v2/admin/boards", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res))
            return;
        std::lock_guard lock(mutex_);
        res.set_content(json{{"boards", boards_}}.dump(), "application/json");
    });

    loop_.http().Get(R"(/api/v2/admin/boards/(\d+)/articles)",
                     [=, this](const httplib::Request& req, httplib::Response& res) {
                         if (!authorised(req, res))
                             return;
                         int limit = 0, offset = 0;
                         if (!paging(req, res, 100, 8000, limit, offset))
                             return;
                         std::int64_t from = 0, to = 0;
                         if (!window(req, res, false, 365, from, to))
                             return;
                         const int board = std::stoi(req.matches[1].str());
                         json page = json::array();
                         std::lock_guard lock(mutex_);
                         int skipped = 0;
                         for (const json& a : articles_[board]) {
                             const auto at = isotime::parse(a.value("created_date", ""));
                             if (!at || *at < from || *at >= to)
                                 continue;
                             if (skipped++ < offset)
                                 continue;
                             if (page.size() >= static_cast<std::size_t>(limit))
                                 break;
                             page.push_back(a);
                         }
                         res.set_content(json{{"articles", page}}.dump(), "application/json");
                     });
}

} // namespace zorv::test
