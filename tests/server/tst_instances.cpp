// Several service instances on one database, as a shared deployment runs them: what one instance does,
// the others must respect and see; a claim left by an instance that died does not block for ever.

#include "support/backend_param.h"
#include "support/held_catalogue.h"
#include "support/scratch_database.h"
#include "support/test_service.h"

#include <http/market_routes.h>
#include <market/sandbox_connector.h>
#include <service.h>
#include <store/database.h>

#include <gtest/gtest.h>
#include <soci/soci.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace zorv::test;
using nlohmann::json;
namespace server = zorv::server;

namespace {

// An id with the ncp_ prefix and a long secret; the tests below expect a registration with these
// to be answered with result true.
const json kNaverLinked = {{"applicationId", "ncp_7Hq2WbX9"}, {"applicationSecret", "Zq8-secret-Naver-41"}};

// The events of one synchronisation stream.
std::vector<json> syncEvents(TestService& svc, const std::string& token, const std::string& market) {
    httplib::Client client(svc.service().url());
    // One connection serves one stream, so it isn't kept for a further request.
    client.set_keep_alive(false);
    // A held run can be silent while the test works with the other instance; two minutes leave
    // room for that.
    client.set_read_timeout(120, 0);
    std::vector<json> events;
    std::string pending;
    client.Get(("/api/sync?market=" + market).c_str(), {{"Authorization", "Bearer " + token}},
               [&](const char* data, std::size_t size) {
                   // Chunks end anywhere, so text is gathered until a line is complete: 'data:
                   // {"sta' followed by 'tus":"done"}' and a newline gives one event, after the
                   // second chunk.
                   pending.append(data, size);
                   std::size_t eol;
                   while ((eol = pending.find('\n')) != std::string::npos) {
                       const std::string line = pending.substr(0, eol);
                       pending.erase(0, eol + 1);
                       // Tests for the prefix at position 0, then drops its six characters. Blank
                       // separators and comment lines are passed over. Parsing with exceptions off
                       // turns bad JSON into a discarded value instead of throwing inside the
                       // client's callback.
                       if (line.rfind("data: ", 0) == 0)
                           events.push_back(json::parse(line.substr(6), nullptr, false));
                   }
                   return true;
               });
    // The result of Get is not kept, so a request that fails to connect shows as an empty list.
    return events;
}

// Gives "" for an empty list or an event without a status. The last event must be a JSON object,
// as value() throws on other kinds.
std::string lastStatus(const std::vector<json>& events) {
    return events.empty() ? "" : events.back().value("status", "");
}

class TwoInstances : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves both optionals empty, and GoogleTest then does not run the test
        // body.
        if (!ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
        first.emplace(Backend::Postgresql);
        // The second shares the first's database and secrets, as instances behind one proxy do.
        second.emplace(Backend::Postgresql, [this](server::Config& c) {
            // Reads the first instance's settings, so first has to be built before second. The
            // shared token key makes a login count in both; the shared data key lets each open
            // credentials the other sealed.
            c.databaseUrl = first->config().databaseUrl;
            c.jwtSecretFile = first->dataDir() / "jwt.key";
            c.dataKeyFile = first->dataDir() / "data.key";
        });
        token = first->addUser("seller");
    }

    // Members are destroyed in reverse order: second goes before first, whose database and key
    // files it uses.
    std::optional<TestService> first;
    std::optional<TestService> second;
    std::string token;
};

} // namespace

TEST_F(TwoInstances, ASynchronisationRunsInOneInstanceOnlyAndItsDataShowsInTheOther) {
    ASSERT_EQ(second->get("/api/me", token).status, 200) << "a token from one instance works in the other";
    ASSERT_EQ(first->post("/api/register-naver", json{{"config", kNaverLinked}}, token).body["result"], true);
    // The other instance's large answer, rendered and cached before the run.
    const HttpResult before = second->get("/service/product", token);
    ASSERT_EQ(before.status, 200);
    ASSERT_TRUE(before.body["data"].empty()) << before.raw;

    // Set in the first instance alone. The second keeps its own connector, so its refusal has to
    // come from the state both share.
    auto held = std::make_shared<HeldCatalogue>("naver");
    first->service().markets().setConnector("naver", held);
    std::vector<json> running;
    std::thread runner([&] { running = syncEvents(*first, token, "naver"); });
    // From here the first run is inside its marketplace call. Without this wait the second
    // instance might start first and win.
    held->waitEntered();

    // The same user and marketplace through the other instance: refused while the first runs.
    const std::vector<json> refused = syncEvents(*second, token, "naver");
    // Released and joined before the assertions: a failed ASSERT returns from the test, and
    // destroying a thread not yet joined ends the whole process.
    held->release();
    runner.join();
    // A single event means the refusal came before any progress was reported.
    ASSERT_EQ(refused.size(), 1u) << json(refused);
    EXPECT_EQ(lastStatus(refused), "error");
    EXPECT_NE(refused.back().value("message", "").find("이미 진행 중"), std::string::npos) << refused.back();
    EXPECT_EQ(lastStatus(running), "done");

    // Written through the first instance, seen at once in the second's answer.
    const HttpResult after = second->get("/service/product", token);
    ASSERT_EQ(after.status, 200);
    EXPECT_FALSE(after.body["data"].empty());
    // Compares the raw text, so both instances must render the same bytes, not merely equal data.
    EXPECT_EQ(after.raw, first->get("/service/product", token).raw);

    // The claim is gone with the run: the second instance may now synchronise.
    EXPECT_EQ(lastStatus(syncEvents(*second, token, "naver")), "done");
}

TEST_F(TwoInstances, SimultaneousStartsInBothInstancesRunExactlyOnce) {
    ASSERT_EQ(first->post("/api/register-naver", json{{"config", kNaverLinked}}, token).body["result"], true);
    // Each round is a new race with new connectors, as those of the round before have been
    // released.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Both instances' marketplaces hold their runs open, so the two can only overlap or be refused.
        auto heldFirst = std::make_shared<HeldCatalogue>("naver");
        auto heldSecond = std::make_shared<HeldCatalogue>("naver");
        first->service().markets().setConnector("naver", heldFirst);
        second->service().markets().setConnector("naver", heldSecond);
        std::vector<json> a, b;
        std::atomic<int> finished{0};
        std::thread ta([&] {
            a = syncEvents(*first, token, "naver");
            ++finished;
        });
        std::thread tb([&] {
            b = syncEvents(*second, token, "naver");
            ++finished;
        });
        // One run is held; the other has been answered.
        for (int i = 0; i < 1000 && finished == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The wait lasts at most 1000 turns of 5 ms, about five seconds. A count of 0 would mean
        // that both runs were let in and are held, 2 that neither was held.
        EXPECT_EQ(finished, 1);
        // The test does not know which instance won, so it opens both; otherwise the winner's join
        // would never return.
        heldFirst->release();
        heldSecond->release();
        ta.join();
        tb.join();
        // Adds two booleans: 0 means no run completed, 2 means both did.
        EXPECT_EQ((lastStatus(a) == "done") + (lastStatus(b) == "done"), 1) << json(a) << json(b);
        const auto& refused = lastStatus(a) == "done" ? b : a;
        ASSERT_FALSE(refused.empty());
        EXPECT_NE(refused.back().value("message", "").find("이미 진행 중"), std::string::npos)
            << refused.back();
    }
}

// --- claims left behind ------------------------------------------------------------------------------

namespace {

// A row to put into sync_claims before the run, with the outcome expected of the run.
struct LeftClaim {
    const char* name;
    const char* instance;
    // Offset from the present; a negative value gives a claim that has already lapsed.
    std::int64_t expiresInMs;
    bool adopt; // this service takes the instance name, as when that instance starts again
    bool runs;
};

// GoogleTest finds this by overload and prints the row's name instead of its bytes.
void PrintTo(const LeftClaim& c, std::ostream* os) {
    *os << c.name;
}

// The first and last rows both have a minute left, so the last one shows that taking the instance
// name, not the passing of time, frees the marketplace.
const LeftClaim kLeftClaims[] = {
    {"HeldByALiveInstance", "other:8080", 60'000, false, false},
    {"LapsedWithItsDeadInstance", "other:8080", -1, false, true},
    {"DroppedWhenItsInstanceStartsAgain", "this:8080", 60'000, true, true},
};

class LeftBehind : public ::testing::TestWithParam<std::tuple<Backend, LeftClaim>> {};

} // namespace

TEST_P(LeftBehind, AClaimInTheDatabaseDecidesWhetherARunStarts) {
    const auto& [backend, c] = GetParam();
    if (backend == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
        GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
    TestService svc(backend);
    const std::string token = svc.addUser("seller");
    ASSERT_EQ(svc.post("/api/register-naver", json{{"config", kNaverLinked}}, token).body["result"], true);
    const std::int64_t user = svc.userId("seller");
    // Milliseconds since the Unix epoch, from the wall clock. With an offset of -1 the claim ends
    // one millisecond before this instant.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const std::string instance = c.instance;
    const std::string owner = instance + "-1";
    const std::int64_t expiresAt = now + c.expiresInMs;
    // soci::use binds by reference, so the values are named locals that live until the statement
    // has run.
    svc.service().database().write([&](soci::session& s) {
        s << "INSERT INTO sync_claims (user_id, market, instance, owner, expires_at) VALUES (:u, 'naver', "
             ":i, :o, :e)",
            soci::use(user), soci::use(instance), soci::use(owner), soci::use(expiresAt);
    });
    // Comes after the insert, so that the claim is already there when the service takes the name,
    // as after a real restart.
    if (c.adopt)
        svc.service().markets().setInstance(c.instance);

    const std::vector<json> events = syncEvents(svc, token, "naver");
    EXPECT_EQ(lastStatus(events), c.runs ? "done" : "error");
    if (!c.runs)
        EXPECT_NE(events.back().value("message", "").find("이미 진행 중"), std::string::npos);
}

// Runs each claim on each back end. The generated names hold letters, digits and underscores, as
// GoogleTest requires, and differ between rows.
INSTANTIATE_TEST_SUITE_P(Table, LeftBehind, ::testing::Combine(kBackends, ::testing::ValuesIn(kLeftClaims)),
                         [](const auto& info) {
                             return std::string(backendName(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });
