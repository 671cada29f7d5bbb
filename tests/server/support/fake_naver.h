#pragma once

#include <market/market_http.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zorv::test {

// Naver's Commerce API as its documentation describes it, on 127.0.0.1, strict about what it is sent:
// a bcrypt-signed form for the token (timestamp within 5 minutes, '+' encoded), a live bearer token on
// every call, change-feed windows of at most 24 hours with millisecond KST times, pages of 300 with a
// `more` cursor, detail queries of at most 300 ids, the settlement, inquiry and Q&A parameters. Answers
// are the fixture files (tests/server/fixtures/market/naver) filled with the test's data. Whatever it
// refuses is also written down, so a test can check that nothing was refused.
class FakeNaver {
public:
    struct Option {
        std::string id; // combination id
        std::string colour, size;
    };
    struct Product {
        std::string originNo, channelNo, name;
        std::string status = "SALE";
        double price = 29000;
        std::vector<Option> options;
        bool inSearch = true; // false: product search leaves it out (only the by-number read knows it)
    };
    // One change of one product order, as the feed lists it; the newest change of an id is its state.
    struct Change {
        std::string productOrderId, orderId;
        std::int64_t changedMs = 0;
        std::string status = "PAYED";
        std::string claimType, claimStatus;
        std::string productId, optionCode, productOption;
        std::int64_t quantity = 1;
        double amount = 32000;
        std::int64_t paymentMs = 0; // 0: changedMs
    };
    struct Payout {
        std::string expectDate; // yyyy-MM-dd
        double amount = 0;
        std::string completeDate; // "" while pending
    };
    struct Inquiry {
        std::string no, title;
        std::int64_t atMs = 0;
        bool answered = false;
    };
    // One line of a dispatch call, as sent.
    struct Dispatch {
        std::string productOrderId, deliveryCompanyCode, trackingNumber, dispatchDate;
    };
    struct Stats {
        int tokensIssued = 0;
        int rateLimited = 0; // 429 answers, forced or from the bucket
        int overruns = 0;    // 429 answers because the caller went past the bucket
        int changePages = 0;
        std::vector<std::int64_t> windowsMs; // lastChangedTo - lastChangedFrom of each feed call
        std::vector<std::size_t> detailChunks;
        int duplicateIdsQueried = 0;
        std::vector<std::size_t> dispatchCalls; // lines per dispatch call
        std::vector<Dispatch> dispatched;       // lines Naver took
        std::vector<std::string> refusals;      // why each refused request was refused
        int requests = 0;
    };

    FakeNaver();
    ~FakeNaver();

    std::string baseUrl() const; // http://127.0.0.1:PORT/external
    int port() const { return port_; }

    void addApplication(const std::string& id, const std::string& secret);
    void addProduct(const Product& product);
    void addChange(const Change& change);
    void addPayout(const Payout& payout);
    void addInquiry(const Inquiry& inquiry);
    void addQna(const Inquiry& question);
    // Dispatches of this tracking number fail with this code (104122: not a valid number).
    void failTracking(const std::string& trackingNumber, const std::string& code);

    // The next `times` calls whose path contains `pathPart` get this answer instead.
    void failNext(const std::string& pathPart, int status, const nlohmann::json& body,
                  const httplib::Headers& headers = {}, int times = 1);
    // Every token issued so far stops working (as after 3 hours).
    void expireTokens();
    // Calls other than the token's are counted against a bucket of this size per API, as Naver counts
    // them; past it: 429 GW.RATE_LIMIT.
    void limitRate(server::RateLimit limit);

    Stats stats() const;

    static nlohmann::json fixture(const std::string& name);
    // A well-formed gateway error body with this code.
    static nlohmann::json gatewayError(const std::string& code, const std::string& message = "");

private:
    struct Forced {
        std::string pathPart;
        int status;
        nlohmann::json body;
        httplib::Headers headers;
        int times;
    };
    void install();
    bool admit(const httplib::Request& request, httplib::Response& response);
    void refuse(httplib::Response& response, int status, const std::string& why);

    mutable std::mutex mutex_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::map<std::string, std::string> applications_;
    std::map<std::string, std::string> tokens_; // token -> application id
    std::vector<Product> products_;
    std::vector<Change> changes_;
    std::vector<Payout> payouts_;
    std::vector<Inquiry> inquiries_, qnas_;
    std::vector<Forced> forced_;
    std::map<std::string, std::string> failTracking_;
    std::set<std::string> dispatchedIds_;
    std::optional<server::RateLimit> limit_;
    std::map<std::string, server::TokenBucket> buckets_; // per API: the path without its numbers
    Stats stats_;
    int traces_ = 0;
};

} // namespace zorv::test
