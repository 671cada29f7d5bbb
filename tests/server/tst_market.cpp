// Marketplace connections against the real service: credentials, their status, the Cafe24 consent
// page and the synchronisation stream read by a real HTTP client on loopback.

#include "support/backend_param.h"
#include "support/seller_fixture.h"
#include "support/sync_stream.h"
#include "support/test_service.h"

#include <auth/base64_url.h>
#include <auth/secret_box.h>
#include <http/market_routes.h>
#include <market/sandbox_connector.h>
#include <service.h>
#include <store/database.h>
#include <util/iso_time.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <soci/soci.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

using namespace zorv::test;
using nlohmann::json;
namespace server = zorv::server;

namespace {

// Both pairs are accepted by the sandbox. The test of sealed storage repeats these values as
// search strings, so a change here has to be made there too.
const json kNaverLinked = {{"applicationId", "ncp_7Hq2WbX9"}, {"applicationSecret", "Zq8-secret-Naver-41"}};
const json kZigzagLinked = {{"accessKey", "zz_Access8831"}, {"secretKey", "Zs9-secret-Zigzag-77"}};

// A marketplace whose orders hang until released or cancelled, and whose catalogue can be changed,
// so a test can hold a run in the middle of a stage.
class HeldConnector : public server::MarketplaceConnector {
public:
    explicit HeldConnector(const std::string& market)
        : sandbox_(market) {}

    // Verification and the consent address go straight to the sandbox, so registering behaves as
    // it would without the hold.
    server::CredentialVerdict verify(const server::MarketCredentials& c) const override {
        return sandbox_.verify(c);
    }
    std::optional<std::string> authorizationUrl(const std::string& u, const std::string& s,
                                                const std::string& m) const override {
        return sandbox_.authorizationUrl(u, s, m);
    }
    std::vector<server::ListingData> fetchCatalogue(const server::SyncContext& c) override {
        auto listings = sandbox_.fetchCatalogue(c);
        // Copies the first listing, so the extra product has valid fields throughout, and changes
        // its number and name. The sandbox's catalogue must not be empty here.
        if (extraListing) {
            server::ListingData extra = listings.front();
            extra.platformNo = "999999";
            extra.name = "새로 등록된 상품";
            listings.push_back(extra);
        }
        return listings;
    }
    // Parks the service's thread in the orders stage, after the catalogue has been fetched. It
    // ends in one of two ways: released, it answers as the sandbox does; cancelled, it returns an
    // empty list as if the call had succeeded.
    std::vector<server::OrderData> fetchOrders(const server::SyncContext& c) override {
        {
            std::unique_lock lock(mutex_);
            // Set under the lock before the wait begins. wait_for gives the mutex up while it
            // sleeps, which lets waitEntered(), release() and cancelledSeen() in.
            entered_ = true;
            changed_.notify_all();
            // Woken by release(); a cancelled run is noticed on the next turn.
            while (!released_ && !c.isCancelled())
                changed_.wait_for(lock, std::chrono::milliseconds(2));
            // Still unreleased here means that the run was cancelled. If both happened, the
            // release wins and the orders are fetched.
            if (!released_) {
                // Like a marketplace call that completes anyway: the service must still not save it.
                cancelledSeen_ = true;
                changed_.notify_all();
                return {};
            }
        }
        // Outside the inner block, so the mutex is not held while the sandbox builds its orders.
        return sandbox_.fetchOrders(c);
    }
    std::vector<server::ClaimData> fetchClaims(const server::SyncContext& c) override {
        return sandbox_.fetchClaims(c);
    }
    std::vector<server::SettlementData> fetchSettlements(const server::SyncContext& c) override {
        return sandbox_.fetchSettlements(c);
    }

    // Blocks until a run has reached the orders stage. The flag is never reset, so on a second run
    // with the same connector this returns at once.
    void waitEntered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }
    // Stays in force: later runs through the same connector pass the orders stage without a stop,
    // which the tests that synchronise again afterwards need.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool cancelledSeen() {
        std::lock_guard lock(mutex_);
        return cancelledSeen_;
    }

    // Set by the test's thread and read by the service's, hence atomic.
    std::atomic<bool> extraListing{false};

private:
    server::SandboxConnector sandbox_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // All three are guarded by mutex_ and go from false to true once.
    bool entered_ = false, released_ = false, cancelledSeen_ = false;
};

// Its helpers are public because the actions in the table of Cafe24 reauthorisations call them
// from outside the class.
class MarketTest : public ::testing::Test {
public:
    void SetUp() override {
        if (backend() == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
        // A fixed public address makes the consent links predictable; startCafe24() cuts the state
        // out by this prefix, although requests themselves go to loopback.
        svc.emplace(backend(), [](server::Config& c) { c.publicUrl = "https://zorv.example"; });
        token = svc->addUser("seller");
        other = svc->addUser("neighbour");
        // One instant for the whole test: the sandbox's orders arrive with time.
        markets().setClock([at = server::isotime::nowMillis()] { return at; });
    }

    // Called from SetUp(), when the object is fully built, so the override in the derived suite is
    // reached; a call from this constructor would not reach it.
    virtual Backend backend() const = 0;
    server::MarketRoutes& markets() { return svc->service().markets(); }

    // The mall id the service holds for Cafe24, opened with the data key.
    std::string storedMallId() {
        // Selects by marketplace alone, with no user, so it suits tests in which a single seller
        // has registered Cafe24.
        const std::string sealed = svc->service().database().read([](soci::session& s) {
            std::string text;
            s << "SELECT credentials FROM market_accounts WHERE market = 'cafe24'", soci::into(text);
            return text;
        });
        server::SecretBox box(server::SecretBox::keyFromFile(svc->dataDir() / "data.key", false));
        const auto raw = server::base64url::decode(sealed);
        // Text that isn't valid base64url gives an empty mall id, which then fails the caller's
        // comparison.
        if (!raw)
            return {};
        return json::parse(box.open(*raw)).value("mallId", "");
    }

    // An empty name of a caller stands for the seller's token, so this helper can't send a request
    // without one; the checks for 401 call the service directly.
    HttpResult registerMarket(const std::string& market, const json& config, const std::string& who = {}) {
        return svc->post("/api/register-" + market, json{{"config", config}}, who.empty() ? token : who);
    }
    json linkedMarkets(const std::string& who = {}) {
        const HttpResult r = svc->get("/api/status", who.empty() ? token : who);
        EXPECT_EQ(r.status, 200) << r.raw;
        return r.body["linkedMarkets"];
    }
    // "-" absent, "R" registered, "L" linked, "S" linked and synchronised; naver, zigzag, cafe24.
    std::string states(const std::string& who = {}) {
        const json m = linkedMarkets(who);
        std::string out;
        // The order of this list fixes the position of each letter. With naver synchronised,
        // zigzag linked and cafe24 not registered, the result is "SL-".
        for (const char* market : {"naver", "zigzag", "cafe24"}) {
            // Asked first, because reading an absent key of a const json object is undefined.
            if (!m.contains(market))
                out += '-';
            else if (!m[market]["isLinked"].get<bool>())
                out += 'R';
            else
                out += m[market]["isSynced"].get<bool>() ? 'S' : 'L';
        }
        return out;
    }
    // Asks for a consent page and returns the state from its address, which is what decide() and
    // the page itself take.
    std::string startCafe24(const std::string& mallId, const std::string& who = {}) {
        const HttpResult r = registerMarket("cafe24", {{"mallId", mallId}, {"platform", "windows"}}, who);
        EXPECT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(r.body["success"], true) << r.raw;
        const std::string url = r.body.value("authUrl", "");
        const std::string prefix = "https://zorv.example/cafe24/consent?state=";
        EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
        // Guards against a short address: with an empty url the offset becomes 0 and the result is
        // "", where substr past the end would throw.
        return url.substr(std::min(url.size(), prefix.size()));
    }
    // Answers the consent page the way a browser submits its form, with no bearer token.
    HttpResult decide(const std::string& state, const std::string& decision) {
        httplib::Client client(svc->service().url());
        client.set_keep_alive(false);
        client.set_follow_location(false);
        // The state goes into the body without URL encoding, so it must consist of characters that
        // stand for themselves in a form.
        return convert(client.Post("/cafe24/consent", "state=" + state + "&decision=" + decision,
                                   "application/x-www-form-urlencoded"));
    }
    // A request that got no answer leaves the result at its defaults, so checks of status and
    // headers see no answer either.
    static HttpResult convert(const httplib::Result& r) {
        HttpResult out;
        if (r) {
            out.status = r->status;
            out.raw = r->body;
            out.headers = r->headers;
        }
        return out;
    }
    SyncTranscript syncRun(const std::string& market, const std::string& who = {}) {
        return readSync(*svc, who.empty() ? token : who, "?market=" + market);
    }

    // Built in SetUp() rather than the constructor, so that a skipped test starts no service, and
    // a test can replace it with one configured differently.
    std::optional<TestService> svc;
    std::string token, other;
};

// The fixture for a suite whose parameter is the back end, or a back end and a table row.
template <class Param> class MarketSuite : public MarketTest, public ::testing::WithParamInterface<Param> {
protected:
    // The base depends on Param, so this-> is needed for the compiler to look GetParam() up there.
    // backendOf takes the back end out of a plain parameter or a pair with a table row.
    Backend backend() const override { return backendOf(this->GetParam()); }
};

// Returns "" when there is no such header, which none of the expected addresses equals. The name
// is compared with its exact case.
std::string location(const HttpResult& r) {
    for (const auto& [name, value] : r.headers)
        if (name == "Location")
            return value;
    return {};
}

} // namespace

// --- credentials ------------------------------------------------------------------------------------

struct RegistrationCase {
    const char* name;
    const char* market;
    json config;
    // What the answer says. False covers two different outcomes, told apart by the state: 'R' when
    // the credentials were stored but not accepted, '-' when nothing was stored.
    bool result;
    char state; // '-', 'R' or 'L' in the status afterwards
};

class Registration : public MarketSuite<Backend> {};

// Well-formed values that break the sandbox's rule end as 'R'; blank, absent, null, overlong ones
// or those with a control character end as '-'. The Korean secret has eight characters in 24 bytes
// and is accepted; the overlong id has 304 characters.
const RegistrationCase kRegistrationCases[] = {
    {"naver_linked", "naver", kNaverLinked, true, 'L'},
    {"naver_korean_secret_counts_characters",
     "naver",
     {{"applicationId", "ncp_a"}, {"applicationSecret", "비밀번호비밀번호"}},
     true,
     'L'},
    {"naver_without_prefix",
     "naver",
     {{"applicationId", "abc123"}, {"applicationSecret", "long-enough"}},
     false,
     'R'},
    {"naver_short_secret",
     "naver",
     {{"applicationId", "ncp_abc"}, {"applicationSecret", "short"}},
     false,
     'R'},
    {"naver_empty_id", "naver", {{"applicationId", ""}, {"applicationSecret", "long-enough"}}, false, '-'},
    {"naver_blank_secret", "naver", {{"applicationId", "ncp_abc"}, {"applicationSecret", "   "}}, false, '-'},
    {"naver_missing_secret", "naver", {{"applicationId", "ncp_abc"}}, false, '-'},
    {"naver_null_id",
     "naver",
     {{"applicationId", nullptr}, {"applicationSecret", "long-enough"}},
     false,
     '-'},
    {"naver_control_character",
     "naver",
     {{"applicationId", "ncp_a\nb"}, {"applicationSecret", "long-enough"}},
     false,
     '-'},
    {"naver_too_long",
     "naver",
     {{"applicationId", "ncp_" + std::string(300, 'x')}, {"applicationSecret", "long-enough"}},
     false,
     '-'},
    {"zigzag_linked", "zigzag", kZigzagLinked, true, 'L'},
    {"zigzag_without_prefix", "zigzag", {{"accessKey", "key"}, {"secretKey", "long-enough"}}, false, 'R'},
    {"zigzag_naver_field_names",
     "zigzag",
     {{"applicationId", "zz_a"}, {"applicationSecret", "long-enough"}},
     false,
     '-'},
    {"zigzag_empty", "zigzag", json::object(), false, '-'},
};

TEST_P(Registration, FollowsTheSandboxRuleAndReportsItInTheStatus) {
    int n = 0;
    for (const RegistrationCase& c : kRegistrationCases) {
        SCOPED_TRACE(c.name);
        // Each row gets a seller of its own (reg1, reg2 and so on), as a registration left by the
        // row before would show in the status.
        const std::string who = svc->addUser("reg" + std::to_string(++n));
        const HttpResult r = registerMarket(c.market, c.config, who);
        // Refused credentials are still a 200: the request was understood, and the result field
        // carries the verdict.
        ASSERT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(r.body["result"], c.result) << r.raw;
        ASSERT_TRUE(r.body["message"].is_string()) << r.raw;
        EXPECT_FALSE(r.body["message"].get<std::string>().empty());
        // Puts the expected letter in its marketplace's place: 'L' gives "L--" for naver and "-L-"
        // otherwise. That fits a table with naver and zigzag rows; a cafe24 row would need a
        // branch of its own.
        const std::string expected = std::string(c.market) == "naver" ? std::string{c.state, '-', '-'}
                                                                      : std::string{'-', c.state, '-'};
        EXPECT_EQ(states(who), expected);
    }
}

// Draws the line between a malformed request and bad credentials. A value of the wrong JSON type,
// such as a number for the id, is a 400, while a null or blank id in the table above is answered
// with 200 and result false.
TEST_P(Registration, BadBodiesAre400WithAMessageAndChangeNothing) {
    const std::vector<std::pair<std::string, std::string>> bodies = {
        {"naver", "not json"},
        {"naver", "[1,2]"},
        {"naver", "{}"},
        {"naver", R"({"config":"ncp_abc"})"},
        {"naver", R"({"config":{"applicationId":12345678,"applicationSecret":"long-enough"}})"},
        {"zigzag", R"({"config":{"accessKey":"zz_a","secretKey":["x"]}})"},
        {"cafe24", R"({"config":{"mallId":42,"platform":"windows"}})"},
        {"cafe24", R"({"config":{"mallId":"mymall","platform":7}})"},
        {"cafe24", R"({"config":null})"},
    };
    for (const auto& [market, body] : bodies) {
        SCOPED_TRACE(market + " " + body);
        const HttpResult r = svc->post("/api/register-" + market, body, token);
        EXPECT_EQ(r.status, 400) << r.raw;
        ASSERT_TRUE(r.body.is_object()) << r.raw;
        EXPECT_TRUE(r.body["message"].is_string()) << r.raw;
    }
    // All the bodies were sent by the same seller, so one look at the end covers them.
    EXPECT_EQ(states(), "---");
    // Without a token the same valid registration is turned away, as are the status and the
    // stream.
    EXPECT_EQ(svc->post("/api/register-naver", json{{"config", kNaverLinked}}).status, 401);
    EXPECT_EQ(svc->get("/api/status").status, 401);
    EXPECT_EQ(readSync(*svc, "", "?market=naver").status, 401);
}

// Walks one seller through the states in order, so each step depends on the one before it.
TEST_P(Registration, StatusMovesFromAbsentToRegisteredToLinkedToSynchronised) {
    EXPECT_EQ(states(), "---");
    EXPECT_EQ(linkedMarkets(), json::object());
    // The id lacks the prefix: the credentials are kept as registered but are not linked.
    registerMarket("naver", {{"applicationId", "wrong"}, {"applicationSecret", "long-enough"}});
    EXPECT_EQ(states(), "R--");
    registerMarket("naver", kNaverLinked);
    EXPECT_EQ(states(), "L--");
    EXPECT_EQ(syncRun("naver").count("done"), 1);
    EXPECT_EQ(states(), "S--");
    // The same credentials again keep the synchronised standing; other ones need a new run.
    EXPECT_EQ(registerMarket("naver", kNaverLinked).body["result"], true);
    EXPECT_EQ(states(), "S--");
    // These are valid too, yet the state falls from 'S' to 'L', because the data stored so far
    // came with the old credentials.
    registerMarket("naver", {{"applicationId", "ncp_another"}, {"applicationSecret", "long-enough"}});
    EXPECT_EQ(states(), "L--");
    registerMarket("naver", {{"applicationId", "wrong"}, {"applicationSecret", "long-enough"}});
    EXPECT_EQ(states(), "R--");
    EXPECT_EQ(states(other), "---"); // each seller sees only their own
}

// Looks for the secrets in each place they could surface: the log, the status answer, the stream,
// the credentials column, the SQLite files and the permissions of the key file.
TEST_P(Registration, SecretsAreSealedAtRestAndNeverLoggedOrAnswered) {
    // Must be the same text as in kNaverLinked and kZigzagLinked; with other text the searches
    // below would find nothing and prove nothing.
    const std::string naverSecret = "Zq8-secret-Naver-41", zigzagSecret = "Zs9-secret-Zigzag-77";
    ::testing::internal::CaptureStderr();
    // Registration, synchronisation and status all run while stderr is captured, so whatever they
    // log is in the text examined below.
    registerMarket("naver", kNaverLinked);
    registerMarket("zigzag", kZigzagLinked);
    const SyncTranscript run = syncRun("naver");
    const HttpResult status = svc->get("/api/status", token);
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(run.count("done"), 1);
    // Shows that the capture did receive the request log. Otherwise an empty log would pass the
    // searches that follow.
    EXPECT_NE(log.find("/api/register-naver"), std::string::npos) << "the request log line is missing";
    // The ids are looked for as well as the secrets, since neither half of the credentials may
    // leak.
    for (const std::string& secret :
         {naverSecret, zigzagSecret, std::string("ncp_7Hq2WbX9"), std::string("zz_Access8831")}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        EXPECT_EQ(status.raw.find(secret), std::string::npos) << secret;
        for (const std::string& line : run.lines)
            EXPECT_EQ(line.find(secret), std::string::npos) << secret;
    }

    // What storage holds, whichever database it is.
    const std::string stored = svc->service().database().read([](soci::session& s) {
        std::string all;
        soci::rowset<soci::row> rs = (s.prepare << "SELECT market, credentials FROM market_accounts");
        for (const soci::row& r : rs)
            all += r.get<std::string>(0) + ":" + r.get<std::string>(1) + "\n";
        return all;
    });
    // Shows that the query returned the naver row, so the absences checked next mean something.
    EXPECT_NE(stored.find("naver:"), std::string::npos);
    EXPECT_EQ(stored.find(naverSecret), std::string::npos);
    EXPECT_EQ(stored.find(zigzagSecret), std::string::npos);
    EXPECT_EQ(stored.find("ncp_7Hq2WbX9"), std::string::npos);

    const auto keyFile = svc->dataDir() / "data.key";
    struct stat st{};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type; 0600 lets the owner alone read
    // and write the key.
    EXPECT_EQ(st.st_mode & 0777, 0600);

    // Only SQLite keeps its data in local files that the test can open and search byte by byte.
    if (GetParam() == Backend::Sqlite) {
        const std::string url = svc->config().databaseUrl;
        // The path is what follows the first colon of the database address.
        const std::filesystem::path file = url.substr(url.find(':') + 1);
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
            // Takes each file whose name begins with the database's, so the journal files that
            // SQLite puts beside it, such as -wal, are searched too. A secret could sit there
            // before it reaches the main file.
            if (entry.path().filename().string().rfind(file.filename().string(), 0) != 0)
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses round the first iterator keep this from being read as a
            // function declaration.
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(bytes.find(naverSecret), std::string::npos) << entry.path();
            EXPECT_EQ(bytes.find(zigzagSecret), std::string::npos) << entry.path();
        }
    }

    // Sealed credentials survive a restart (the key file is read back the same way).
    svc->restart();
    EXPECT_EQ(states(), "SL-");
    // Zigzag was linked but never run before the restart, so this run has to open its sealed
    // credentials with the key read back from the file.
    EXPECT_EQ(syncRun("zigzag").count("done"), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, Registration, kBackends, backendLabel);

// --- Cafe24 consent -----------------------------------------------------------------------------------

class Cafe24 : public MarketSuite<Backend> {};

// Follows one state through its life: page shown, consent granted, state spent. The order matters,
// since the later refusals are due to the grant.
TEST_P(Cafe24, ConsentPageAllowsOnceAndRedirectsToTheApp) {
    // The capitals are deliberate: the page below has to show the mall id in lower case.
    const std::string state = startCafe24("MyMall01");
    EXPECT_EQ(states(), "--R");

    const HttpResult page = svc->get("/cafe24/consent?state=" + state); // no bearer token in a browser
    ASSERT_EQ(page.status, 200) << page.raw;
    EXPECT_NE(page.raw.find("mymall01"), std::string::npos);
    EXPECT_NE(page.raw.find("허용"), std::string::npos);
    EXPECT_NE(page.raw.find("거부"), std::string::npos);
    // The page must carry the state, or its form could not send it back with the decision.
    EXPECT_NE(page.raw.find(state), std::string::npos);
    // The form posts to the public address from the configuration, not to the loopback address the
    // page was fetched from.
    EXPECT_NE(page.raw.find("action=\"https://zorv.example/cafe24/consent\""), std::string::npos);

    const HttpResult allowed = decide(state, "allow");
    EXPECT_EQ(allowed.status, 302);
    EXPECT_EQ(location(allowed), "myapp://cafe24-success?status=success");
    EXPECT_EQ(states(), "--L");
    EXPECT_EQ(states(other), "---");

    // The same state again is refused, whatever it asks for.
    EXPECT_EQ(svc->get("/cafe24/consent?state=" + state).status, 400);
    // A spent state still gets a redirect, so the user returns to the app, with status=fail.
    // Fetching the page for it gives a 400 instead.
    EXPECT_EQ(location(decide(state, "allow")), "myapp://cafe24-success?status=fail");
    EXPECT_EQ(location(decide(state, "deny")), "myapp://cafe24-success?status=fail");
    // The late "deny" did not undo the link either.
    EXPECT_EQ(states(), "--L");

    EXPECT_EQ(syncRun("cafe24").count("done"), 1);
    EXPECT_EQ(states(), "--S");
}

TEST_P(Cafe24, RefusingRedirectsWithFailAndLinksNothing) {
    const std::string state = startCafe24("refusemall");
    const HttpResult refused = decide(state, "deny");
    EXPECT_EQ(refused.status, 302);
    EXPECT_EQ(location(refused), "myapp://cafe24-success?status=fail");
    // The refusal used the state up, so a change of mind needs a new request.
    EXPECT_EQ(location(decide(state, "allow")), "myapp://cafe24-success?status=fail");
    EXPECT_EQ(states(), "--R");
    // A mall that is registered but not linked can't be synchronised: the stream ends with an
    // error.
    const SyncTranscript run = syncRun("cafe24");
    ASSERT_NE(run.last(), nullptr);
    EXPECT_EQ((*run.last())["status"], "error");
}

TEST_P(Cafe24, ExpiredUnknownSupersededAndForeignStatesAreRefused) {
    std::atomic<std::int64_t> now{1'800'000'000'000};
    // The service reads this variable each time it asks for the time, so adding to it moves the
    // clock without waiting.
    markets().setClock([&now] { return now.load(); });

    const std::string expired = startCafe24("mallone");
    // Ten minutes are 600,000 ms; one more puts the state just past its lifetime.
    now += 10 * 60 * 1000 + 1;
    EXPECT_EQ(svc->get("/cafe24/consent?state=" + expired).status, 400);
    EXPECT_EQ(location(decide(expired, "allow")), "myapp://cafe24-success?status=fail");

    // Asked twice for the same mall: the newer request voids the older one, even though the mall
    // has not changed.
    const std::string superseded = startCafe24("mallone");
    const std::string current = startCafe24("mallone");
    EXPECT_EQ(location(decide(superseded, "allow")), "myapp://cafe24-success?status=fail");

    // An invented state, a valid one with a character added, and an empty one all fail alike. The
    // altered one does not use up the real state it was made from.
    EXPECT_EQ(location(decide("made-up-state", "allow")), "myapp://cafe24-success?status=fail");
    EXPECT_EQ(location(decide(current + "x", "allow")), "myapp://cafe24-success?status=fail");
    EXPECT_EQ(location(decide("", "allow")), "myapp://cafe24-success?status=fail");
    EXPECT_EQ(svc->get("/cafe24/consent").status, 400);
    // None of the refused attempts linked the mall, and the current state has not been answered
    // yet.
    EXPECT_EQ(states(), "--R");

    // A neighbour's state links the neighbour's mall, never this seller's.
    const std::string neighbours = startCafe24("neighbourmall", other);
    // The decision carries no login, so the state alone determines whose mall is linked.
    EXPECT_EQ(location(decide(neighbours, "allow")), "myapp://cafe24-success?status=success");
    EXPECT_EQ(states(other), "--L");
    EXPECT_EQ(states(), "--R");

    // Registering another mall while a page is open voids that page.
    const std::string first = startCafe24("firstmall");
    startCafe24("secondmall");
    EXPECT_EQ(location(decide(first, "allow")), "myapp://cafe24-success?status=fail");
    EXPECT_EQ(states(), "--R");
    // The state that was valid earlier has been voided by the two requests made since.
    EXPECT_EQ(location(decide(current, "allow")), "myapp://cafe24-success?status=fail");
}

// Asking to authorise another mall while Cafe24 works: only a granted consent replaces the
// registration; a refusal, an expired page or one never answered leave the working one as it was.
struct Reauthorisation {
    const char* name;
    // What happens between the second request and the checks. It gets the fixture, the state of
    // the new request and the clock, so a row can answer, let time pass or do nothing.
    std::function<void(MarketTest&, const std::string& state, std::atomic<std::int64_t>& now)> act;
    // True when the new mall should take the old one's place.
    bool granted;
};

// Prints the row's name; the std::function inside it has no readable form.
void PrintTo(const Reauthorisation& r, std::ostream* os) {
    *os << r.name;
}

class Cafe24Reauthorisation : public MarketSuite<std::tuple<Backend, Reauthorisation>> {};

// Four ways of not granting and one of granting. The mistyped request sends "a b" as the mall id,
// whose space is not allowed, and must leave the working registration alone as well.
const Reauthorisation kReauthorisations[] = {
    {"Refused", [](MarketTest& t, const std::string& state, auto&) { t.decide(state, "deny"); }, false},
    {"Expired",
     [](MarketTest& t, const std::string& state, auto& now) {
         // Moves the clock 600,001 ms on, just past the ten minutes, so that the "allow" arrives
         // too late.
         now += 10 * 60 * 1000 + 1;
         t.decide(state, "allow");
     },
     false},
    {"NeverAnswered", [](MarketTest&, const std::string&, auto&) {}, false},
    {"ReplacedByAMistypedRequest",
     [](MarketTest& t, const std::string&, auto&) { t.registerMarket("cafe24", {{"mallId", "a b"}}); },
     false},
    {"Granted", [](MarketTest& t, const std::string& state, auto&) { t.decide(state, "allow"); }, true},
};

TEST_P(Cafe24Reauthorisation, OnlyAGrantedConsentReplacesAWorkingRegistration) {
    const Reauthorisation& c = std::get<1>(GetParam());
    std::atomic<std::int64_t> now{server::isotime::nowMillis()};
    markets().setClock([&now] { return now.load(); });
    // Brings the seller to a working, synchronised mall first; ASSERT is used because the rest
    // means nothing without it.
    ASSERT_EQ(location(decide(startCafe24("oldmall01"), "allow")), "myapp://cafe24-success?status=success");
    ASSERT_EQ(syncRun("cafe24").count("done"), 1);
    ASSERT_EQ(states(), "--S");

    const std::string state = startCafe24("newmall02");
    EXPECT_EQ(states(), "--S") << "asking is not yet changing";
    c.act(*this, state, now);

    // Opens the stored credentials, because the status letters don't tell which mall they belong
    // to.
    EXPECT_EQ(storedMallId(), c.granted ? "newmall02" : "oldmall01");
    // A granted mall starts as linked and needs its own run, while the untouched one keeps its
    // synchronised standing.
    EXPECT_EQ(states(), c.granted ? "--L" : "--S");
    // Whichever mall is registered must still work; a run that completes shows that the stored
    // credentials are usable.
    EXPECT_EQ(syncRun("cafe24").count("done"), 1);
    EXPECT_EQ(states(), "--S");
}

INSTANTIATE_TEST_SUITE_P(Table, Cafe24Reauthorisation,
                         ::testing::Combine(kBackends, ::testing::ValuesIn(kReauthorisations)),
                         caseLabel<Reauthorisation>);

TEST_P(Cafe24, MallIdsAreCheckedWithAKoreanMessage) {
    // Empty, blank, too short with three characters, a space, a hyphen, too long with 18
    // characters, and letters outside ASCII.
    for (const char* mallId : {"", "   ", "abc", "has space", "mall-01", "toolongmallid12345", "몰아이디"}) {
        SCOPED_TRACE(mallId);
        const HttpResult r = registerMarket("cafe24", {{"mallId", mallId}, {"platform", "windows"}});
        ASSERT_EQ(r.status, 200) << r.raw;
        // Cafe24 answers with success and authUrl, where the other two marketplaces answer with
        // result.
        EXPECT_EQ(r.body["success"], false);
        EXPECT_TRUE(r.body["message"].is_string() && !r.body["message"].get<std::string>().empty());
    }
    EXPECT_EQ(states(), "---");
}

INSTANTIATE_TEST_SUITE_P(Backends, Cafe24, kBackends, backendLabel);

// --- synchronisation stream -----------------------------------------------------------------------------

class Sync : public MarketSuite<Backend> {};

// The full path of a good run: the shape of the stream, the data it leaves in each read, what
// another seller sees, and a repeat that must change nothing.
TEST_P(Sync, StreamsEveryStageThenDoneAndFillsTheSellersData) {
    registerMarket("naver", kNaverLinked);
    const SyncTranscript run = syncRun("naver");
    EXPECT_EQ(run.status, 200);
    // Compares the beginning only, as a charset may follow the type.
    EXPECT_EQ(run.contentType.rfind("text/event-stream", 0), 0u) << run.contentType;
    EXPECT_EQ(run.contentEncoding, "") << "a compressed stream holds events back";
    EXPECT_EQ(run.progressTypes(), (std::vector<std::string>{"product", "order", "claim", "sale",
                                                             "settlement", "inquiry", "review", "save"}));
    // The stream may hold events and comment lines and nothing else; a line starting with a colon
    // is a comment in server-sent events and serves as a keep-alive.
    for (const std::string& line : run.lines)
        EXPECT_TRUE(line.rfind("data: ", 0) == 0 || line.rfind(": ", 0) == 0) << line;
    for (const json& e : run.events) {
        ASSERT_TRUE(e.is_object());
        if (e["status"] == "progress")
            EXPECT_FALSE(e.value("message", "").empty());
    }
    ASSERT_NE(run.last(), nullptr);
    // Compares the whole object, so the closing event may carry no further fields.
    EXPECT_EQ(*run.last(), json({{"status", "done"}}));
    EXPECT_EQ(run.count("done"), 1);
    EXPECT_EQ(run.count("error"), 0);
    // Each stage ends with its counts.
    EXPECT_NE(run.events[1]["message"].get<std::string>().find("상품 "), std::string::npos);
    // Each stage sends one event as it starts and one with its counts, so products take indexes 0
    // and 1 and orders 2 and 3.
    EXPECT_NE(run.events[3]["message"].get<std::string>().find("주문 "), std::string::npos);
    EXPECT_EQ(states(), "S--");

    const json products = svc->get("/service/product", token).body["data"];
    ASSERT_GT(products.size(), 10u);
    // Becomes true when some option of some product ends its colour with a size, as in "블랙 / M";
    // not every product needs sizes.
    bool sizedOption = false;
    for (const json& p : products) {
        EXPECT_FALSE(p["naver_no"].is_null());
        // Prices come in whole hundreds: 12,900 leaves 0, 12,950 would leave 50.
        EXPECT_EQ(static_cast<std::int64_t>(p["represent_sale_price"].get<double>()) % 100, 0);
        for (const json& o : p["options"])
            sizedOption =
                sizedOption || o["option_config"].get<std::string>().find(" / M") != std::string::npos;
    }
    EXPECT_TRUE(sizedOption);
    const json orders = svc->get("/service/order", token).body["data"];
    ASSERT_TRUE(orders.contains("naver"));
    EXPECT_GT(orders["naver"].size(), 50u);
    for (const json& order : orders["naver"]) {
        // The sandbox says where each parcel goes.
        EXPECT_FALSE(order["receiver_name"].get<std::string>().empty());
        EXPECT_EQ(order["receiver_phone"].get<std::string>().rfind("010-", 0), 0u) << order["receiver_phone"];
        EXPECT_EQ(order["zip_code"].get<std::string>().size(), 5u) << order["zip_code"];
        EXPECT_FALSE(order["address"].get<std::string>().empty());
    }
    const json finance = svc->get("/service/finance", token).body;
    // Searches the whole answer as text, which checks that the marketplace appears without
    // depending on the layout.
    EXPECT_NE(finance.dump().find("naver"), std::string::npos);
    const json sales = svc->get("/service/sale", token).body;
    EXPECT_NE(sales.dump().find("naver"), std::string::npos);

    // Nothing of it reaches the neighbour.
    EXPECT_TRUE(svc->get("/service/product", other).body["data"].empty());

    // A second run finds nothing new and changes nothing.
    const json before = snapshot(*svc, token);
    const SyncTranscript again = syncRun("naver");
    EXPECT_EQ(again.count("done"), 1);
    // The last event is "done", so the one before it is the save stage's count, here zero new
    // products. The clock fixed in SetUp() keeps the sandbox from bringing newer orders in
    // between.
    EXPECT_NE(again.events[again.events.size() - 2]["message"].get<std::string>().find("새 상품 0개"),
              std::string::npos);
    EXPECT_EQ(snapshot(*svc, token), before);
}

struct ErrorRunCase {
    const char* name;
    // Appended to the path as it stands, so a row can leave the marketplace out altogether.
    const char* query;
    const char* registerMarket; // "" for none
    json config;
    bool progressFirst; // the run gets under way before failing
};

// The rows run in this order for one seller. No row registers zigzag, so it stays unregistered,
// and the last row replaces the rejected naver credentials with ones that link but make the
// sandbox fail during the run.
const ErrorRunCase kErrorRuns[] = {
    {"unknown_market", "?market=coupang", "", {}, false},
    {"ably_has_no_connection", "?market=ably", "", {}, false},
    {"no_market", "", "", {}, false},
    {"not_registered", "?market=zigzag", "", {}, false},
    {"registered_not_linked",
     "?market=naver",
     "naver",
     {{"applicationId", "wrong"}, {"applicationSecret", "long-enough"}},
     false},
    {"connector_failure",
     "?market=naver",
     "naver",
     {{"applicationId", "ncp_fail"}, {"applicationSecret", "long-enough"}},
     true},
};

TEST_P(Sync, SandboxProductsShowTheServicesOwnPictures) {
    ASSERT_EQ(registerMarket("naver", kNaverLinked).body["result"], true);
    ASSERT_EQ(syncRun("naver").count("done"), 1);
    const json products = svc->get("/service/product", token).body["data"];
    ASSERT_FALSE(products.empty());
    for (const json& p : products) {
        const std::string url = p["represent_image_url"];
        // ASSERT, because the next line cuts the address at the length of the public origin.
        ASSERT_EQ(url.rfind("https://zorv.example/pictures/demo/", 0), 0u) << url;
        // Drops the 20 characters of the public origin and fetches the rest from loopback without
        // a token, as an image in a page would be.
        EXPECT_EQ(svc->get(url.substr(std::string("https://zorv.example").size())).status, 200) << url;
    }
}

TEST_P(Sync, FailedRunsEndWithOneErrorEventAndNoData) {
    for (const ErrorRunCase& c : kErrorRuns) {
        SCOPED_TRACE(c.name);
        // Tests the first character: an empty string means that the row registers nothing.
        if (*c.registerMarket)
            registerMarket(c.registerMarket, c.config);
        const SyncTranscript run = readSync(*svc, token, c.query);
        // The stream has been opened by the time a run can fail, so the failure is told in an
        // event and the HTTP status stays 200.
        EXPECT_EQ(run.status, 200);
        ASSERT_NE(run.last(), nullptr);
        EXPECT_EQ((*run.last())["status"], "error");
        EXPECT_FALSE((*run.last()).value("message", "").empty());
        EXPECT_EQ(run.count("error"), 1);
        EXPECT_EQ(run.count("done"), 0);
        // Tells a run refused at the start, with no progress at all, from one that failed on the
        // way.
        EXPECT_EQ(run.count("progress") > 0, c.progressFirst);
    }
    EXPECT_TRUE(svc->get("/service/product", token).body["data"].empty());
    // No row may leave a marketplace marked as synchronised.
    EXPECT_EQ(states().find('S'), std::string::npos);
}

TEST_P(Sync, KeepAlivesFlowWhileAStageRunsAndASecondRunIsRefused) {
    registerMarket("naver", kNaverLinked);
    auto held = std::make_shared<HeldConnector>("naver");
    markets().setConnector("naver", held);
    // A short interval makes the keep-alives arrive within milliseconds instead of holding the
    // test up.
    markets().setKeepAliveInterval(std::chrono::milliseconds(5));

    // Written by the reader thread and read here only after the join.
    SyncTranscript first;
    std::thread reader([&] {
        // Released once the stream has shown that it stays alive during the held stage.
        first = readSync(*svc, token, "?market=naver", [&](const SyncTranscript& t) {
            // Called as the stream is read. The hold ends at the second keep-alive, so the first
            // run's completion itself depends on keep-alives reaching the client.
            if (t.keepAlives == 2)
                held->release();
            return true;
        });
    });
    // Makes sure that the first run has started and is the one under way.
    held->waitEntered();
    const SyncTranscript second = syncRun("naver");
    reader.join();

    ASSERT_NE(second.last(), nullptr);
    EXPECT_EQ((*second.last())["status"], "error");
    EXPECT_NE((*second.last())["message"].get<std::string>().find("진행 중"), std::string::npos);
    // The refusal comes before any stage starts, so the marketplace is not asked twice.
    EXPECT_EQ(second.count("progress"), 0);

    EXPECT_GE(first.keepAlives, 2);
    EXPECT_EQ(first.count("done"), 1);
    EXPECT_EQ(first.progressTypes(), (std::vector<std::string>{"product", "order", "claim", "sale",
                                                               "settlement", "inquiry", "review", "save"}));
    EXPECT_EQ(states(), "S--");

    // Another seller's run of the same marketplace is not held up by this one.
    markets().setConnector("naver", std::make_shared<server::SandboxConnector>("naver"));
    // The neighbour has no credentials yet, and registrations are per seller.
    registerMarket("naver", kNaverLinked, other);
    EXPECT_EQ(syncRun("naver", other).count("done"), 1);
}

// The client breaks off in the orders stage, when the changed catalogue has been fetched but not
// saved. The stored data, the standing and the log are then checked, and a full run follows.
TEST_P(Sync, AClientThatLeavesMidRunLeavesThePreviousDataIntact) {
    registerMarket("naver", kNaverLinked);
    ASSERT_EQ(syncRun("naver").count("done"), 1);
    const json before = snapshot(*svc, token);

    auto held = std::make_shared<HeldConnector>("naver");
    held->extraListing = true; // would add a product if this run were saved
    markets().setConnector("naver", held);
    // While the orders stage is held no progress is sent, so keep-alives are what the service
    // still writes to the closed connection.
    markets().setKeepAliveInterval(std::chrono::milliseconds(5));

    ::testing::internal::CaptureStderr();
    const SyncTranscript cut = readSync(*svc, token, "?market=naver", [](const SyncTranscript& t) {
        // Returning false breaks the connection. With "product" alone the count is 1 and reading
        // goes on; when "order" appears it is 2 and the client leaves.
        return t.progressTypes().size() < 2; // leave as soon as the orders stage begins
    });
    // The run can outlast the client's request. Reading the log and the data before it has ended
    // could miss its effects.
    markets().waitIdle();
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(cut.count("done"), 0);
    // Shows that the hold ended by cancellation, not by a release.
    EXPECT_TRUE(held->cancelledSeen());
    EXPECT_NE(log.find("sync naver"), std::string::npos) << log;
    EXPECT_NE(log.find("stopped"), std::string::npos) << log;
    // The extra listing was fetched before the break, so equality here shows that nothing is saved
    // until the run is complete.
    EXPECT_EQ(snapshot(*svc, token), before);
    EXPECT_EQ(states(), "S--");

    // The marketplace is free again, and a complete run saves the new product.
    held->release();
    // The connector has been released and still adds its extra listing, so this run goes through
    // and brings the product in.
    EXPECT_EQ(syncRun("naver").count("done"), 1);
    EXPECT_NE(svc->get("/service/product", token).raw.find("새로 등록된 상품"), std::string::npos);
}

TEST_P(Sync, CredentialsReplacedDuringARunAreNotMarkedSynchronised) {
    registerMarket("naver", kNaverLinked);
    auto held = std::make_shared<HeldConnector>("naver");
    markets().setConnector("naver", held);
    SyncTranscript run;
    std::thread reader([&] { run = syncRun("naver"); });
    // The run has taken its credentials by now, so the registration that follows falls into the
    // middle of it.
    held->waitEntered();
    EXPECT_EQ(registerMarket("naver", {{"applicationId", "ncp_other"}, {"applicationSecret", "long-enough"}})
                  .body["result"],
              true);
    held->release();
    reader.join();
    // The run itself completes; what it must not do is pass its standing on to credentials it did
    // not use.
    EXPECT_EQ(run.count("done"), 1);
    EXPECT_EQ(states(), "L--"); // the new credentials still need their own run
}

TEST_P(Sync, StoppingTheServiceEndsARunningStreamWithoutSaving) {
    registerMarket("naver", kNaverLinked);
    auto held = std::make_shared<HeldConnector>("naver");
    markets().setConnector("naver", held);
    SyncTranscript run;
    std::thread reader([&] { run = syncRun("naver"); });
    held->waitEntered();
    svc->stop(); // must not wait for the held stage
    reader.join();
    // The stop reached the connector as a cancellation, since nobody released it.
    EXPECT_TRUE(held->cancelledSeen());
    EXPECT_EQ(run.count("done"), 0);
    // The status is read through the service, so it has to be running again. The interrupted run
    // left the marketplace linked but not synchronised.
    svc->restart();
    EXPECT_EQ(states(), "L--");
}

INSTANTIATE_TEST_SUITE_P(Backends, Sync, kBackends, backendLabel);

// --- refresh reads ----------------------------------------------------------------------------------------

namespace {

// Products still come from the sandbox and the orders throw, so a refresh fails after part of its
// work is done.
class FailingOrders : public server::SandboxConnector {
public:
    using SandboxConnector::SandboxConnector;
    std::vector<server::OrderData> fetchOrders(const server::SyncContext&) override {
        throw server::ConnectorError("주문 API 점검 중");
    }
};

// Counts 0 when the answer has no naver entry; reading an absent key of a const json would be
// undefined.
std::size_t naverOrderCount(const HttpResult& r) {
    return r.body["data"].contains("naver") ? r.body["data"]["naver"].size() : 0;
}

} // namespace

class Reload : public MarketSuite<Backend> {};

TEST_P(Reload, RefreshReadsPullOrdersThatArrivedSinceTheLastRun) {
    std::atomic<std::int64_t> now{server::isotime::nowMillis()};
    markets().setClock([&now] { return now.load(); });
    registerMarket("naver", kNaverLinked);
    registerMarket("zigzag", kZigzagLinked); // linked, never synchronised: not pulled
    ASSERT_EQ(syncRun("naver").count("done"), 1);
    const std::size_t before = naverOrderCount(svc->get("/service/order", token));
    // The clock has not moved, so the sandbox has nothing new and the refresh has to return the
    // same number.
    EXPECT_EQ(naverOrderCount(svc->get("/service/order/reload", token)), before); // nothing new yet

    now += 3LL * 24 * 3600 * 1000; // three days of orders arrive on the marketplace
    EXPECT_EQ(naverOrderCount(svc->get("/service/order", token)), before); // a plain read does not pull
    const HttpResult reloaded = svc->get("/service/order/reload", token);
    ASSERT_EQ(reloaded.status, 200) << reloaded.raw;
    EXPECT_GT(naverOrderCount(reloaded), before);
    // The default covers an answer without a zigzag entry, which counts as empty too.
    EXPECT_TRUE(reloaded.body["data"].value("zigzag", json::array()).empty());
    // What the refresh pulled was stored, not just answered: a plain read now finds it.
    EXPECT_EQ(naverOrderCount(svc->get("/service/order", token)), naverOrderCount(reloaded));
    EXPECT_EQ(states(), "SL-");
    // A seller without any marketplace can refresh too and gets an empty list.
    EXPECT_TRUE(svc->get("/service/product/reload", other).body["data"].empty());

    // A marketplace that fails leaves the refresh answering what was stored.
    const json stored = snapshot(*svc, token);
    markets().setConnector("naver", std::make_shared<FailingOrders>("naver"));
    // Another three days give the marketplace something new, so the unchanged data below shows
    // that a failed pull stores nothing.
    now += 3LL * 24 * 3600 * 1000;
    for (const char* path : {"/service/order/reload", "/service/product/reload", "/service/finance/reload"})
        EXPECT_EQ(svc->get(path, token).status, 200) << path;
    EXPECT_EQ(snapshot(*svc, token), stored);
}

// The pull is held in its orders stage while two sellers read their sales. The one whose data is
// being renewed must wait for it, the other must not.
TEST_P(Reload, TheSalesReadWaitsForThatSellersPullUnderWay) {
    std::atomic<std::int64_t> now{server::isotime::nowMillis()};
    markets().setClock([&now] { return now.load(); });
    registerMarket("naver", kNaverLinked);
    ASSERT_EQ(syncRun("naver").count("done"), 1);
    const HttpResult before = svc->get("/service/sale", token);
    ASSERT_EQ(before.status, 200) << before.raw;

    now += 3LL * 24 * 3600 * 1000; // three days of orders arrive on the marketplace
    auto held = std::make_shared<HeldConnector>("naver");
    markets().setConnector("naver", held);
    HttpResult refreshed;
    // The refresh runs in its own thread because its answer comes only when the held pull ends.
    std::thread refresh([&] { refreshed = svc->get("/service/finance/reload", token); });
    // Without this the sales read could start before the pull and be answered at once with the old
    // figures.
    held->waitEntered();

    // Set by the reading threads and checked here while they still run, hence atomic.
    std::atomic<bool> answered{false}, otherAnswered{false};
    HttpResult sales;
    std::thread read([&] {
        sales = svc->get("/service/sale", token);
        answered = true;
    });
    std::thread otherRead([&] {
        EXPECT_EQ(svc->get("/service/sale", other).status, 200);
        otherAnswered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // After 400 ms the seller's read must still be waiting and the neighbour's must be finished.
    // These are EXPECTs, as leaving the test now would destroy threads not yet joined.
    EXPECT_FALSE(answered.load());     // the pull is still fetching
    EXPECT_TRUE(otherAnswered.load()); // another seller's read does not wait
    held->release();
    refresh.join();
    read.join();
    otherRead.join();
    EXPECT_EQ(refreshed.status, 200);
    ASSERT_EQ(sales.status, 200) << sales.raw;
    EXPECT_NE(sales.body, before.body); // the days the pull brought are in
    // A later read gives the same answer, so the one that waited saw the finished state.
    EXPECT_EQ(sales.body, svc->get("/service/sale", token).body);
}

TEST_P(Reload, ARefreshPastItsTimeBudgetIsAnswered503AndItsPullStoresNothing) {
    // The budget is part of the configuration, so the service is built anew. The user, the token
    // and the clock from SetUp() go with the old one and are set again below.
    svc.reset();
    svc.emplace(backend(), [](server::Config& c) {
        // Long enough for a normal answer and short enough for the held fetch to run past it.
        c.routeBudgets["/service/order/reload"] = std::chrono::milliseconds(300);
    });
    token = svc->addUser("seller");
    std::atomic<std::int64_t> now{server::isotime::nowMillis()};
    markets().setClock([&now] { return now.load(); });
    registerMarket("naver", kNaverLinked);
    ASSERT_EQ(syncRun("naver").count("done"), 1);
    now += 3LL * 24 * 3600 * 1000; // three days of orders arrive on the marketplace
    auto held = std::make_shared<HeldConnector>("naver");
    markets().setConnector("naver", held);
    const json stored = snapshot(*svc, token);

    // The held fetch ends only when cancelled: an answer at all means the budget gave it up.
    const HttpResult r = svc->get("/service/order/reload", token);
    EXPECT_EQ(r.status, 503) << r.raw;
    // The exact text shown to the user, which says that the request took too long and should be
    // tried again shortly.
    EXPECT_EQ(r.body.value("message", ""), "요청 처리 시간이 너무 깁니다. 잠시 후 다시 시도해 주세요.");
    EXPECT_EQ(snapshot(*svc, token), stored);

    // The marketplace is free again, and a stream (outside any budget) brings the orders.
    held->release();
    EXPECT_EQ(syncRun("naver").count("done"), 1);
    // The orders of those three days are stored now, so they were there to be had when the refresh
    // was given up.
    EXPECT_NE(snapshot(*svc, token), stored);
}

INSTANTIATE_TEST_SUITE_P(Backends, Reload, kBackends, backendLabel);

// --- lines the seller shipped ---------------------------------------------------------------------------

namespace {

// A marketplace with one paid order whose state it reports as the test sets it.
class OneOrderMarket : public server::SandboxConnector {
public:
    using SandboxConnector::SandboxConnector;
    // One listing with one option, whose text the order line below repeats exactly; that is how
    // the line finds its option.
    std::vector<server::ListingData> fetchCatalogue(const server::SyncContext&) override {
        return {{"L-1", "린넨 셔츠", "", 30000, "2026-03-01T00:00:00.000Z", {{"블랙 / M", "색상 / 사이즈"}}}};
    }
    std::vector<server::OrderData> fetchOrders(const server::SyncContext&) override {
        server::OrderData order{"SP-1", "2026-03-02T01:00:00.000Z", "김하늘", {}, {}};
        // Two pieces at 30,000 make 60,000. The state is read at each call, so the test can change
        // it between runs.
        order.lines.push_back({"SP-1-1", "L-1", "블랙 / M", 2, 60000, status.load() ? "DELIVERED" : "PAYED"});
        order.receiver = {"김하늘", "010-0123-4567", "04524", "서울특별시 중구 세종대로 110", "문 앞"};
        return {order};
    }
    std::vector<server::ClaimData> fetchClaims(const server::SyncContext&) override {
        if (!claimed.load())
            return {};
        // Names the order line. The second field would set the line's own state and is left empty;
        // the third sets the state of its claim.
        return {{"SP-1-1", std::nullopt, "CANCEL_REQUEST"}};
    }
    // The remaining sources are empty, so the sandbox adds nothing of its own to what the test
    // compares.
    std::vector<server::SettlementData> fetchSettlements(const server::SyncContext&) override { return {}; }
    std::vector<server::InquiryData> fetchInquiries(const server::SyncContext&) override { return {}; }
    std::vector<server::ReviewData> fetchReviews(const server::SyncContext&) override { return {}; }

    std::atomic<bool> status{false};  // true: the marketplace reports the parcel delivered
    std::atomic<bool> claimed{false}; // true: the buyer asks to cancel the paid line
};

} // namespace

class Shipped : public MarketSuite<Backend> {
protected:
    // Returns the first naver order, which is the only one this marketplace has, or null when
    // nothing is stored.
    json order() {
        const HttpResult r = svc->get("/service/order", token);
        EXPECT_EQ(r.status, 200) << r.raw;
        return r.body["data"]["naver"].empty() ? json() : r.body["data"]["naver"][0];
    }
};

// The marketplace goes on reporting "PAYED" after the seller has shipped. The test checks that
// this older state does not win, while a claim and a delivery reported later do get through.
TEST_P(Shipped, ALaterSyncThatStillSaysPaidKeepsTheLineShipped) {
    auto market = std::make_shared<OneOrderMarket>("naver");
    markets().setConnector("naver", market);
    registerMarket("naver", kNaverLinked);
    ASSERT_EQ(syncRun("naver").count("done"), 1);
    json o = order();
    EXPECT_EQ(o["receiver_phone"], "010-0123-4567");
    EXPECT_EQ(o["zip_code"], "04524");
    EXPECT_EQ(o["delivery_memo"], "문 앞");
    const json line = o["products"][0];
    ASSERT_EQ(line["product_order_status"], "PAYED");
    // The stock is booked per option, and the service assigns the option's id, so it has to be
    // read from the order.
    const std::int64_t option = line["option_id"];
    // Two pieces are what the line orders, so shipping it uses the stock up.
    ASSERT_EQ(
        svc->post("/service/stock/inventory/add", json{{"optionId", option}, {"quantity", 2}}, token).status,
        200);
    const HttpResult shipped =
        svc->post("/service/order/complete-delivery",
                  json{{"items", {{{"platform", "naver"}, {"productOrderNo", "SP-1-1"}}}}}, token);
    ASSERT_EQ(shipped.status, 200) << shipped.raw;

    // Taken after shipping, so it holds the shipped line and the reduced stock.
    const json before = snapshot(*svc, token);
    ASSERT_EQ(syncRun("naver").count("done"), 1);
    // The refresh pulls by another path than the stream, and it must respect the shipped state as
    // well.
    EXPECT_EQ(svc->get("/service/order/reload", token).status, 200);
    EXPECT_EQ(snapshot(*svc, token), before) << "still shipped, its stock not given back";
    EXPECT_EQ(order()["products"][0]["product_order_status"], "DELIVERING");
    // The whole quantity has been shipped; a line put back to paid would have pieces left to send.
    EXPECT_EQ(order()["products"][0]["remain_quantity"], 0);

    // A cancellation asked for after the parcel left is a claim on the shipped line, not a paid line again.
    market->claimed = true;
    ASSERT_EQ(syncRun("naver").count("done"), 1);
    EXPECT_EQ(order()["products"][0]["product_order_status"], "DELIVERING");
    EXPECT_EQ(order()["products"][0]["claim_status"], "CANCEL_REQUEST");
    // Withdrawn so that the last run tests the delivered state alone.
    market->claimed = false;

    // The marketplace's own later state still moves it on.
    market->status = true;
    ASSERT_EQ(syncRun("naver").count("done"), 1);
    EXPECT_EQ(order()["products"][0]["product_order_status"], "DELIVERED");
}

INSTANTIATE_TEST_SUITE_P(Backends, Shipped, kBackends, backendLabel);

// --- order lines matched by the marketplace's ids, claims on older orders
// -------------------------------------

// A marketplace whose order texts differ from its catalogue's, and whose later runs bring no catalogue and
// report a finished return without the order it belongs to (as a claim-date query does).
class LaterClaimMarket : public server::SandboxConnector {
public:
    using SandboxConnector::SandboxConnector;
    std::vector<server::ListingData> fetchCatalogue(const server::SyncContext&) override {
        // With no catalogue in the later run, its order line can be matched only against the
        // listing that the first run stored.
        if (later)
            return {};
        // The ids V-1 and V-2 are what the order lines refer to; the option texts are what the
        // service is expected to show.
        server::ListingData l{"L-7", "린넨 셔츠", "", 30000, "2026-03-01T00:00:00.000Z", {}, "O-7"};
        l.options = {{"블랙 / M", "색상 / 사이즈", "V-1"}, {"블랙 / L", "색상 / 사이즈", "V-2"}};
        return {l};
    }
    std::vector<server::OrderData> fetchOrders(const server::SyncContext&) override {
        // The later run reports SP-10 and no longer mentions SP-9, so a claim on SP-9 concerns an
        // order known from storage alone.
        server::OrderData order{later ? "SP-10" : "SP-9", "2026-03-02T01:00:00.000Z", "김하늘", {}, {}};
        // The option texts here, "Black, M" and "색상: 블랙(L)", differ on purpose from the
        // catalogue's, so matching by text would fail.
        server::OrderLineData line{
            order.orderNo + "-1", "L-7", later ? "색상: 블랙(L)" : "Black, M", 1, 30000, "PAYED"};
        // The one link to the right option: V-1 is the size M, V-2 the size L.
        line.platformOptionId = later ? "V-2" : "V-1";
        order.lines.push_back(line);
        return {order};
    }
    std::vector<server::ClaimData> fetchClaims(const server::SyncContext&) override {
        if (!later)
            return {};
        // Here the second field is filled, so the line's own state is to become RETURNED, with no
        // open claim.
        return {{"SP-9-1", std::string("RETURNED"), std::nullopt}};
    }
    std::vector<server::SettlementData> fetchSettlements(const server::SyncContext&) override { return {}; }
    std::vector<server::InquiryData> fetchInquiries(const server::SyncContext&) override { return {}; }
    std::vector<server::ReviewData> fetchReviews(const server::SyncContext&) override { return {}; }

    std::atomic<bool> later{false};
};

class MarketIds : public MarketSuite<Backend> {
protected:
    // Searches all naver orders for a line by its number. If there is none it returns null, and
    // the comparison with an expected text fails.
    json line(const std::string& no) {
        const HttpResult r = svc->get("/service/order", token);
        for (const json& o : r.body["data"]["naver"])
            for (const json& l : o["products"])
                if (l["product_order_no"] == no)
                    return l;
        return {};
    }
};

TEST_P(MarketIds, LinesFindTheirOptionByIdAndOlderLinesTakeTheirClaims) {
    auto market = std::make_shared<LaterClaimMarket>("naver");
    markets().setConnector("naver", market);
    registerMarket("naver", kNaverLinked);
    ASSERT_EQ(syncRun("naver").count("done"), 1);
    // Shows the catalogue's wording, not the order's "Black, M", so the line was tied to its
    // option by id.
    EXPECT_EQ(line("SP-9-1")["option_config"], "블랙 / M");

    market->later = true;
    const SyncTranscript t = syncRun("naver");
    ASSERT_EQ(t.count("done"), 1);
    EXPECT_EQ(line("SP-10-1")["option_config"], "블랙 / L") << "a listing stored by the earlier run";
    EXPECT_EQ(line("SP-9-1")["product_order_status"], "RETURNED");
    // A returned line leaves nothing to send, though the order it belongs to was not part of this
    // run.
    EXPECT_EQ(line("SP-9-1")["remain_quantity"], 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, MarketIds, kBackends, backendLabel);

// --- tokens a connector renews during a run
// -------------------------------------------------------------------

// A marketplace whose every run replaces its token (as Cafe24 rotates refresh tokens), and notes the one it
// was given.
class RotatingMarket : public server::SandboxConnector {
public:
    using SandboxConnector::SandboxConnector;
    std::vector<server::ListingData> fetchCatalogue(const server::SyncContext& c) override {
        // The first run finds no token and notes ""; later ones note what the service had stored.
        const auto it = c.credentials.find("refreshToken");
        seen.push_back(it == c.credentials.end() ? "" : it->second);
        auto next = c.credentials;
        // Numbered by the runs so far: the first run saves "r1", the second "r2".
        next["refreshToken"] = "r" + std::to_string(seen.size());
        // Called before the save, so that the credentials change between the start of the run and
        // the moment it hands its new token over.
        if (reregister)
            reregister();
        // Passes on all the credentials with the token changed, since an id or secret left out
        // would be lost with them.
        c.saveCredentials(next);
        return SandboxConnector::fetchCatalogue(c);
    }
    std::vector<std::string> seen;
    // Empty by default, and then the step is passed over.
    std::function<void()> reregister;
};

class RotatedTokens : public MarketSuite<Backend> {};

TEST_P(RotatedTokens, AreStoredSealedAndOutliveARestart) {
    auto market = std::make_shared<RotatingMarket>("naver");
    markets().setConnector("naver", market);
    registerMarket("naver", kNaverLinked);
    ASSERT_EQ(syncRun("naver").count("done"), 1);
    EXPECT_EQ(states(), "S--") << "the run marks the newest credentials synchronised";

    svc->restart();
    // The restarted service has to be given the connector again. The object belongs to the test,
    // so its notes from before the restart are kept.
    markets().setConnector("naver", market);
    ASSERT_EQ(syncRun("naver").count("done"), 1);
    // The second run was given "r1", so the token saved by the first one was stored and could be
    // opened after the restart.
    EXPECT_EQ(market->seen, (std::vector<std::string>{"", "r1"}));
    const std::string sealed = svc->service().database().read([](soci::session& s) {
        std::string text;
        s << "SELECT credentials FROM market_accounts WHERE market = 'naver'", soci::into(text);
        return text;
    });
    // Sealed text has no quotes and does not spell the field out (a bare "r2" may turn up by chance).
    EXPECT_EQ(sealed.find("\"r2\""), std::string::npos) << "sealed, not readable";
    EXPECT_EQ(sealed.find("refreshToken"), std::string::npos) << "sealed, not readable";

    // Keys registered again while a run goes on win over the run's token: the run ends, saving nothing.
    registerMarket("naver", kNaverLinked);
    // The registration carried no refresh token, yet it has the same id and secret, so it counts
    // as the same credentials.
    EXPECT_EQ(states(), "S--") << "the same keys keep their standing";
    // From now on each run is overtaken by a registration with another id and secret before it can
    // save its token.
    market->reregister = [&] {
        registerMarket("naver",
                       {{"applicationId", "ncp_Other77"}, {"applicationSecret", "Zq8-secret-Other"}});
    };
    const SyncTranscript t = syncRun("naver");
    ASSERT_NE(t.last(), nullptr);
    EXPECT_EQ((*t.last())["status"], "error");
    // The state belongs to the newly registered keys, which are linked and have had no run of
    // their own.
    EXPECT_EQ(states(), "L--");
}

INSTANTIATE_TEST_SUITE_P(Backends, RotatedTokens, kBackends, backendLabel);

// --- inquiries and reviews --------------------------------------------------------------------------------

class Feedback : public MarketSuite<Backend> {
protected:
    // The list of a read, checked for its envelope and order (newest first).
    json list(const std::string& path, const std::string& who = {}) {
        const HttpResult r = svc->get(path, who.empty() ? token : who);
        EXPECT_EQ(r.status, 200) << path << " " << r.raw;
        EXPECT_EQ(r.body.value("result", false), true) << path;
        const json data = r.body.value("data", json::array());
        EXPECT_TRUE(data.is_array()) << path;
        // Compares neighbours from the second element on, so lists of none or one pass. Dates in
        // one ISO format sort as text in the order of time, and equal dates are allowed.
        for (std::size_t i = 1; i < data.size(); ++i)
            EXPECT_GE(data[i - 1]["date"].get<std::string>(), data[i]["date"].get<std::string>())
                << path << " at " << i;
        return data;
    }
};

TEST_P(Feedback, SyncStoresThemAndTheReadsAnswerTheirShapesNewestFirst) {
    registerMarket("naver", kNaverLinked);
    const SyncTranscript run = syncRun("naver");
    ASSERT_EQ(run.count("done"), 1);
    for (const json& e : run.events)
        if (e.value("type", "") == "inquiry" || e.value("type", "") == "review")
            EXPECT_FALSE(e.value("message", "").empty());

    const json inquiries = list("/service/inquiry");
    ASSERT_FALSE(inquiries.empty());
    for (const json& q : inquiries) {
        for (const char* key : {"title", "content", "product_name", "customer_name", "date"})
            EXPECT_TRUE(q[key].is_string()) << key << " in " << q.dump();
        EXPECT_TRUE(q["id"].is_number_integer());
        EXPECT_EQ(q["platform"], "naver");
        EXPECT_TRUE(q["is_answered"].is_boolean());
        // The dates are in UTC, which the closing Z marks.
        EXPECT_EQ(q["date"].get<std::string>().back(), 'Z');
        EXPECT_FALSE(q["title"].get<std::string>().empty());
    }
    const json reviews = list("/service/review");
    ASSERT_FALSE(reviews.empty());
    for (const json& r : reviews) {
        for (const char* key : {"reviewer_name", "content", "product_name", "date"})
            EXPECT_TRUE(r[key].is_string()) << key << " in " << r.dump();
        const double rating = r["rating"].get<double>();
        EXPECT_GE(rating, 0);
        EXPECT_LE(rating, 5);
        // Doubling makes halves whole: 4.5 gives 9, equal to its floor, while 4.3 gives 8.6 and
        // fails.
        EXPECT_EQ(rating * 2, std::floor(rating * 2)) << "ratings come in halves";
        EXPECT_TRUE(r["is_answered"].is_boolean());
    }
    // The reload reads answer the same lists; the neighbour sees none of it.
    EXPECT_EQ(list("/service/inquiry/reload"), inquiries);
    // The clock fixed in SetUp() means that the refresh finds no newer entries, so the lists can
    // be compared as wholes.
    EXPECT_EQ(list("/service/review/reload"), reviews);
    for (const char* path :
         {"/service/inquiry", "/service/review", "/service/inquiry/reload", "/service/review/reload"})
        EXPECT_TRUE(list(path, other).empty()) << path;
    // An empty token is turned away by plain and reload reads alike.
    for (const char* path : {"/service/inquiry", "/service/review/reload"})
        EXPECT_EQ(svc->get(path, "").status, 401) << path;
}

// The same questions are pulled again two days later. They must be updated in place: same id,
// title and date, with the answered state changed.
TEST_P(Feedback, ASecondPullUpdatesAnsweredStateWithoutDuplicates) {
    std::atomic<std::int64_t> now{server::isotime::nowMillis()};
    markets().setClock([&now] { return now.load(); });
    registerMarket("naver", kNaverLinked);
    ASSERT_EQ(syncRun("naver").count("done"), 1);
    const json before = list("/service/inquiry");
    const std::size_t reviewsBefore = list("/service/review").size();

    // Adds 48 hours, more than the 30 within which the sandbox answers a question.
    now += 2LL * 24 * 3600 * 1000; // every question of then has been answered since (within 30 hours)
    const json after = list("/service/inquiry/reload");
    // Not equal, because new questions may have arrived in those two days.
    EXPECT_GE(after.size(), before.size());
    EXPECT_GE(list("/service/review").size(), reviewsBefore);
    // emplace() refuses a key it already has, so its flag turns false when two entries share an
    // id.
    std::map<std::int64_t, json> byId;
    for (const json& q : after)
        EXPECT_TRUE(byId.emplace(q["id"].get<std::int64_t>(), q).second) << "duplicate " << q.dump();
    // Goes by the service's own id, so a question deleted and stored again under a new one would
    // fail here.
    for (const json& q : before) {
        const auto it = byId.find(q["id"].get<std::int64_t>());
        // Stops before the iterator is used, as the end iterator must not be dereferenced.
        ASSERT_NE(it, byId.end()) << q.dump();
        EXPECT_EQ(it->second["title"], q["title"]);
        EXPECT_EQ(it->second["date"], q["date"]);
        EXPECT_TRUE(it->second["is_answered"].get<bool>()) << it->second.dump();
    }

    // A synchronisation run over the same period adds nothing either.
    ASSERT_EQ(syncRun("naver").count("done"), 1);
    // The clock has not moved since the refresh, so the two ways of pulling have to arrive at the
    // same number.
    EXPECT_EQ(list("/service/inquiry").size(), after.size());
}

INSTANTIATE_TEST_SUITE_P(Backends, Feedback, kBackends, backendLabel);
