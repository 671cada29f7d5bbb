// Naver through its Commerce API, against a strict fake of that API on loopback: the connector alone, then
// the whole service started with --markets live.

#include "support/backend_param.h"
#include "support/fake_naver.h"
#include "support/sync_stream.h"
#include "support/test_service.h"

#include <http/market_routes.h>
#include <market/connector_factory.h>
#include <market/naver_connector.h>
#include <service.h>
#include <util/iso_time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

using namespace zorv::test;
using nlohmann::json;
namespace server = zorv::server;

namespace {

// Naver's published example application: its secret is a bcrypt salt.
const std::string kAppId = "aaaabbbbcccc";
const std::string kSecret = "$2a$10$abcdefghijklmnopqrstuv";
constexpr std::int64_t kHour = 3600LL * 1000;
constexpr std::int64_t kDay = 24 * kHour;

server::MarketCredentials credentials(const std::string& secret = kSecret) {
    return {{"applicationId", kAppId}, {"applicationSecret", secret}};
}

// Quick retries and a bucket the fake never notices, unless a test says otherwise.
server::NaverConnector::Options fast(const FakeNaver& fake, server::RateLimit rate = {1000, 1000}) {
    return {fake.baseUrl(), {}, std::chrono::milliseconds(20), rate};
}

std::string productOrderNo(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "2026031%09d", n);
    return text;
}

class NaverConnectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.addApplication(kAppId, kSecret);
        fake.addProduct({"5772780227",
                         "5794310811",
                         "린넨 오버핏 셔츠",
                         "SALE",
                         29000,
                         {{"18274716221", "블랙", "M"}, {"18274716222", "블랙", "L"}}});
    }
    server::SyncContext context(std::optional<std::int64_t> since = std::nullopt) {
        server::SyncContext c;
        c.userId = 1;
        c.credentials = credentials();
        c.nowMs = now;
        c.sinceMs = since;
        c.cancelled = &cancelled;
        return c;
    }
    void addChanges(int count, std::int64_t at, int firstNo = 1) {
        for (int i = 0; i < count; ++i)
            fake.addChange({productOrderNo(firstNo + i), "ORD-" + std::to_string((firstNo + i) / 2), at,
                            "PAYED", "", "", "5794310811", "18274716221", "색상: 블랙 / 사이즈: M"});
    }
    std::size_t lines(const std::vector<server::OrderData>& orders) {
        std::size_t n = 0;
        for (const auto& o : orders)
            n += o.lines.size();
        return n;
    }

    FakeNaver fake;
    std::int64_t now = server::isotime::nowMillis();
    std::atomic<bool> cancelled{false};
};

// --- the token
// ----------------------------------------------------------------------------------------------

struct SignatureCase {
    const char* name;
    std::string id, secret;
    std::int64_t timestamp;
    std::string expected; // "" : refused before anything is sent
};

const SignatureCase kSignatures[] = {
    {"PublishedVector", "aaaabbbbcccc", "$2a$10$abcdefghijklmnopqrstuv", 1643961623299,
     "JDJhJDEwJGFiY2RlZmdoaWprbG1ub3BxcnN0dXVCVldZSk42T0VPdEx1OFY0cDQxa2IuTnpVaUEzbmsy"},
    {"SecretIsNoBcryptSalt", "aaaabbbbcccc", "abcdefghijklmnopqrstuvwxyz0123456789", 1643961623299, ""},
    {"SaltCutShort", "aaaabbbbcccc", "$2a$10$abcdefghij", 1643961623299, ""},
    {"EmptySecret", "aaaabbbbcccc", "", 1643961623299, ""},
};

class NaverSignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(NaverSignature, IsBase64OfBcryptWithTheSecretAsSalt) {
    const SignatureCase& c = GetParam();
    EXPECT_EQ(server::NaverConnector::signature(c.id, c.secret, c.timestamp), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, NaverSignature, ::testing::ValuesIn(kSignatures),
                         [](const auto& info) { return std::string(info.param.name); });

// The fake is as strict as the documentation: each malformed token request is refused.
struct TokenRequestCase {
    const char* name;
    std::function<std::string(const std::string& goodForm, std::int64_t now)> body;
    std::string contentType;
    int status;
};

std::string tokenForm(const std::string& secret, std::int64_t timestamp) {
    return server::MarketHttp::form(
        {{"client_id", kAppId},
         {"timestamp", std::to_string(timestamp)},
         {"grant_type", "client_credentials"},
         {"client_secret_sign", server::NaverConnector::signature(kAppId, secret, timestamp)},
         {"type", "SELF"}});
}

const TokenRequestCase kTokenRequests[] = {
    {"WellFormed", [](const std::string& good, std::int64_t) { return good; },
     "application/x-www-form-urlencoded", 200},
    {"SignedWithAnotherSecret",
     [](const std::string&, std::int64_t now) { return tokenForm("$2a$10$zyxwvutsrqponmlkjihgfe", now); },
     "application/x-www-form-urlencoded", 400},
    {"TimestampSixMinutesOld",
     [](const std::string&, std::int64_t now) { return tokenForm(kSecret, now - 6 * 60 * 1000); },
     "application/x-www-form-urlencoded", 400},
    {"JsonInsteadOfForm",
     [](const std::string&, std::int64_t now) {
         return json{{"client_id", kAppId},
                     {"timestamp", now},
                     {"grant_type", "client_credentials"},
                     {"client_secret_sign", server::NaverConnector::signature(kAppId, kSecret, now)},
                     {"type", "SELF"}}
             .dump();
     },
     "application/json", 400},
    {"PlusNotEncoded", [](const std::string& good, std::int64_t) { return good + "&memo=a+b"; },
     "application/x-www-form-urlencoded", 400},
};

class NaverTokenRequest : public ::testing::TestWithParam<TokenRequestCase> {};

TEST_P(NaverTokenRequest, FakeChecksTheWireFormat) {
    FakeNaver fake;
    fake.addApplication(kAppId, kSecret);
    const std::int64_t now = server::isotime::nowMillis();
    httplib::Client client("127.0.0.1", fake.port());
    const auto r = client.Post("/external/v1/oauth2/token", GetParam().body(tokenForm(kSecret, now), now),
                               GetParam().contentType.c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, GetParam().status) << r->body;
}

INSTANTIATE_TEST_SUITE_P(Table, NaverTokenRequest, ::testing::ValuesIn(kTokenRequests),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NaverConnectorTest, VerifyIssuesATokenAndRefusesAWrongSecret) {
    server::NaverConnector naver(fast(fake));
    EXPECT_TRUE(naver.verify(credentials()).linked);
    const auto wrong = naver.verify(credentials("$2a$10$zyxwvutsrqponmlkjihgfe"));
    EXPECT_FALSE(wrong.linked);
    EXPECT_EQ(wrong.message, "네이버 애플리케이션 ID 또는 시크릿이 올바르지 않습니다.");
    const auto malformed = naver.verify(credentials("not-a-salt"));
    EXPECT_FALSE(malformed.linked);
    EXPECT_NE(malformed.message.find("시크릿 형식"), std::string::npos) << malformed.message;
    EXPECT_EQ(fake.stats().tokensIssued, 1);
    EXPECT_EQ(fake.stats().refusals.size(), 1u) << "only the wrong secret";
}

TEST_F(NaverConnectorTest, ReusesItsTokenAndRenewsItOnceOnGatewayAuthFailure) {
    server::NaverConnector naver(fast(fake));
    addChanges(3, now - kHour);
    EXPECT_EQ(lines(naver.fetchOrders(context(now - 2 * kHour))), 3u);
    EXPECT_EQ(lines(naver.fetchOrders(context(now - 2 * kHour))), 3u);
    EXPECT_EQ(fake.stats().tokensIssued, 1) << "one token for both pulls";

    fake.expireTokens(); // Naver dropped it: the next call gets 401 GW.AUTHN
    EXPECT_EQ(lines(naver.fetchOrders(context(now - 2 * kHour))), 3u);
    EXPECT_EQ(fake.stats().tokensIssued, 2);

    fake.failNext("last-changed-statuses", 401, FakeNaver::gatewayError("GW.AUTHN"), {}, 2);
    try {
        naver.fetchOrders(context(now - 2 * kHour));
        FAIL() << "a second 401 must end the pull";
    } catch (const server::ConnectorError& e) {
        EXPECT_NE(std::string(e.what()).find("네이버 인증이 거부되었습니다"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fake.stats().tokensIssued, 3) << "exactly one re-issue";
    EXPECT_TRUE(fake.stats().refusals.empty());
}

// --- the outbound layer's addresses
// ---------------------------------------------------------------------------

struct AddressCase {
    const char* name;
    std::string url;
    bool allowed;
};

const AddressCase kAddresses[] = {
    {"Https", "https://api.commerce.naver.com/external", true},
    {"HttpLoopbackV4", "http://127.0.0.1:8080/external", true},
    {"HttpLoopbackOtherV4", "http://127.1.2.3/external", true},
    {"HttpLoopbackV6", "http://[::1]:9000/x", true},
    {"HttpLocalhost", "http://localhost:9000/x", true},
    {"HttpElsewhere", "http://api.commerce.naver.com/external", false},
    {"HttpPrivateNetwork", "http://10.0.0.5/external", false},
    {"HttpLookalikeHost", "http://127.0.0.1.example.com/external", false},
    {"HttpWithUserInfo", "http://user@127.0.0.1/external", false},
    {"OtherScheme", "ftp://127.0.0.1/external", false},
    {"NoScheme", "api.commerce.naver.com/external", false},
};

class MarketAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(MarketAddress, PlainHttpOnlyToThisMachine) {
    EXPECT_EQ(server::MarketHttp::refusal(GetParam().url).empty(), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Table, MarketAddress, ::testing::ValuesIn(kAddresses),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the change feed
// ----------------------------------------------------------------------------------------

TEST_F(NaverConnectorTest, FollowsTheCursorWithinWindowsOfADayAndAsksForEachLineOnce) {
    server::NaverConnector naver(fast(fake));
    // 345 changes at one instant: 300, then `more` pointing inside that instant, then 45.
    addChanges(345, now - 5 * kHour);
    // A line changed twice (paid, then a cancellation asked for) is listed twice by the feed.
    fake.addChange({productOrderNo(1), "ORD-0", now - 2 * kHour, "PAYED", "CANCEL", "CANCEL_REQUEST",
                    "5794310811", "18274716221", "색상: 블랙 / 사이즈: M"});
    const auto orders = naver.fetchOrders(context(now - 3 * kDay));
    const auto stats = fake.stats();
    EXPECT_TRUE(stats.refusals.empty()) << stats.refusals.front();
    EXPECT_EQ(lines(orders), 345u);
    std::set<std::string> seen;
    for (const auto& o : orders)
        for (const auto& l : o.lines)
            EXPECT_TRUE(seen.insert(l.productOrderNo).second) << l.productOrderNo;
    for (const std::int64_t window : stats.windowsMs)
        EXPECT_LE(window, server::NaverConnector::kWindowMs);
    EXPECT_EQ(stats.windowsMs.size(), 5u) << "3 days and 10 minutes: four windows, one of them paged twice";
    EXPECT_EQ(stats.detailChunks, (std::vector<std::size_t>{300, 45}));
    EXPECT_EQ(stats.duplicateIdsQueried, 0);
    const auto claims = naver.fetchClaims(context());
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].productOrderNo, productOrderNo(1));
    EXPECT_EQ(claims[0].claimStatus, "CANCEL_REQUEST");
    EXPECT_EQ(claims[0].status, std::nullopt) << "the line stays paid while the cancellation is asked for";
    EXPECT_TRUE(naver.fetchClaims(context()).empty()) << "handed over once";
}

TEST_F(NaverConnectorTest, FirstPullReadsNinetyDaysOfDayWindows) {
    server::NaverConnector naver(fast(fake));
    addChanges(2, now - 89 * kDay);
    EXPECT_EQ(lines(naver.fetchOrders(context())), 2u);
    const auto stats = fake.stats();
    EXPECT_TRUE(stats.refusals.empty());
    EXPECT_EQ(stats.windowsMs.size(), 90u);
    for (const std::int64_t window : stats.windowsMs)
        EXPECT_LE(window, server::NaverConnector::kWindowMs);
}

// --- limits, failures, cancellation
// -------------------------------------------------------------------------

TEST_F(NaverConnectorTest, WaitsOutARateLimitAndRetries) {
    server::NaverConnector naver(fast(fake));
    addChanges(2, now - kHour);
    fake.failNext("last-changed-statuses", 429, FakeNaver::gatewayError("GW.RATE_LIMIT"),
                  {{"GNCP-GW-RateLimit-Replenish-Rate", "20"},
                   {"GNCP-GW-RateLimit-Burst-Capacity", "40"},
                   {"GNCP-GW-RateLimit-Remaining", "0"}});
    fake.failNext("product-orders/query", 500, FakeNaver::gatewayError("GW.PROXY.02"));
    EXPECT_EQ(lines(naver.fetchOrders(context(now - 2 * kHour))), 2u);
    EXPECT_EQ(fake.stats().rateLimited, 1);
}

struct FailureCase {
    const char* name;
    int status;
    std::string code;
    int answered;        // calls the fake answers with the failure
    std::string message; // the start of what the seller reads
};

const FailureCase kFailures[] = {
    {"RateLimitThroughEveryTry", 429, "GW.RATE_LIMIT", 10,
     "네이버 API 호출 한도를 초과했습니다. 잠시 후 다시 시도해주세요."},
    {"GatewayTimeoutThroughEveryTry", 504, "GW.TIMEOUT.01", 10, "네이버 서버에 일시적인 문제가 있습니다."},
    {"MaintenanceNotRetried", 503, "GW.BLOCK.02", 1, "네이버 커머스API가 점검 중입니다."},
    {"BadRequestNotRetried", 400, "BAD_REQUEST", 1, "네이버 API가 요청을 거부했습니다 (HTTP 400)."},
    {"ForbiddenNotRetried", 403, "FORBIDDEN", 1, "네이버 API 사용 권한이 없습니다."},
};

class NaverFailure : public NaverConnectorTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(NaverFailure, EndsThePullWithAMessageTheSellerCanActOn) {
    const FailureCase& c = GetParam();
    server::NaverConnector naver(fast(fake));
    fake.failNext("settle/case", c.status, FakeNaver::gatewayError(c.code), {}, 10);
    const int before = fake.stats().requests;
    try {
        naver.fetchSettlements(context(now - kHour));
        FAIL() << "the failure must reach the seller";
    } catch (const server::ConnectorError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    // Tries of the settlement call plus the one token request.
    const int tries = fake.stats().requests - before - 1;
    EXPECT_EQ(tries, c.answered == 1 ? 1 : 4);
}

INSTANTIATE_TEST_SUITE_P(Table, NaverFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NaverConnectorTest, CancelDuringARateLimitWaitReturnsWithinASecond) {
    auto options = fast(fake);
    options.backoff = std::chrono::milliseconds(1000);
    server::NaverConnector naver(options);
    naver.verify(credentials());
    fake.failNext("last-changed-statuses", 429, FakeNaver::gatewayError("GW.RATE_LIMIT"),
                  {{"Retry-After", "30"}}, 100);
    auto pending = std::async(std::launch::async, [&] {
        try {
            naver.fetchOrders(context(now - kHour));
            return std::string("finished");
        } catch (const server::SyncCancelled&) {
            return std::string("cancelled");
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto asked = std::chrono::steady_clock::now();
    cancelled = true;
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_EQ(pending.get(), "cancelled");
}

TEST_F(NaverConnectorTest, NeverOverrunsTheBucket) {
    fake.limitRate({20, 5});
    addChanges(700, now - 20 * kDay);
    // Paced a little under the limit, as a connector should be: requests that leave on time can still
    // arrive bunched on a loaded machine.
    server::NaverConnector paced(fast(fake, {16, 4}));
    EXPECT_EQ(lines(paced.fetchOrders(context(now - 25 * kDay))), 700u);
    EXPECT_GT(fake.stats().requests, 25) << "enough calls to drain the bucket";
    EXPECT_EQ(fake.stats().overruns, 0);

    // The fake does count: an unpaced client is refused, and gets through by waiting.
    server::NaverConnector unpaced(fast(fake));
    EXPECT_EQ(lines(unpaced.fetchOrders(context(now - 25 * kDay))), 700u);
    EXPECT_GT(fake.stats().overruns, 0);
}

// --- status table
// -------------------------------------------------------------------------------------------

struct StatusCase {
    const char* name;
    std::string status, claimType, claimStatus;
    std::string expectedStatus;
    std::optional<std::string> expectedClaim;
};

const StatusCase kStatuses[] = {
    {"PaymentWaitingStays", "PAYMENT_WAITING", "", "", "PAYMENT_WAITING", std::nullopt},
    {"Payed", "PAYED", "", "", "PAYED", std::nullopt},
    {"Delivering", "DELIVERING", "", "", "DELIVERING", std::nullopt},
    {"Delivered", "DELIVERED", "", "", "DELIVERED", std::nullopt},
    {"PurchaseDecided", "PURCHASE_DECIDED", "", "", "PURCHASE_DECIDED", std::nullopt},
    {"Exchanged", "EXCHANGED", "", "", "EXCHANGED", std::nullopt},
    {"CanceledByNoPayment", "CANCELED_BY_NOPAYMENT", "", "", "CANCELED_BY_NOPAYMENT", std::nullopt},
    {"CancelRequest", "PAYED", "CANCEL", "CANCEL_REQUEST", "PAYED", "CANCEL_REQUEST"},
    {"Canceling", "PAYED", "CANCEL", "CANCELING", "PAYED", "CANCEL_REQUEST"},
    {"AdminCanceling", "PAYED", "ADMIN_CANCEL", "ADMIN_CANCELING", "PAYED", "CANCEL_REQUEST"},
    {"CancelDone", "CANCELED", "CANCEL", "CANCEL_DONE", "CANCELED", std::nullopt},
    {"AdminCancelDone", "CANCELED", "ADMIN_CANCEL", "ADMIN_CANCEL_DONE", "CANCELED", std::nullopt},
    {"CancelReject", "PAYED", "CANCEL", "CANCEL_REJECT", "PAYED", std::nullopt},
    {"AdminCancelReject", "PAYED", "ADMIN_CANCEL", "ADMIN_CANCEL_REJECT", "PAYED", std::nullopt},
    {"ReturnRequest", "DELIVERED", "RETURN", "RETURN_REQUEST", "DELIVERED", "RETURN_REQUEST"},
    {"ReturnCollecting", "DELIVERED", "RETURN", "COLLECTING", "DELIVERED", "RETURN_REQUEST"},
    {"ReturnCollectDone", "DELIVERED", "RETURN", "COLLECT_DONE", "DELIVERED", "RETURN_REQUEST"},
    {"ReturnDone", "RETURNED", "RETURN", "RETURN_DONE", "RETURNED", std::nullopt},
    {"ReturnReject", "DELIVERED", "RETURN", "RETURN_REJECT", "DELIVERED", std::nullopt},
    {"ExchangeRequest", "DELIVERED", "EXCHANGE", "EXCHANGE_REQUEST", "DELIVERED", "EXCHANGE_REQUEST"},
    {"ExchangeCollecting", "DELIVERED", "EXCHANGE", "COLLECTING", "DELIVERED", "EXCHANGE_REQUEST"},
    {"ExchangeCollectDone", "DELIVERED", "EXCHANGE", "COLLECT_DONE", "DELIVERED", "EXCHANGE_REQUEST"},
    {"ExchangeRedelivering", "DELIVERED", "EXCHANGE", "EXCHANGE_REDELIVERING", "DELIVERED",
     "EXCHANGE_REQUEST"},
    {"ExchangeDone", "EXCHANGED", "EXCHANGE", "EXCHANGE_DONE", "EXCHANGED", std::nullopt},
    {"ExchangeReject", "DELIVERED", "EXCHANGE", "EXCHANGE_REJECT", "DELIVERED", std::nullopt},
    {"PurchaseDecisionHolded", "DELIVERED", "PURCHASE_DECISION_HOLDBACK", "PURCHASE_DECISION_HOLDBACK",
     "DELIVERED", std::nullopt},
    {"UnknownStatusKeptVerbatim", "NEW_STATE", "", "", "NEW_STATE", std::nullopt},
    {"UnknownClaimKeptVerbatim", "PAYED", "CANCEL", "CANCEL_PENDING_REVIEW", "PAYED",
     "CANCEL_PENDING_REVIEW"},
};

class NaverStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(NaverStatus, MapsToTheServiceStatusAndClaim) {
    const StatusCase& c = GetParam();
    const auto state = server::NaverConnector::lineState(c.status, c.claimType, c.claimStatus);
    EXPECT_EQ(state.status, c.expectedStatus);
    EXPECT_EQ(state.claimStatus, c.expectedClaim);
}

INSTANTIATE_TEST_SUITE_P(Table, NaverStatus, ::testing::ValuesIn(kStatuses),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the whole service
// ----------------------------------------------------------------------------------------

class NaverService : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
        fake.addApplication(kAppId, kSecret);
        svc.emplace(GetParam(), [this](server::Config& c) {
            c.markets.live = true;
            c.markets.naverApiUrl = fake.baseUrl();
        });
        token = svc->addUser("seller");
        svc->service().markets().setClock([this] { return now.load(); });
    }
    server::MarketRoutes& markets() { return svc->service().markets(); }
    json naverOrders() {
        const HttpResult r = svc->get("/service/order", token);
        EXPECT_EQ(r.status, 200) << r.raw;
        return r.body["data"]["naver"];
    }
    json line(const std::string& no) {
        for (const json& o : naverOrders())
            for (const json& l : o["products"])
                if (l["product_order_no"] == no)
                    return l;
        return {};
    }
    std::string lastMessage(const SyncTranscript& t, const std::string& type) {
        std::string text;
        for (const json& e : t.events)
            if (e.value("type", "") == type)
                text = e.value("message", "");
        return text;
    }

    FakeNaver fake;
    std::optional<TestService> svc;
    std::string token;
    std::atomic<std::int64_t> now{server::isotime::nowMillis()};
};

TEST_P(NaverService, ASellerLinksHerApplicationAndHerDataArrives) {
    const std::int64_t at = now.load();
    // A shirt with two options, a product taken off sale, one the search no longer lists, one Naver forgot.
    fake.addProduct({"5772780227",
                     "5794310811",
                     "린넨 오버핏 셔츠",
                     "SALE",
                     29000,
                     {{"18274716221", "블랙", "M"}, {"18274716222", "블랙", "L"}}});
    fake.addProduct({"5772780300", "5794310900", "울 니트 베스트", "SUSPENSION", 39000, {}});
    fake.addProduct({"5772780400",
                     "5794311000",
                     "코튼 와이드 팬츠",
                     "CLOSE",
                     35000,
                     {{"18274719001", "베이지", "FREE"}},
                     false});
    // The order shows its own option text; the catalogue calls the option "블랙 / M".
    fake.addChange({"2026031000000001", "2026031000000000", at - 30 * kHour, "PAYED", "", "", "5794310811",
                    "18274716221", "색상: 블랙 / 사이즈: M (추천)"});
    fake.addChange(
        {"2026031000000002", "2026031000000000", at - 30 * kHour, "PAYED", "", "", "5794310900", "", ""});
    fake.addChange({"2026031000000003", "2026031000000010", at - 20 * kHour, "DELIVERED", "", "",
                    "5794311000", "18274719001", "색상: 베이지"});
    fake.addChange(
        {"2026031000000004", "2026031000000020", at - 10 * kHour, "PAYED", "", "", "5799999999", "", ""});
    fake.addPayout(
        {server::isotime::koreanDay(at - 5 * kDay), 30420, server::isotime::koreanDay(at - 5 * kDay)});
    fake.addPayout({server::isotime::koreanDay(at + 3 * kDay), 12000, ""});
    fake.addInquiry({"301857", "언제 출발하나요?", at - 2 * kDay, false});
    fake.addQna({"652221", "키 170에 M 사이즈 맞을까요?", at - kDay, true});

    // Registration checks the keys with Naver itself: a token is issued.
    const HttpResult wrong = svc->post(
        "/api/register-naver",
        json{{"config", {{"applicationId", kAppId}, {"applicationSecret", "$2a$10$zyxwvutsrqponmlkjihgfe"}}}},
        token);
    EXPECT_EQ(wrong.body["result"], false) << wrong.raw;
    const HttpResult linked =
        svc->post("/api/register-naver",
                  json{{"config", {{"applicationId", kAppId}, {"applicationSecret", kSecret}}}}, token);
    ASSERT_EQ(linked.body["result"], true) << linked.raw;
    EXPECT_EQ(fake.stats().tokensIssued, 1);
    ASSERT_EQ(fake.stats().refusals.size(), 1u) << "the wrong secret's token request";

    // The service's own connector, paced for the fake so the first pull's ~200 calls take no minute.
    markets().setConnector("naver", std::make_shared<server::NaverConnector>(fast(fake)));
    const SyncTranscript first = readSync(*svc, token, "?market=naver");
    ASSERT_EQ(first.count("done"), 1) << first.lines.back();
    EXPECT_EQ(lastMessage(first, "order"), "주문 3건 (상품주문 4건) 확인");
    EXPECT_EQ(lastMessage(first, "settlement"), "정산 2건 확인 (지급 완료 1건)");
    EXPECT_EQ(lastMessage(first, "inquiry"), "문의 2건 확인 (답변 대기 1건)");
    EXPECT_EQ(lastMessage(first, "review"), "리뷰 0건 확인 (평균 0.0점)");
    // The line of a product Naver no longer knows is named, not silently dropped.
    EXPECT_NE(first.last()->value("message", "").find("2026031000000004"), std::string::npos)
        << first.lines.back();
    EXPECT_EQ(fake.stats().refusals.size(), 1u) << fake.stats().refusals.back();

    EXPECT_EQ(line("2026031000000001")["option_config"], "블랙 / M") << "found by the option id";
    EXPECT_EQ(line("2026031000000002")["product_name"], "울 니트 베스트")
        << "a suspended product keeps its orders";
    EXPECT_EQ(line("2026031000000003")["option_config"], "베이지 / FREE") << "fetched by its number";
    EXPECT_TRUE(line("2026031000000004").is_null());
    const std::string products = svc->get("/service/product", token).raw;
    for (const char* name : {"린넨 오버핏 셔츠", "울 니트 베스트", "코튼 와이드 팬츠"})
        EXPECT_NE(products.find(name), std::string::npos) << name;
    const HttpResult finance = svc->get("/service/finance", token);
    EXPECT_NE(finance.raw.find("30420"), std::string::npos) << finance.raw;
    EXPECT_NE(finance.raw.find("12000"), std::string::npos) << finance.raw;
    const HttpResult inquiries = svc->get("/service/inquiry", token);
    EXPECT_NE(inquiries.raw.find("언제 출발하나요?"), std::string::npos) << inquiries.raw;
    EXPECT_NE(inquiries.raw.find("키 170에 M 사이즈 맞을까요?"), std::string::npos) << inquiries.raw;

    // Later pulls are short enough for the service's own pacing: the connector --markets live makes.
    markets().setConnector("naver", server::makeConnector("naver", svc->config().markets));
    // A second pull over the same feed changes nothing.
    now += kHour;
    const SyncTranscript second = readSync(*svc, token, "?market=naver");
    ASSERT_EQ(second.count("done"), 1) << second.lines.back();
    EXPECT_NE(lastMessage(second, "save").find("새 상품 0개, 새 주문 0건, 변경된 상품주문 0건"),
              std::string::npos)
        << lastMessage(second, "save");

    // A return finished on the oldest order reaches its line.
    fake.addChange({"2026031000000001", "2026031000000000", now.load() - 10 * 60 * 1000, "RETURNED", "RETURN",
                    "RETURN_DONE", "5794310811", "18274716221", "색상: 블랙 / 사이즈: M (추천)"});
    now += kHour;
    const SyncTranscript third = readSync(*svc, token, "?market=naver");
    ASSERT_EQ(third.count("done"), 1) << third.lines.back();
    EXPECT_EQ(lastMessage(third, "claim"), "클레임 1건 확인 (취소 0 · 반품 1 · 교환 0)");
    EXPECT_EQ(line("2026031000000001")["product_order_status"], "RETURNED");
    EXPECT_TRUE(line("2026031000000001")["claim_status"].is_null());
    EXPECT_EQ(fake.stats().refusals.size(), 1u) << fake.stats().refusals.back();
}

TEST_P(NaverService, AFailureEndsTheStreamWithNaversReason) {
    ASSERT_EQ(svc->post("/api/register-naver",
                        json{{"config", {{"applicationId", kAppId}, {"applicationSecret", kSecret}}}}, token)
                  .body["result"],
              true);
    markets().setConnector("naver", std::make_shared<server::NaverConnector>(fast(fake)));
    fake.failNext("products/search", 429, FakeNaver::gatewayError("GW.RATE_LIMIT"), {}, 10);
    const SyncTranscript t = readSync(*svc, token, "?market=naver");
    ASSERT_NE(t.last(), nullptr);
    EXPECT_EQ((*t.last())["status"], "error");
    EXPECT_EQ((*t.last())["message"], "네이버 API 호출 한도를 초과했습니다. 잠시 후 다시 시도해주세요.");
}

INSTANTIATE_TEST_SUITE_P(Backends, NaverService, kBackends, backendLabel);

} // namespace
