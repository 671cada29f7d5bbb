#pragma once

#include "support/loopback_server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zorv::test {

// The example answers copied from the marketplaces' documentation: tests/server/fixtures/market/...
// Each file is {"source": page, "answer": body}; this returns the answer.
nlohmann::json marketFixture(const std::string& relativePath);

// One Cafe24 mall's Admin API on loopback, written from the documentation and strict about it: the
// OAuth authorisation code (one-time codes, Basic client authentication, the same redirect address,
// refresh tokens that rotate), the list limits (limit 1..1000 with 10 when omitted, offset ≤ 15000,
// date windows ≤ 3 months) and the mall's call bucket (40 deep, 2 calls a second back, 429 past it).
class Cafe24Fake {
public:
    struct Options {
        std::string clientId = "zorvClientId0001";
        std::string clientSecret = "zorv-client-secret-0001";
        std::string mallId = "zorvmall";
        std::string redirectUri; // registered in the app; empty: any
    };
    struct Call {
        std::string method;
        std::string path;
        std::multimap<std::string, std::string> params;
    };

    explicit Cafe24Fake(Options options);
    Cafe24Fake()
        : Cafe24Fake(Options{}) {}
    ~Cafe24Fake();
    Cafe24Fake(const Cafe24Fake&) = delete;
    Cafe24Fake& operator=(const Cafe24Fake&) = delete;

    std::string url() const; // "http://127.0.0.1:<port>"
    const Options& options() const { return options_; }

    // The mall's clock for token lifetimes and "today" (epoch ms); the real time unless set.
    void setNow(std::int64_t ms);
    std::int64_t now() const;

    void addProduct(nlohmann::json product); // with "variants"
    void addOrder(nlohmann::json order);     // with "items" and "receivers"
    void replaceOrder(nlohmann::json order);
    void addBoard(nlohmann::json board);
    void addArticle(int boardNo, nlohmann::json article);
    // A carrier the mall has registered (GET /carriers lists them; shipments must use their codes).
    void addCarrier(nlohmann::json carrier);
    // Shipments with this tracking number are refused (422) as the mall refuses a bad request.
    void refuseTracking(const std::string& trackingNo);
    // Every shipment request the mall took, as sent ({tracking_no, shipping_company_code, ...}).
    std::vector<nlohmann::json> shipments() const;
    std::vector<std::size_t> shipmentCalls() const; // requests per POST /shipments
    // The consent screen's answer: the mall admin refuses.
    void denyConsent(bool deny);

    // A token pair as the code exchange would give it, without the browser.
    nlohmann::json issueTokens();
    bool refreshTokenValid(const std::string& token) const;
    // Every access token stops working, as when the mall revokes them.
    void revokeAccessTokens();

    std::vector<Call> calls() const;
    int count(const std::string& pathPrefix) const;
    int tooMany() const;   // 429 answers given
    int refreshes() const; // successful refresh grants
    int maxConcurrentRefreshes() const;
    std::vector<std::string> refusals() const; // why requests were refused (4xx other than 401/429)

private:
    struct Tokens {
        std::int64_t accessExpires = 0;
    };
    void record(const httplib::Request& req);
    bool takeCall(httplib::Response& res);
    bool authorised(const httplib::Request& req, httplib::Response& res);
    void refuse(httplib::Response& res, int status, const std::string& message);
    void install();

    Options options_;

    mutable std::mutex mutex_;
    std::int64_t now_ = 0;
    bool deny_ = false;
    std::vector<nlohmann::json> products_, orders_, boards_, carriers_, shipments_;
    std::set<std::string> refusedTracking_;
    std::vector<std::size_t> shipmentCalls_;
    std::map<int, std::vector<nlohmann::json>> articles_;
    std::map<std::string, std::pair<std::string, std::int64_t>> codes_; // code → redirect, issued
    std::map<std::string, std::int64_t> access_;                        // token → expiry
    std::map<std::string, std::int64_t> refresh_;                       // token → expiry
    std::set<std::string> usedRefresh_;
    std::uint64_t serial_ = 0;
    double bucket_ = 0;
    std::chrono::steady_clock::time_point leaked_ = std::chrono::steady_clock::now();
    std::vector<Call> calls_;
    std::vector<std::string> refusals_;
    int tooMany_ = 0, refreshes_ = 0, refreshing_ = 0, maxRefreshing_ = 0;
    LoopbackServer loop_; // last: stopped before the state its handlers use goes
};

} // namespace zorv::test
