#include "market/market_http.h"

#include "util/text.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <thread>

namespace zorv::server {

namespace {

using Clock = std::chrono::steady_clock;

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// scheme, host (brackets removed) and the path without its query, for checks and logs.
struct UrlParts {
    std::string scheme, host, path;
};

std::optional<UrlParts> split(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    UrlParts p;
    p.scheme = lower(url.substr(0, colon));
    const std::size_t hostStart = colon + 3;
    const std::size_t hostEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
    std::string authority = url.substr(hostStart, hostEnd - hostStart);
    if (authority.find('@') != std::string::npos)
        return std::nullopt; // no credentials in addresses
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        p.host = authority.substr(1, close - 1);
    } else {
        p.host = authority.substr(0, authority.find(':'));
    }
    p.host = lower(p.host);
    if (p.host.empty())
        return std::nullopt;
    const std::size_t pathEnd = std::min(url.find_first_of("?#", hostEnd), url.size());
    p.path = url.substr(hostEnd, pathEnd - hostEnd);
    return p;
}

bool loopback(const std::string& host) {
    if (host == "localhost" || host == "::1")
        return true;
    if (host.rfind("127.", 0) != 0)
        return false;
    return host.find_first_not_of("0123456789.") == std::string::npos;
}

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* out) {
    const std::string line(data, size * count);
    const auto colon = line.find(':');
    if (colon != std::string::npos)
        (*static_cast<std::map<std::string, std::string>*>(out))[lower(trimmed(line.substr(0, colon)))] =
            trimmed(line.substr(colon + 1));
    return size * count;
}

int progressCheck(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* c = static_cast<const SyncContext*>(context);
    return c && c->isCancelled() ? 1 : 0;
}

// The marketplace's own explanation, when its error body carries one.
std::string reasonIn(const std::string& body) {
    try {
        const auto j = nlohmann::json::parse(body);
        const nlohmann::json* m = nullptr;
        if (j.contains("message") && j["message"].is_string())
            m = &j["message"];
        else if (j.contains("error") && j["error"].is_object() && j["error"].contains("message") &&
                 j["error"]["message"].is_string())
            m = &j["error"]["message"];
        if (!m)
            return {};
        std::string text;
        for (char c : m->get<std::string>())
            if (static_cast<unsigned char>(c) >= 0x20)
                text += c;
        return utf8Prefix(text, 200);
    } catch (const std::exception&) {
        return {};
    }
}

double number(const std::string& text, double fallback) {
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        return used ? v : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

} // namespace

TokenBucket::TokenBucket(RateLimit limit)
    : limit_(limit)
    , tokens_(limit.burst)
    , last_(Clock::now()) {}

void TokenBucket::refill(Clock::time_point now) {
    if (now <= last_)
        return;
    const double seconds = std::chrono::duration<double>(now - last_).count();
    tokens_ = std::min(limit_.burst, tokens_ + seconds * limit_.perSecond);
    last_ = now;
}

std::optional<std::chrono::milliseconds> TokenBucket::tryTake(Clock::time_point now) {
    refill(now);
    if (tokens_ >= 1) {
        tokens_ -= 1;
        return std::nullopt;
    }
    const double seconds = (1 - tokens_) / limit_.perSecond;
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000) + 1);
}

void TokenBucket::capAt(double remaining, Clock::time_point now) {
    refill(now);
    tokens_ = std::min(tokens_, std::max(0.0, remaining));
}

std::string MarketResponse::header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

struct MarketHttp::Handles {
    std::mutex mutex;
    std::vector<CURL*> idle; // each keeps its own connections open for the next call
    ~Handles() {
        for (CURL* h : idle)
            curl_easy_cleanup(h);
    }
    CURL* take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                CURL* h = idle.back();
                idle.pop_back();
                return h;
            }
        }
        return curl_easy_init();
    }
    void give(CURL* h) {
        curl_easy_reset(h); // options go; the connection cache stays
        std::lock_guard lock(mutex);
        idle.push_back(h);
    }
};

MarketHttp::MarketHttp(MarketHttpPolicy policy)
    : policy_(std::move(policy))
    , handles_(std::make_unique<Handles>()) {
    static CurlGlobal global;
}

MarketHttp::~MarketHttp() = default;

std::string MarketHttp::refusal(const std::string& url) {
    const auto parts = split(url);
    if (!parts)
        return "주소 형식이 올바르지 않습니다: " + url;
    if (parts->scheme == "https")
        return {};
    if (parts->scheme == "http") {
        if (loopback(parts->host))
            return {};
        return "암호화되지 않은 http 주소는 이 컴퓨터(127.0.0.1, ::1, localhost)에만 쓸 수 있습니다: " + url;
    }
    return "https 주소가 필요합니다: " + url;
}

std::string MarketHttp::encode(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string MarketHttp::form(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [k, v] : fields)
        out += (out.empty() ? "" : "&") + encode(k) + "=" + encode(v);
    return out;
}

void MarketHttp::pause(std::chrono::milliseconds wait, const SyncContext* context) const {
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) {
        if (context && context->isCancelled())
            throw SyncCancelled();
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::milliseconds(50), until - Clock::now()));
    }
    if (context && context->isCancelled())
        throw SyncCancelled();
}

void MarketHttp::take(const MarketRequest& request, const SyncContext* context) {
    for (;;) {
        std::optional<std::chrono::milliseconds> wait;
        {
            std::lock_guard lock(bucketsMutex_);
            const auto key = std::make_pair(request.account, request.api);
            auto it = buckets_.find(key);
            if (it == buckets_.end()) {
                const auto rate = policy_.apiRates.find(request.api);
                it = buckets_
                         .emplace(key,
                                  TokenBucket(rate == policy_.apiRates.end() ? policy_.rate : rate->second))
                         .first;
            }
            wait = it->second.tryTake(Clock::now());
        }
        if (!wait)
            return;
        pause(std::min(*wait, std::chrono::milliseconds(200)), context);
    }
}

void MarketHttp::observe(const MarketRequest& request, const MarketResponse& response) {
    // Naver reports the tokens left per API; Cafe24 reports "used/size" of its bucket.
    std::optional<double> remaining;
    if (const auto left = response.header("gncp-gw-ratelimit-remaining"); !left.empty())
        remaining = number(left, 1e9);
    if (const auto used = response.header("x-api-call-limit"); !used.empty()) {
        const auto slash = used.find('/');
        if (slash != std::string::npos)
            remaining = number(used.substr(slash + 1), 0) - number(used.substr(0, slash), 0);
    }
    if (response.status == 429)
        remaining = 0;
    if (!remaining)
        return;
    std::lock_guard lock(bucketsMutex_);
    const auto it = buckets_.find({request.account, request.api});
    if (it != buckets_.end())
        it->second.capAt(*remaining, Clock::now());
}

std::chrono::milliseconds MarketHttp::retryWait(const MarketResponse& response, int attempt) const {
    auto wait = policy_.backoff * (1 << std::min(attempt, 10));
    if (const auto after = response.header("retry-after"); !after.empty())
        wait = std::max(wait, std::chrono::milliseconds(static_cast<std::int64_t>(number(after, 0) * 1000)));
    // A bucket refilled at this rate has a token again after 1/rate seconds.
    if (const auto rate = number(response.header("gncp-gw-ratelimit-replenish-rate"), 0); rate > 0)
        wait = std::max(wait, std::chrono::milliseconds(static_cast<std::int64_t>(1000 / rate) + 1));
    return std::min(wait, policy_.maxWait);
}

MarketResponse MarketHttp::send(const MarketRequest& request, const SyncContext* context) {
    if (const auto why = refusal(request.url); !why.empty())
        throw ConnectorError(policy_.label + " 주소 설정이 올바르지 않습니다. " + why);
    const auto parts = split(request.url);
    MarketResponse response;
    for (int attempt = 0;; ++attempt) {
        if (context && context->isCancelled())
            throw SyncCancelled();
        take(request, context);

        response = MarketResponse{};
        CURL* h = handles_->take();
        if (!h)
            throw ConnectorError(policy_.label + " 연결을 준비하지 못했습니다.");
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : request.headers)
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(policy_.timeout.count()));
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::min<std::int64_t>(policy_.timeout.count(), 10000)));
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(h, CURLOPT_USERAGENT, "zorv-server");
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method != "GET") {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progressCheck);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<SyncContext*>(context));
        const CURLcode code = curl_easy_perform(h);
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
        curl_slist_free_all(headers);
        handles_->give(h);

        const std::string trace =
            policy_.traceHeader.empty() ? std::string() : response.header(policy_.traceHeader);
        if (code != CURLE_OK) {
            if (code == CURLE_ABORTED_BY_CALLBACK)
                throw SyncCancelled();
            std::fprintf(stderr, "market %s %s %s: %s\n", policy_.label.c_str(), request.method.c_str(),
                         parts->path.c_str(), curl_easy_strerror(code));
            const bool unreached = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST;
            if (unreached && attempt + 1 < policy_.attempts) {
                pause(retryWait(response, attempt), context);
                continue;
            }
            if (request.changes && !unreached)
                throw ConnectorError(unknownOutcome());
            if (code == CURLE_OPERATION_TIMEDOUT)
                throw ConnectorError(policy_.label +
                                     " 응답 시간이 초과되었습니다. 잠시 후 다시 시도해주세요.");
            if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR ||
                code == CURLE_SSL_CACERT_BADFILE)
                throw ConnectorError(
                    policy_.label +
                    " 서버의 보안 인증서를 확인하지 못했습니다. 네트워크 설정을 확인해주세요.");
            throw ConnectorError(policy_.label +
                                 " 서버에 연결할 수 없습니다. 인터넷 연결을 확인한 뒤 다시 시도해주세요.");
        }
        observe(request, response);
        if (response.status < 400)
            return response;

        const std::optional<bool> verdict = policy_.retryable ? policy_.retryable(response) : std::nullopt;
        const bool retry = request.changes
                               ? response.status == 429
                               : verdict.value_or(response.status == 429 || response.status >= 500);
        std::fprintf(stderr, "market %s %s %s: HTTP %ld trace %s%s\n", policy_.label.c_str(),
                     request.method.c_str(), parts->path.c_str(), response.status,
                     trace.empty() ? "-" : trace.c_str(),
                     retry && attempt + 1 < policy_.attempts ? " (retrying)" : "");
        if (!retry)
            return response;
        if (attempt + 1 >= policy_.attempts)
            throw ConnectorError(describe(response));
        pause(retryWait(response, attempt), context);
    }
}

std::string MarketHttp::unknownOutcome() const {
    return policy_.label + " 응답을 받지 못해 처리 결과를 알 수 없습니다. " + policy_.label +
           "에서 처리 여부를 확인해주세요.";
}

std::string MarketHttp::describe(const MarketResponse& response) const {
    const std::string reason = reasonIn(response.body);
    const std::string because =
        reason.empty() ? std::string() : " (" + policy_.label + " 응답: " + reason + ")";
    const std::string& l = policy_.label;
    if (response.status == 429)
        return l + " API 호출 한도를 초과했습니다. 잠시 후 다시 시도해주세요.";
    if (response.status == 401 && !policy_.unauthorized.empty())
        return policy_.unauthorized;
    if (response.status == 401)
        return l + " 인증이 거부되었습니다. 등록한 인증 정보를 확인해주세요." + because;
    if (response.status == 403)
        return l + " API 사용 권한이 없습니다. 권한 설정을 확인해주세요." + because;
    if (response.status >= 500)
        return l + " 서버에 일시적인 문제가 있습니다. 잠시 후 다시 시도해주세요." + because;
    return l + " API가 요청을 거부했습니다 (HTTP " + std::to_string(response.status) + ")." + because;
}

} // namespace zorv::server
