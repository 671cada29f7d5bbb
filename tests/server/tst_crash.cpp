// A service killed with SIGKILL in the middle of a burst of writes comes back with every write it
// acknowledged, and a consistent database.

#include "support/scratch_database.h"
#include "support/temp_dir.h"

#include <store/database.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <soci/soci.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace zorv::test;
using nlohmann::json;

namespace zorv::test {
void PrintTo(Backend b, std::ostream* os) {
    *os << backendName(b);
}
} // namespace zorv::test

namespace {

// zorv-server as a child process that announces its port on stdout.
class Server {
public:
    Server(const std::vector<std::string>& args, const std::string& errors) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<std::string> argv = {ZORV_SERVER_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        char* noEnvironment[] = {nullptr};
        const int rc = posix_spawn(&pid_, ZORV_SERVER_BINARY, &actions, nullptr, cargv.data(), noEnvironment);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0)
            throw std::runtime_error("cannot start " ZORV_SERVER_BINARY);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        std::smatch m;
        if (std::regex_match(line, m, std::regex(R"(listening on http://127\.0\.0\.1:(\d+))")))
            port_ = std::stoi(m[1]);
    }
    ~Server() { kill(); }

    int port() const { return port_; }
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

struct Answer {
    int status = 0;
    json body;
};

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
    return {r->status, json::parse(r->body, nullptr, false)};
}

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
    const std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--db",
                                           db.url(),   "--data-dir",  (dir.path() / "data").string()};

    const std::string errors = (dir.path() / "stderr").string();
    auto readErrors = [&] {
        std::ifstream in(errors);
        std::stringstream text;
        text << in.rdbuf();
        std::string all = text.str();
        return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
    };
    auto server = std::make_unique<Server>(args, errors);
    ASSERT_GT(server->port(), 0) << readErrors();
    int port = server->port();
    ASSERT_EQ(call(port, "POST", "/auth/regist", {{"id", "crash01"}, {"password", "secret12"}}, {}).status,
              200);
    const Answer login = call(port, "POST", "/auth/login", {{"id", "crash01"}, {"password", "secret12"}}, {});
    ASSERT_EQ(login.status, 200);
    const std::string token = login.body["token"];
    ASSERT_EQ(call(port, "POST", "/service/ably/upload-order", json::array({ablyLine("seed")}), token).status,
              200);
    const Answer products = call(port, "GET", "/service/product", {}, token);
    const std::int64_t option = products.body["data"][0]["options"][0]["id"];

    // Four writers, each recording what the service acknowledged; the kill comes once enough writes
    // have been acknowledged, so nothing here depends on timing.
    constexpr int kWriters = 4;
    constexpr int kAcknowledgedBeforeKill = 120;
    std::atomic<int> acknowledged{0};
    std::atomic<bool> down{false};
    std::mutex mutex;
    std::set<std::string> events, lines;
    int stockAdds = 0, stockAttempts = 0;
    std::map<int, int> memoCounter;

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
                a = call(port, "POST", "/service/todo/update",
                         {{"category", "BLOG"}, {"memo", std::to_string(i)}}, token);
            }
            if (a.status == 0) {
                down = true;
                break;
            }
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
            ++acknowledged;
        }
    };
    std::vector<std::thread> writers;
    for (int k = 0; k < kWriters; ++k)
        writers.emplace_back(writer, k);
    while (acknowledged < kAcknowledgedBeforeKill && !down)
        std::this_thread::yield();
    server->kill();
    for (auto& w : writers)
        w.join();
    ASSERT_GE(acknowledged.load(), kAcknowledgedBeforeKill);

    server = std::make_unique<Server>(args, errors);
    ASSERT_GT(server->port(), 0) << readErrors();
    port = server->port();

    const Answer calendar = call(port, "GET", "/service/calendar", {}, token);
    ASSERT_EQ(calendar.status, 200) << calendar.body.dump();
    std::set<std::string> storedEvents;
    for (const json& e : calendar.body["data"])
        storedEvents.insert(e["title"].get<std::string>());
    for (const std::string& e : events)
        EXPECT_TRUE(storedEvents.count(e)) << "acknowledged event " << e << " is gone";

    const Answer orders = call(port, "GET", "/service/order", {}, token);
    std::set<std::string> storedLines;
    for (const json& order : orders.body["data"]["ably"])
        for (const json& line : order["products"])
            storedLines.insert(line["product_order_no"].get<std::string>());
    for (const std::string& l : lines)
        EXPECT_TRUE(storedLines.count(l)) << "acknowledged order line " << l << " is gone";

    std::int64_t inventory = 0;
    const Answer stock = call(port, "GET", "/service/stock", {}, token);
    for (const json& item : stock.body["inventories"])
        if (item["option_id"] == option)
            inventory = item["quantity"];
    EXPECT_GE(inventory, stockAdds) << "acknowledged stock additions are missing";
    EXPECT_LE(inventory, stockAttempts) << "more stock than was ever asked for";

    const json memos = call(port, "GET", "/service/todo", {}, token).body["data"];
    if (memoCounter.count(3)) {
        ASSERT_EQ(memos.size(), 1u);
        EXPECT_GE(std::stoi(memos[0]["memo"].get<std::string>()), memoCounter[3]);
    }

    server->kill();
    if (GetParam() == Backend::Sqlite) {
        auto store = zorv::server::Database::open(db.url());
        std::string verdict;
        store->read([&](soci::session& s) { s << "PRAGMA integrity_check", soci::into(verdict); });
        EXPECT_EQ(verdict, "ok");
        long long orphans = -1;
        store->read([&](soci::session& s) {
            s << "SELECT COUNT(*) FROM order_lines l LEFT JOIN options o ON o.id = l.option_id WHERE o.id IS "
                 "NULL",
                soci::into(orphans);
        });
        EXPECT_EQ(orphans, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Crash, ::testing::Values(Backend::Sqlite, Backend::Postgresql),
                         [](const auto& info) { return std::string(backendName(info.param)); });

} // namespace
