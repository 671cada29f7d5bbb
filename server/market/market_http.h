#pragma once

#include "market/marketplace_connector.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorv::server {

// Calls allowed per second with a burst; refilled continuously.
struct RateLimit {
    double perSecond = 2;
    double burst = 4;
};

// Tokens of one marketplace account (and, where the marketplace counts per API, one API).
class TokenBucket {
public:
    explicit TokenBucket(RateLimit limit);
    // Takes one token, or says how long until one is there.
    std::optional<std::chrono::milliseconds> tryTake(std::chrono::steady_clock::time_point now);
    // What the marketplace reports as left: it may have counted calls this process did not make.
    void capAt(double remaining, std::chrono::steady_clock::time_point now);

private:
    void refill(std::chrono::steady_clock::time_point now);
    RateLimit limit_;
    double tokens_;
    std::chrono::steady_clock::time_point last_;
};

struct MarketRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Whose bucket the call draws from: the marketplace account, and the API where limits are per API.
    std::string account;
    std::string api;
    // A call that changes something at the marketplace: tried again only when it certainly did nothing
    // (429, no connection), and a lost answer is reported as an unknown outcome.
    bool changes = false;
};

struct MarketResponse {
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers; // names in lower case

    std::string header(const std::string& lowerName) const;
};

// What differs between marketplaces in the outbound policy.
struct MarketHttpPolicy {
    std::string label; // "네이버"; starts every message the seller sees
    RateLimit rate;    // per account, for APIs without their own entry
    std::map<std::string, RateLimit> apiRates;
    int attempts = 4;                         // tries of one call, the first included
    std::chrono::milliseconds backoff{1000};  // first wait before a retry; doubles each time
    std::chrono::milliseconds maxWait{30000}; // a longer wait asked for is cut to this
    std::chrono::milliseconds timeout{20000}; // one request, connection included
    std::string traceHeader;                  // lower case; logged with each failed call
    // Overrides, where it answers, the default of retrying 429 and 5xx only (a gateway's own codes:
    // transient ones retried, a maintenance notice not).
    std::function<std::optional<bool>(const MarketResponse&)> retryable;
    // The message for 401, when the marketplace's wording is known ("카페24 재인증이 필요합니다.").
    std::string unauthorized;
};

// The one way out to the marketplaces: https with certificate checks (plain http only to this machine),
// per-account token buckets, retries with backoff on 429, 5xx and transient answers, cancellation within
// a second, and failures as Korean messages the seller can act on. Thread-safe; connections are reused.
class MarketHttp {
public:
    explicit MarketHttp(MarketHttpPolicy policy);
    ~MarketHttp();
    MarketHttp(const MarketHttp&) = delete;
    MarketHttp& operator=(const MarketHttp&) = delete;

    // The final answer, whatever its status, once it is not worth retrying. Throws ConnectorError when
    // the marketplace could not be reached, timed out or stayed over its limit or broken through every
    // try; SyncCancelled when `context` was cancelled (context may be null: nothing to cancel).
    MarketResponse send(const MarketRequest& request, const SyncContext* context);

    // "네이버 API 호출 한도를 초과했습니다. ..." and the like, for an answer the caller gives up on.
    std::string describe(const MarketResponse& response) const;
    // For a call that changes something and got no usable answer (none, or a server error).
    std::string unknownOutcome() const;
    const MarketHttpPolicy& policy() const { return policy_; }

    // http only to a loopback address, else https; nothing else. Empty when fine, else why not (Korean).
    static std::string refusal(const std::string& url);
    // application/x-www-form-urlencoded and query values.
    static std::string encode(const std::string& value);
    static std::string form(const std::vector<std::pair<std::string, std::string>>& fields);

private:
    struct Handles;
    // Waits up to `wait`, returning early (by throwing) when the context is cancelled.
    void pause(std::chrono::milliseconds wait, const SyncContext* context) const;
    void take(const MarketRequest& request, const SyncContext* context);
    void observe(const MarketRequest& request, const MarketResponse& response);
    std::chrono::milliseconds retryWait(const MarketResponse& response, int attempt) const;

    MarketHttpPolicy policy_;
    std::unique_ptr<Handles> handles_;
    std::mutex bucketsMutex_;
    std::map<std::pair<std::string, std::string>, TokenBucket> buckets_;
};

} // namespace zorv::server
