#include "support/fake_naver.h"

#include <auth/base64_url.h>
#include <util/iso_time.h>

#include <crypt.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace zorv::test {

namespace {

using nlohmann::json;
namespace isotime = server::isotime;

constexpr std::int64_t kHourMs = 3600LL * 1000;
constexpr std::int64_t kKoreaMs = 9 * kHourMs;

std::string kst(std::int64_t ms) {
    std::string utc = isotime::format(ms + kKoreaMs);
    utc.pop_back();
    return utc + "+09:00";
}

// Naver's date-time: milliseconds and the Korean offset, nothing looser.
std::optional<std::int64_t> strictTime(const std::string& text) {
    static const std::regex form(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}\+09:00$)");
    if (!std::regex_match(text, form))
        return std::nullopt;
    return isotime::parse(text);
}

std::optional<std::int64_t> strictDate(const std::string& text) {
    static const std::regex form(R"(^\d{4}-\d{2}-\d{2}$)");
    if (!std::regex_match(text, form))
        return std::nullopt;
    return isotime::parse(text + "T00:00:00+09:00");
}

std::int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int intParam(const httplib::Request& r, const char* key, int fallback) {
    if (!r.has_param(key))
        return fallback;
    try {
        return std::stoi(r.get_param_value(key));
    } catch (const std::exception&) {
        return -1;
    }
}

void answer(httplib::Response& response, int status, const json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json;charset=UTF-8");
}

} // namespace

json FakeNaver::fixture(const std::string& name) {
    std::ifstream in(std::string(ZORV_NAVER_FIXTURES) + "/" + name);
    if (!in)
        throw std::runtime_error("no fixture " + name);
    return json::parse(in);
}

json FakeNaver::gatewayError(const std::string& code, const std::string& message) {
    json body = fixture("gateway_error.json");
    body["code"] = code;
    if (!message.empty())
        body["message"] = message;
    return body;
}

FakeNaver::FakeNaver() {
    server_.set_tcp_nodelay(true);
    install();
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("fake Naver: no port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only ends a loop that runs.
    while (!server_.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeNaver::~FakeNaver() {
    server_.stop();
    if (thread_.joinable())
        thread_.join();
}

std::string FakeNaver::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/external";
}

void FakeNaver::addApplication(const std::string& id, const std::string& secret) {
    std::lock_guard lock(mutex_);
    applications_[id] = secret;
}
void FakeNaver::addProduct(const Product& product) {
    std::lock_guard lock(mutex_);
    products_.push_back(product);
}
void FakeNaver::addChange(const Change& change) {
    std::lock_guard lock(mutex_);
    changes_.push_back(change);
}
void FakeNaver::addPayout(const Payout& payout) {
    std::lock_guard lock(mutex_);
    payouts_.push_back(payout);
}
void FakeNaver::addInquiry(const Inquiry& inquiry) {
    std::lock_guard lock(mutex_);
    inquiries_.push_back(inquiry);
}
void FakeNaver::addQna(const Inquiry& question) {
    std::lock_guard lock(mutex_);
    qnas_.push_back(question);
}
void FakeNaver::failTracking(const std::string& trackingNumber, const std::string& code) {
    std::lock_guard lock(mutex_);
    failTracking_[trackingNumber] = code;
}
void FakeNaver::failNext(const std::string& pathPart, int status, const json& body,
                         const httplib::Headers& headers, int times) {
    std::lock_guard lock(mutex_);
    forced_.push_back({pathPart, status, body, headers, times});
}
void FakeNaver::expireTokens() {
    std::lock_guard lock(mutex_);
    tokens_.clear();
}
void FakeNaver::limitRate(server::RateLimit limit) {
    std::lock_guard lock(mutex_);
    limit_ = limit;
    buckets_.clear();
}
FakeNaver::Stats FakeNaver::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void FakeNaver::refuse(httplib::Response& response, int status, const std::string& why) {
    stats_.refusals.push_back(why);
    answer(response, status,
           {{"code", "BAD_REQUEST"},
            {"message", why},
            {"invalidInputs", json::array({{{"name", "request"}, {"type", "Invalid"}, {"message", why}}})},
            {"timestamp", kst(wallMs())},
            {"traceId", "fake-refused"}});
}

// Forced answers, the bearer token and the bucket; false when the request was answered here.
bool FakeNaver::admit(const httplib::Request& request, httplib::Response& response) {
    ++stats_.requests;
    response.set_header("GNCP-GW-Trace-ID", "fake-trace-" + std::to_string(++traces_));
    for (Forced& f : forced_)
        if (f.times > 0 && request.path.find(f.pathPart) != std::string::npos) {
            --f.times;
            for (const auto& [k, v] : f.headers)
                response.set_header(k, v);
            if (f.status == 429)
                ++stats_.rateLimited;
            answer(response, f.status, f.body);
            return false;
        }
    if (request.target.find('+') != std::string::npos) {
        refuse(response, 400, "'+' not percent-encoded in " + request.target);
        return false;
    }
    const std::string authorization = request.get_header_value("Authorization");
    if (authorization.rfind("Bearer ", 0) != 0 || !tokens_.count(authorization.substr(7))) {
        answer(response, 401, gatewayError("GW.AUTHN", "인증에 실패했습니다."));
        return false;
    }
    std::string api = request.path;
    api.erase(std::remove_if(api.begin(), api.end(), [](char c) { return c >= '0' && c <= '9'; }), api.end());
    if (limit_ &&
        buckets_.try_emplace(api, *limit_).first->second.tryTake(std::chrono::steady_clock::now())) {
        ++stats_.rateLimited;
        ++stats_.overruns;
        response.set_header("GNCP-GW-RateLimit-Replenish-Rate", "10");
        response.set_header("GNCP-GW-RateLimit-Burst-Capacity", "20");
        response.set_header("GNCP-GW-RateLimit-Remaining", "0");
        answer(response, 429, gatewayError("GW.RATE_LIMIT"));
        return false;
    }
    return true;
}

void FakeNaver::install() {
    server_.Post("/external/v1/oauth2/token", [this](const httplib::Request& r, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        ++stats_.requests;
        response.set_header("GNCP-GW-Trace-ID", "fake-trace-" + std::to_string(++traces_));
        for (Forced& f : forced_)
            if (f.times > 0 && r.path.find(f.pathPart) != std::string::npos) {
                --f.times;
                return answer(response, f.status, f.body);
            }
        if (r.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
            return refuse(response, 400, "token: not a form body");
        if (r.body.find('+') != std::string::npos)
            return refuse(response, 400, "token: '+' not percent-encoded");
        httplib::Params form;
        httplib::detail::parse_query_text(r.body, form);
        auto field = [&](const char* key) {
            const auto it = form.find(key);
            return it == form.end() ? std::string() : it->second;
        };
        if (field("grant_type") != "client_credentials" || field("type") != "SELF")
            return refuse(response, 400, "token: grant_type or type");
        const auto app = applications_.find(field("client_id"));
        if (app == applications_.end())
            return refuse(response, 400, "token: unknown client_id");
        std::int64_t timestamp = 0;
        try {
            timestamp = std::stoll(field("timestamp"));
        } catch (const std::exception&) {
            return refuse(response, 400, "token: timestamp");
        }
        if (std::llabs(wallMs() - timestamp) > 5 * 60 * 1000)
            return refuse(response, 400, "token: timestamp older than 5 minutes");
        crypt_data data{};
        const char* hash =
            crypt_r((app->first + "_" + field("timestamp")).c_str(), app->second.c_str(), &data);
        if (!hash || server::base64url::encodeStandard(hash) != field("client_secret_sign"))
            return refuse(response, 400, "token: wrong client_secret_sign");
        json body = fixture("token.json");
        const std::string token = "fake-token-" + std::to_string(++stats_.tokensIssued);
        body["access_token"] = token;
        tokens_[token] = app->first;
        answer(response, 200, body);
    });

    server_.Get(
        "/external/v1/pay-order/seller/product-orders/last-changed-statuses",
        [this](const httplib::Request& r, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            if (!admit(r, response))
                return;
            const auto from = strictTime(r.get_param_value("lastChangedFrom"));
            if (!from)
                return refuse(response, 400, "feed: lastChangedFrom " + r.get_param_value("lastChangedFrom"));
            std::optional<std::int64_t> to = *from + 24 * kHourMs;
            if (r.has_param("lastChangedTo"))
                to = strictTime(r.get_param_value("lastChangedTo"));
            if (!to || *to < *from)
                return refuse(response, 400, "feed: lastChangedTo");
            if (*to - *from > 24 * kHourMs)
                return refuse(response, 400, "feed: window over 24 hours");
            stats_.windowsMs.push_back(*to - *from);
            ++stats_.changePages;
            const int limit = std::min(intParam(r, "limitCount", 300), 300);
            if (limit < 1)
                return refuse(response, 400, "feed: limitCount");
            const std::string sequence = r.get_param_value("moreSequence");
            std::vector<const Change*> hits;
            for (const Change& c : changes_)
                if (c.changedMs >= *from && c.changedMs <= *to &&
                    !(c.changedMs == *from && !sequence.empty() && c.productOrderId < sequence))
                    hits.push_back(&c);
            std::sort(hits.begin(), hits.end(), [](const Change* a, const Change* b) {
                return std::tie(a->changedMs, a->productOrderId) < std::tie(b->changedMs, b->productOrderId);
            });
            json list = json::array();
            for (std::size_t i = 0; i < hits.size() && i < static_cast<std::size_t>(limit); ++i) {
                json item = fixture("last_changed_status.json");
                const Change& c = *hits[i];
                item["orderId"] = c.orderId;
                item["productOrderId"] = c.productOrderId;
                item["lastChangedDate"] = kst(c.changedMs);
                item["paymentDate"] = kst(c.paymentMs ? c.paymentMs : c.changedMs);
                item["productOrderStatus"] = c.status;
                item["lastChangedType"] = c.claimType.empty() ? c.status : "CLAIM_REQUESTED";
                item["claimType"] = c.claimType.empty() ? json() : json(c.claimType);
                item["claimStatus"] = c.claimStatus.empty() ? json() : json(c.claimStatus);
                list.push_back(item);
            }
            json data = {{"lastChangeStatuses", list}, {"count", list.size()}};
            if (hits.size() > static_cast<std::size_t>(limit)) {
                const Change& next = *hits[static_cast<std::size_t>(limit)];
                data["more"] = {{"moreFrom", kst(next.changedMs)}, {"moreSequence", next.productOrderId}};
            }
            answer(response, 200, {{"timestamp", kst(wallMs())}, {"traceId", "fake"}, {"data", data}});
        });

    // 발송 처리: at most 30 lines, each with the delivery method, a known carrier code, a tracking number
    // and a dispatch time in Naver's form. Answered 200 with the lines taken and the lines refused; a line
    // is refused when it is unknown, no longer paid, already dispatched, or its number was marked to fail.
    server_.Post("/external/v1/pay-order/seller/product-orders/dispatch", [this](
                                                                              const httplib::Request& r,
                                                                              httplib::Response& response) {
        std::lock_guard lock(mutex_);
        if (!admit(r, response))
            return;
        static const std::set<std::string> carriers = {"CJGLS", "HYUNDAI", "HANJIN", "EPOST", "KGB", "KDEXP"};
        const json body = json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.contains("dispatchProductOrders") ||
            !body["dispatchProductOrders"].is_array())
            return refuse(response, 400, "dispatch: dispatchProductOrders");
        const json& lines = body["dispatchProductOrders"];
        if (lines.empty() || lines.size() > 30)
            return refuse(response, 400, "dispatch: " + std::to_string(lines.size()) + " lines");
        for (const json& l : lines) {
            if (!l.is_object() || !l.value("productOrderId", json()).is_string() ||
                l.value("deliveryMethod", "") != "DELIVERY" ||
                !l.value("trackingNumber", json()).is_string() || !strictTime(l.value("dispatchDate", "")))
                return refuse(response, 400, "dispatch: line " + l.dump());
        }
        stats_.dispatchCalls.push_back(lines.size());
        json taken = json::array(), failed = json::array();
        for (const json& l : lines) {
            const std::string id = l["productOrderId"], code = l.value("deliveryCompanyCode", "");
            const std::string number = l["trackingNumber"];
            const Change* latest = nullptr;
            for (const Change& c : changes_)
                if (c.productOrderId == id && (!latest || c.changedMs >= latest->changedMs))
                    latest = &c;
            std::string fail;
            if (!carriers.count(code))
                fail = "104119";
            else if (const auto f = failTracking_.find(number); f != failTracking_.end())
                fail = f->second;
            else if (dispatchedIds_.count(id))
                fail = "105306";
            else if (!latest || latest->status != "PAYED")
                fail = "104442";
            if (!fail.empty()) {
                failed.push_back({{"productOrderId", id}, {"code", fail}, {"message", "발송 처리 실패"}});
                continue;
            }
            dispatchedIds_.insert(id);
            stats_.dispatched.push_back({id, code, number, l["dispatchDate"]});
            taken.push_back(id);
        }
        json result = fixture("dispatch_result.json");
        result["timestamp"] = kst(wallMs());
        result["data"]["successProductOrderIds"] = taken;
        result["data"]["failProductOrderInfos"] = failed;
        answer(response, 200, result);
    });

    server_.Post("/external/v1/pay-order/seller/product-orders/query", [this](const httplib::Request& r,
                                                                              httplib::Response& response) {
        std::lock_guard lock(mutex_);
        if (!admit(r, response))
            return;
        const json body = json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.contains("productOrderIds") || !body["productOrderIds"].is_array())
            return refuse(response, 400, "details: productOrderIds");
        const json& ids = body["productOrderIds"];
        if (ids.empty() || ids.size() > 300)
            return refuse(response, 400, "details: " + std::to_string(ids.size()) + " ids");
        stats_.detailChunks.push_back(ids.size());
        std::set<std::string> asked;
        json data = json::array();
        for (const json& id : ids) {
            if (!id.is_string())
                return refuse(response, 400, "details: ids are texts");
            if (!asked.insert(id.get<std::string>()).second)
                ++stats_.duplicateIdsQueried;
            const Change* latest = nullptr;
            for (const Change& c : changes_)
                if (c.productOrderId == id.get<std::string>() &&
                    (!latest || c.changedMs >= latest->changedMs))
                    latest = &c;
            if (!latest)
                continue;
            json row = fixture("product_order.json");
            row["order"]["orderId"] = latest->orderId;
            row["order"]["paymentDate"] = kst(latest->paymentMs ? latest->paymentMs : latest->changedMs);
            row["order"]["orderDate"] =
                kst((latest->paymentMs ? latest->paymentMs : latest->changedMs) - 40000);
            json& po = row["productOrder"];
            po["productOrderId"] = latest->productOrderId;
            po["productOrderStatus"] = latest->status;
            po["claimType"] = latest->claimType.empty() ? json() : json(latest->claimType);
            po["claimStatus"] = latest->claimStatus.empty() ? json() : json(latest->claimStatus);
            po["productId"] = latest->productId;
            po["productOption"] = latest->productOption;
            po["optionCode"] = latest->optionCode.empty() ? json() : json(latest->optionCode);
            po["quantity"] = latest->quantity;
            po["totalPaymentAmount"] = latest->amount;
            for (const Product& p : products_)
                if (p.channelNo == latest->productId) {
                    po["originalProductId"] = p.originNo;
                    po["productName"] = p.name;
                }
            data.push_back(row);
        }
        answer(response, 200, {{"timestamp", kst(wallMs())}, {"traceId", "fake"}, {"data", data}});
    });

    server_.Post(
        "/external/v1/products/search", [this](const httplib::Request& r, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            if (!admit(r, response))
                return;
            const json body = json::parse(r.body, nullptr, false);
            if (!body.is_object())
                return refuse(response, 400, "search: JSON body");
            const int page = body.value("page", 1), size = body.value("size", 50);
            if (page < 1 || size < 1 || size > 500)
                return refuse(response, 400, "search: page or size");
            std::set<std::string> statuses;
            if (body.contains("productStatusTypes"))
                for (const json& s : body["productStatusTypes"])
                    statuses.insert(s.get<std::string>());
            std::vector<const Product*> hits;
            for (const Product& p : products_)
                if (p.inSearch && (statuses.empty() || statuses.count(p.status)))
                    hits.push_back(&p);
            json contents = json::array();
            const std::size_t first = static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(size);
            for (std::size_t i = first; i < hits.size() && i < first + static_cast<std::size_t>(size); ++i) {
                json content = fixture("products_search_content.json");
                content["originProductNo"] = std::stoll(hits[i]->originNo);
                json& channel = content["channelProducts"][0];
                channel["originProductNo"] = std::stoll(hits[i]->originNo);
                channel["channelProductNo"] = std::stoll(hits[i]->channelNo);
                channel["name"] = hits[i]->name;
                channel["statusType"] = hits[i]->status;
                channel["salePrice"] = hits[i]->price;
                contents.push_back(content);
            }
            const int pages = static_cast<int>((hits.size() + static_cast<std::size_t>(size) - 1) /
                                               static_cast<std::size_t>(size));
            answer(response, 200,
                   {{"contents", contents},
                    {"page", page},
                    {"size", size},
                    {"totalElements", hits.size()},
                    {"totalPages", pages},
                    {"first", page == 1},
                    {"last", page >= pages}});
        });

    server_.Get(R"(/external/v2/products/channel-products/(\d+))", [this](const httplib::Request& r,
                                                                          httplib::Response& response) {
        std::lock_guard lock(mutex_);
        if (!admit(r, response))
            return;
        const std::string no = r.matches[1];
        for (const Product& p : products_) {
            if (p.channelNo != no)
                continue;
            json body = fixture("channel_product.json");
            body["originProductNo"] = std::stoll(p.originNo);
            json& origin = body["originProduct"];
            origin["name"] = p.name;
            origin["statusType"] = p.status;
            origin["salePrice"] = p.price;
            json& info = origin["detailAttribute"]["optionInfo"];
            if (p.options.empty()) {
                origin["detailAttribute"].erase("optionInfo");
            } else {
                json combinations = json::array();
                for (const Option& o : p.options) {
                    json c = info["optionCombinations"][0];
                    c["id"] = std::stoll(o.id);
                    c["optionName1"] = o.colour;
                    c["optionName2"] = o.size;
                    combinations.push_back(c);
                }
                info["optionCombinations"] = combinations;
            }
            return answer(response, 200, body);
        }
        answer(response, 404,
               {{"code", "NOT_FOUND"}, {"message", "상품이 존재하지 않습니다."}, {"traceId", "fake"}});
    });

    server_.Get("/external/v1/pay-settle/settle/case", [this](const httplib::Request& r,
                                                              httplib::Response& response) {
        std::lock_guard lock(mutex_);
        if (!admit(r, response))
            return;
        static const std::set<std::string> periods = {"SETTLE_CASEBYCASE_SETTLE_SCHEDULE_DATE",
                                                      "SETTLE_CASEBYCASE_SETTLE_COMPLETE_DATE",
                                                      "SETTLE_CASEBYCASE_PAY_DATE"};
        const std::string day = r.get_param_value("searchDate");
        if (!strictDate(day) || !periods.count(r.get_param_value("periodType")))
            return refuse(response, 400, "settle: searchDate or periodType");
        const int page = intParam(r, "pageNumber", -1), size = intParam(r, "pageSize", -1);
        if (page < 1 || size < 1 || size > 1000)
            return refuse(response, 400, "settle: pageNumber and pageSize are required, size <= 1000");
        json elements = json::array();
        for (const Payout& p : payouts_)
            if (p.expectDate == day) {
                json e = fixture("settle_case_element.json");
                e["settleExpectDate"] = p.expectDate;
                e["settleCompleteDate"] = p.completeDate.empty() ? json() : json(p.completeDate);
                e["settleExpectAmount"] = p.amount;
                elements.push_back(e);
            }
        answer(response, 200,
               {{"elements", elements},
                {"pagination",
                 {{"page", page}, {"size", size}, {"totalElements", elements.size()}, {"totalPages", 1}}}});
    });

    server_.Get("/external/v1/pay-user/inquiries", [this](const httplib::Request& r,
                                                          httplib::Response& response) {
        std::lock_guard lock(mutex_);
        if (!admit(r, response))
            return;
        const auto start = strictDate(r.get_param_value("startSearchDate"));
        const auto end = strictDate(r.get_param_value("endSearchDate"));
        const int size = intParam(r, "size", 10);
        if (!start || !end || *end < *start || *end - *start > 365 * 24 * kHourMs)
            return refuse(response, 400, "inquiries: search dates");
        if (size < 10 || size > 200)
            return refuse(response, 400, "inquiries: size 10..200");
        json content = json::array();
        for (const Inquiry& q : inquiries_)
            if (q.atMs >= *start && q.atMs < *end + 24 * kHourMs) {
                json item = fixture("customer_inquiry.json");
                item["inquiryNo"] = std::stoll(q.no);
                item["title"] = q.title;
                item["answered"] = q.answered;
                item["inquiryRegistrationDateTime"] = kst(q.atMs);
                content.push_back(item);
            }
        answer(response, 200,
               {{"content", content}, {"totalPages", 1}, {"totalElements", content.size()}, {"last", true}});
    });

    server_.Get("/external/v1/contents/qnas", [this](const httplib::Request& r, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        if (!admit(r, response))
            return;
        const auto from = strictTime(r.get_param_value("fromDate"));
        const auto to = strictTime(r.get_param_value("toDate"));
        const int size = intParam(r, "size", 10);
        if (!from || !to || *to < *from)
            return refuse(response, 400, "qnas: fromDate and toDate");
        if (size < 1 || size > 100)
            return refuse(response, 400, "qnas: size <= 100");
        json contents = json::array();
        for (const Inquiry& q : qnas_)
            if (q.atMs >= *from && q.atMs <= *to) {
                json item = fixture("qna.json");
                item["questionId"] = std::stoll(q.no);
                item["question"] = q.title;
                item["answered"] = q.answered;
                item["createDate"] = kst(q.atMs);
                contents.push_back(item);
            }
        answer(response, 200,
               {{"contents", contents}, {"totalPages", 1}, {"totalElements", contents.size()}});
    });
}

} // namespace zorv::test
