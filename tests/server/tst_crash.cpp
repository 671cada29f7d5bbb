// A service killed with SIGKILL in the middle of a burst of writes comes back with every write it
// acknowledged, and a consistent database.

#include "support/backend_param.h"
#include "support/server_child.h"
#include "support/temp_dir.h"

#include <store/database.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <soci/soci.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

using namespace zorv::test;
using nlohmann::json;

namespace {

// The port the child announces once it listens, or 0 when it did not come up.
int announcedPort(ServerChild& server) {
    // A child that ends without printing a line gives no value, which becomes 0 so that callers
    // need only one check.
    const auto line = server.readLine();
    return line ? portFromListeningLine(*line) : 0;
}

// Status 0 means that no response arrived; the writers take it as the sign that the service is
// gone.
struct Answer {
    int status = 0;
    json body;
};

// Opens a new client for each request, so threads share no connection and the same helper serves
// the restarted process on its new port. The body is ignored for GET.
Answer call(int port, const std::string& method, const std::string& path, const json& body,
            const std::string& token) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    const auto r = method == "GET" ? client.Get(path.c_str(), headers)
                                   : client.Post(path.c_str(), headers, body.dump(), "application/json");
    if (!r)
        return {};
    // A body that is not JSON becomes a discarded value instead of an exception, which would end
    // the program if thrown in a writer thread.
    return {r->status, json::parse(r->body, nullptr, false)};
}

// One order row as the upload route takes it. Line "L2-7" gets order "O-L2-7", so each line is an
// order of its own, while product and option stay the same for all of them.
json ablyLine(const std::string& lineNo) {
    return {{"결제일", "2026-03-02 14:05:09"},
            {"상품주문번호", lineNo},
            {"주문번호", "O-" + lineNo},
            {"상품번호", 5001},
            {"상품명", "크롭 가디건"},
            {"판매가", 32000},
            {"옵션 정보", "블랙/FREE"},
            {"수량", 1},
            {"결제액", 32000},
            {"주문자명", "박주문"},
            {"수취인명", "이수령"},
            {"주문상태", "결제 완료"}};
}

class Crash : public ::testing::TestWithParam<Backend> {};

TEST_P(Crash, EveryAcknowledgedWriteSurvivesASigkill) {
    if (GetParam() == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
        GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
    TempDir dir;
    ScratchDatabase db(GetParam(), dir.path());
    // Used for both starts, so the second process opens the same database and data directory. Port
    // 0 means that its port may differ from the first.
    const std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--db",
                                           db.url(),   "--data-dir",  (dir.path() / "data").string()};

    const std::string errors = (dir.path() / "stderr").string();
    // Returns at most the last 4000 bytes of stderr, the part nearest to a failed start, to keep
    // failure messages readable.
    auto readErrors = [&] {
        std::ifstream in(errors);
        std::stringstream text;
        text << in.rdbuf();
        std::string all = text.str();
        return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
    };
    auto server = std::make_unique<ServerChild>(args, errors);
    int port = announcedPort(*server);
    ASSERT_GT(port, 0) << readErrors();
    ASSERT_EQ(call(port, "POST", "/auth/regist", {{"id", "crash01"}, {"password", "secret12"}}, {}).status,
              200);
    const Answer login = call(port, "POST", "/auth/login", {{"id", "crash01"}, {"password", "secret12"}}, {});
    ASSERT_EQ(login.status, 200);
    // Used again after the restart, so the test also depends on tokens from the first process
    // being accepted by the second.
    const std::string token = login.body["token"];
    // Creates the product whose option the stock writer needs; its id is read from the product
    // list below.
    ASSERT_EQ(call(port, "POST", "/service/ably/upload-order", json::array({ablyLine("seed")}), token).status,
              200);
    const Answer products = call(port, "GET", "/service/product", {}, token);
    const std::int64_t option = products.body["data"][0]["options"][0]["id"];

    // Four writers, each recording what the service acknowledged; the kill comes once enough writes
    // have been acknowledged, so nothing here depends on timing.
    constexpr int kWriters = 4;
    constexpr int kAcknowledgedBeforeKill = 120;
    std::atomic<int> acknowledged{0};
    // Set by the first writer whose request gets no response; it stops the others and ends the
    // main thread's wait.
    std::atomic<bool> down{false};
    std::mutex mutex;
    std::set<std::string> events, lines;
    // The two counts enclose the stock that may be found later: at least every acknowledged
    // addition, at most every addition sent.
    int stockAdds = 0, stockAttempts = 0;
    std::map<int, int> memoCounter;

    // Each thread runs one kind of write until the service is gone and records a write only after
    // its 200 arrived. A tag such as "0-17" is unique across threads and rounds, so each record
    // can be looked up by name later.
    auto writer = [&](int kind) {
        for (int i = 0; !down; ++i) {
            const std::string tag = std::to_string(kind) + "-" + std::to_string(i);
            Answer a;
            switch (kind) {
            case 0:
                a = call(port, "POST", "/service/calendar/upsert",
                         {{"id", nullptr},
                          {"title", "e" + tag},
                          {"description", ""},
                          {"start_date", "2026-03-01T00:00:00.000Z"},
                          {"end_date", "2026-03-01T00:00:00.000Z"},
                          {"color", "blue"}},
                         token);
                break;
            case 1: {
                // Counted before sending, because an addition can be stored although its answer is
                // lost in the kill. The braces release the lock before the request starts.
                std::lock_guard lock(mutex);
                ++stockAttempts;
            }
                a = call(port, "POST", "/service/stock/inventory/add",
                         {{"optionId", option}, {"quantity", 1}}, token);
                break;
            case 2:
                a = call(port, "POST", "/service/ably/upload-order", json::array({ablyLine("L" + tag)}),
                         token);
                break;
            default:
                // Writes to the same category each round with the round number as text, so the
                // stored memo shows how far this writer got.
                a = call(port, "POST", "/service/todo/update",
                         {{"category", "BLOG"}, {"memo", std::to_string(i)}}, token);
            }
            if (a.status == 0) {
                down = true;
                break;
            }
            // A fatal assertion inside the lambda leaves only this writer; the others go on.
            ASSERT_EQ(a.status, 200) << a.body.dump();
            std::lock_guard lock(mutex);
            if (kind == 0)
                events.insert("e" + tag);
            else if (kind == 1)
                ++stockAdds;
            else if (kind == 2)
                lines.insert("L" + tag);
            else
                memoCounter[kind] = i;
            // Raised after the record is made and under the same lock, so the count never runs
            // ahead of what was recorded.
            ++acknowledged;
        }
    };
    std::vector<std::thread> writers;
    for (int k = 0; k < kWriters; ++k)
        writers.emplace_back(writer, k);
    // Also ends when a writer finds the service gone, so an early crash fails the check below and
    // does not loop forever.
    while (acknowledged < kAcknowledgedBeforeKill && !down)
        std::this_thread::yield();
    // The writers are still sending at this point, so the kill can land in the middle of a
    // transaction. It must come before the join, because they stop only when a request fails.
    server->kill();
    for (auto& w : writers)
        w.join();
    ASSERT_GE(acknowledged.load(), kAcknowledgedBeforeKill);

    // Starts on the files exactly as the kill left them, so any recovery happens during this
    // start.
    server = std::make_unique<ServerChild>(args, errors);
    port = announcedPort(*server);
    ASSERT_GT(port, 0) << readErrors();

    const Answer calendar = call(port, "GET", "/service/calendar", {}, token);
    ASSERT_EQ(calendar.status, 200) << calendar.body.dump();
    std::set<std::string> storedEvents;
    for (const json& e : calendar.body["data"])
        storedEvents.insert(e["title"].get<std::string>());
    // Checked in one direction only: the database may hold an extra event whose answer was lost,
    // but none that was acknowledged may be absent.
    for (const std::string& e : events)
        EXPECT_TRUE(storedEvents.count(e)) << "acknowledged event " << e << " is gone";

    const Answer orders = call(port, "GET", "/service/order", {}, token);
    std::set<std::string> storedLines;
    for (const json& order : orders.body["data"]["ably"])
        for (const json& line : order["products"])
            storedLines.insert(line["product_order_no"].get<std::string>());
    for (const std::string& l : lines)
        EXPECT_TRUE(storedLines.count(l)) << "acknowledged order line " << l << " is gone";

    // Stays 0 if the option is not listed, which then fails the lower bound. With 30 acknowledged
    // additions and 31 sent, both 30 and 31 are correct.
    std::int64_t inventory = 0;
    const Answer stock = call(port, "GET", "/service/stock", {}, token);
    for (const json& item : stock.body["inventories"])
        if (item["option_id"] == option)
            inventory = item["quantity"];
    EXPECT_GE(inventory, stockAdds) << "acknowledged stock additions are missing";
    EXPECT_LE(inventory, stockAttempts) << "more stock than was ever asked for";

    const json memos = call(port, "GET", "/service/todo", {}, token).body["data"];
    // The kill may come before this writer had a single answer, and then there is nothing to
    // compare.
    if (memoCounter.count(3)) {
        ASSERT_EQ(memos.size(), 1u);
        // The stored number may be higher than the last acknowledged one, because the following
        // update can be saved without its answer arriving.
        EXPECT_GE(std::stoi(memos[0]["memo"].get<std::string>()), memoCounter[3]);
    }

    // Ends the second process before the test opens the database itself, so no other process is
    // writing during the checks.
    server->kill();
    if (GetParam() == Backend::Sqlite) {
        auto store = zorv::server::Database::open(db.url());
        std::string verdict;
        store->read([&](soci::session& s) { s << "PRAGMA integrity_check", soci::into(verdict); });
        EXPECT_EQ(verdict, "ok");
        // Starts at -1 so that a query that delivered nothing cannot pass for zero orphans.
        long long orphans = -1;
        store->read([&](soci::session& s) {
            // The left join keeps order lines without a matching option and gives them a NULL
            // o.id, so the count is the number of lines pointing at no stored option.
            s << "SELECT COUNT(*) FROM order_lines l LEFT JOIN options o ON o.id = l.option_id WHERE o.id IS "
                 "NULL",
                soci::into(orphans);
        });
        EXPECT_EQ(orphans, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Crash, kBackends, backendLabel);

} // namespace
