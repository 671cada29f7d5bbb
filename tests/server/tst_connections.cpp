// How the service treats connections and bodies before any route runs: refusals decided from the
// request head, bodies cut at their limit, sign-in hashing shared fairly, and event streams that do
// not hold the workers of ordinary requests.

#include "support/backend_param.h"
#include "support/held_catalogue.h"
#include "support/test_service.h"

#include <http/market_routes.h>
#include <http/sign_in_gate.h>
#include <market/sandbox_connector.h>
#include <service.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace zorv::test;
using nlohmann::json;
namespace server = zorv::server;

namespace {

// Takes the digits after the last colon, which also skips the colon of the scheme: a URL ending in
// ":41234" gives 41234.
int portOf(TestService& svc) {
    const std::string url = svc.service().url();
    return std::stoi(url.substr(url.rfind(':') + 1));
}

// A plain TCP connection to the service, for requests no HTTP client library would send.
class RawConnection {
public:
    // A failed connection is remembered and not thrown. send() then returns false, so the test's
    // own assertion reports it.
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        // Address and port go into the structure in network byte order, hence htonl here and htons
        // above.
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        // Limits each recv to five seconds. Without it, a service that waited for a body that
        // never comes would hang the test instead of failing it.
        timeval tv{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~RawConnection() { ::close(fd_); }

    // True only if the socket took every byte in one call. MSG_NOSIGNAL makes a write to a closed
    // connection return an error; the default SIGPIPE would end the whole test program.
    bool send(const std::string& bytes) {
        return connected_ &&
               ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // One answer: the head, then as much body as its Content-Length says. Empty when none came
    // within five seconds.
    std::string answer() {
        // The buffer lives for one call, so bytes received beyond the first answer are lost on
        // return. Read each answer before sending the next request.
        std::string data;
        char buffer[4096];
        while (true) {
            const auto head = data.find("\r\n\r\n");
            if (head != std::string::npos) {
                const auto at = data.find("Content-Length: ");
                // 16 is the length of "Content-Length: ", so the number starts right after it.
                // Without that header the body counts as empty and the answer ends with the head.
                const std::size_t length = at == std::string::npos ? 0 : std::stoul(data.substr(at + 16));
                // The 4 covers the blank line that ends the head. With the blank line at offset
                // 100 and a length of 20, the answer is complete at 124 bytes.
                if (data.size() >= head + 4 + length) {
                    const std::string one = data.substr(0, head + 4 + length);
                    data.erase(0, one.size());
                    return one;
                }
            }
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // A closed connection, an error and the timeout all end here, and whatever arrived so
            // far is returned, possibly an incomplete answer.
            if (n <= 0)
                return data;
            data.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Returns 0 for an empty or foreign answer, which matches no expected status. The code starts at
// offset 9, just after "HTTP/1.1 ", so "HTTP/1.1 413 ..." gives 413.
int statusOf(const std::string& answer) {
    if (answer.rfind("HTTP/1.1 ", 0) != 0)
        return 0;
    return std::stoi(answer.substr(9, 3));
}

// An answer without a complete head gives a null value and a body that is not JSON gives a
// discarded one. contains() is false for both, so callers need no separate check.
json bodyOf(const std::string& answer) {
    const auto head = answer.find("\r\n\r\n");
    return head == std::string::npos ? json() : json::parse(answer.substr(head + 4), nullptr, false);
}

class ConnectionTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // Skipping inside SetUp also keeps the test body from running, so no test touches the
        // service that was never created.
        if (GetParam() == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
        svc.emplace(GetParam());
        token = svc->addUser("seller");
    }
    // Optional because the service can be built only once the backend parameter is known and the
    // skip check has passed.
    std::optional<TestService> svc;
    std::string token;
};

} // namespace

// --- bodies -----------------------------------------------------------------------------------------

struct HeadCase {
    const char* name;
    // Method and path only; the test appends the HTTP version and the fixed headers.
    const char* requestLine;
    // An empty string leaves the header out, and text other than "valid" is sent as it stands.
    const char* authorization; // "valid" for a real token
    // Text and not a number, so that a row can declare "a lot" or a value too large for 64 bits.
    std::string contentLength;
    int status;
};

// Bytes as decimal text: kib(65) is "66560", and kib(30 * 1024) is 30 MiB, "31457280".
std::string kib(std::size_t n) {
    return std::to_string(n * 1024);
}

// The rows also fix which refusal comes first. Without a valid token a protected route answers 401
// even though the declared size is huge, and only a signed-in user gets 413 for the size. A length
// that is no number is a malformed request, 400, while one that is merely too large to represent
// counts as over the limit, 413.
const HeadCase kHeadCases[] = {
    {"SignInDeclaring30MB", "POST /auth/login", "", kib(30 * 1024), 413},
    {"SignUpDeclaring100KB", "POST /auth/regist", "", kib(100), 413},
    {"SignInDeclaring65KB", "POST /auth/login", "", kib(65), 413},
    {"SignInDeclaringAnImpossibleLength", "POST /auth/login", "", "99999999999999999999999", 413},
    {"SignInDeclaringNoNumber", "POST /auth/login", "", "a lot", 400},
    {"ProtectedWithoutTokenDeclaring30MB", "POST /service/ably/upload-order", "", kib(30 * 1024), 401},
    {"ProtectedWithForgedTokenDeclaring30MB", "POST /service/ably/upload-order", "Bearer forged",
     kib(30 * 1024), 401},
    {"SignedInOverTheRouteLimit", "POST /service/todo/update", "valid", kib(40 * 1024), 413},
    // Beyond what is read and dropped for a signed-in user (twice the upload's 48 MB): a smaller body is
    // drained first, so its answer waits for the body.
    {"SignedInBeyondTheLargestDrain", "POST /service/ably/upload-order", "valid", kib(100 * 1024), 413},
    {"UnknownPathDeclaring100KB", "POST /nowhere", "", kib(100), 413},
    {"ReadDeclaring10MB", "GET /api/me", "valid", kib(10 * 1024), 413},
};

void PrintTo(const HeadCase& c, std::ostream* os) {
    *os << c.name;
}

// Has its own SetUp because its parameter is a pair of backend and row, whereas ConnectionTest
// takes the backend alone.
class HeadRefusal : public ::testing::TestWithParam<std::tuple<Backend, HeadCase>> {
protected:
    void SetUp() override {
        if (std::get<0>(GetParam()) == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
        svc.emplace(std::get<0>(GetParam()));
        token = svc->addUser("seller");
    }
    std::optional<TestService> svc;
    std::string token;
};

TEST_P(HeadRefusal, IsAnsweredWithoutWaitingForTheBody) {
    const HeadCase& c = std::get<1>(GetParam());
    RawConnection connection(portOf(*svc));
    std::string head =
        std::string(c.requestLine) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    // The real token exists only after SetUp, so the table holds the word "valid" and the header
    // is put together here.
    const std::string authorization =
        std::string(c.authorization) == "valid" ? "Bearer " + token : c.authorization;
    if (!authorization.empty())
        head += "Authorization: " + authorization + "\r\n";
    head += "Content-Length: " + c.contentLength + "\r\n\r\n";
    ASSERT_TRUE(connection.send(head));
    // No body follows: the answer can only come from the head.
    const std::string answer = connection.answer();
    EXPECT_EQ(statusOf(answer), c.status) << answer;
    // A refusal made before routing must still carry the JSON message that clients read from
    // ordinary errors.
    EXPECT_TRUE(bodyOf(answer).contains("message")) << answer;
}

// Combine runs every row against every backend. The generated name joins the two, as the row name
// alone would appear once per backend and clash.
INSTANTIATE_TEST_SUITE_P(Table, HeadRefusal, ::testing::Combine(kBackends, ::testing::ValuesIn(kHeadCases)),
                         [](const auto& info) {
                             return std::string(backendName(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

using Bodies = ConnectionTest;

// With Expect: 100-continue the client holds back its 30 MiB until told to go on. The refusal has
// to leave the connection open and must not take the next request's bytes for the body that was
// announced.
TEST_P(Bodies, AClientThatAsksFirstIsRefusedBeforeSendingAndCanGoOn) {
    RawConnection connection(portOf(*svc));
    ASSERT_TRUE(connection.send("POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                                "Content-Length: 31457280\r\n\r\n"));
    const std::string refused = connection.answer();
    EXPECT_EQ(statusOf(refused), 413) << refused;
    // Nothing was sent, so the connection is still good for the next request.
    ASSERT_TRUE(connection.send("GET /api/me HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                                "\r\n\r\n"));
    EXPECT_EQ(statusOf(connection.answer()), 200);
}

// A chunked request declares no total, so the limit can only be enforced by counting while
// reading. Four chunks of 32 KiB make 131072 bytes, well over what sign-in accepts.
TEST_P(Bodies, AChunkedBodyIsCutAtTheRouteLimit) {
    RawConnection connection(portOf(*svc));
    std::string request =
        "POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string chunk(32 * 1024, ' ');
    char size[16];
    // Chunk sizes are written in hexadecimal, so 32768 becomes "8000" followed by the line end.
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    for (int i = 0; i < 4; ++i)
        request += size + chunk + "\r\n";
    request += "0\r\n\r\n";
    // The result is not checked, because the service may refuse and stop reading before the whole
    // request has been taken.
    connection.send(request);
    const std::string answer = connection.answer();
    EXPECT_EQ(statusOf(answer), 413) << answer.substr(0, 200);
}

TEST_P(Bodies, ASlightlyOversizedBodyIsReadAndDroppedAndTheConnectionServesOn) {
    RawConnection connection(portOf(*svc));
    // 20480 filler characters plus the JSON around them make 20509 bytes: over the sign-in limit,
    // yet small enough for the service to read to the end and discard.
    const std::string body = R"({"id":"seller","password":")" + std::string(20 * 1024, 'x') + "\"}";
    ASSERT_TRUE(
        connection.send("POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body));
    const std::string refused = connection.answer();
    EXPECT_EQ(statusOf(refused), 413) << refused;
    // Works only if the refused body was consumed completely. Any filler left in the stream would
    // be read as the start of this request.
    ASSERT_TRUE(connection.send("GET /api/me HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                                "\r\n\r\n"));
    const std::string next = connection.answer();
    EXPECT_EQ(statusOf(next), 200) << next;
    EXPECT_EQ(bodyOf(next)["username"], "seller");
}

INSTANTIATE_TEST_SUITE_P(Backends, Bodies, kBackends, backendLabel);

// --- sign-in ----------------------------------------------------------------------------------------

using SignIn = ConnectionTest;

// Eight threads try wrong passwords for one account without pause while another account signs in
// four times. The excess for the first account must be turned away quickly, not queued in front of
// the other.
TEST_P(SignIn, AFloodOfWrongPasswordsForOneIdIsTurnedAwayWhileOthersSignIn) {
    ASSERT_EQ(svc->regist("victim1", "secret12").status, 200);
    ASSERT_EQ(svc->regist("bystander", "secret34").status, 200);

    std::atomic<bool> stop{false};
    // Guards the counts and the message, which the flooding threads share.
    std::mutex mutex;
    std::map<int, int> flood; // status -> count
    std::string busyMessage;
    std::vector<std::thread> flooders;
    for (int i = 0; i < 8; ++i)
        flooders.emplace_back([&] {
            while (!stop) {
                // The request runs outside the lock; holding the mutex here would send the
                // attempts one at a time and there would be no flood.
                const HttpResult r = svc->login("victim1", "wrong-password");
                std::lock_guard lock(mutex);
                ++flood[r.status];
                if (r.status == 429)
                    busyMessage = r.body.value("message", "");
            }
        });
    std::vector<int> others;
    for (int i = 0; i < 4; ++i)
        others.push_back(svc->login("bystander", "secret34").status);
    // The threads are stopped and joined before anything is checked, since destroying a running
    // std::thread ends the program.
    stop = true;
    for (auto& t : flooders)
        t.join();

    EXPECT_EQ(others, std::vector<int>(4, 200));
    // Reading with [] adds a zero entry if no 429 was seen; the loop below accepts that status, so
    // it stays harmless there.
    EXPECT_GT(flood[429], 0);
    EXPECT_EQ(busyMessage, "잠시 후 다시 시도해주세요.");
    // 400 is the answer to a wrong password and 429 to an attempt turned away. Another status,
    // such as 0 for no answer, would mean that the flood broke something.
    for (const auto& [status, count] : flood)
        EXPECT_TRUE(status == 400 || status == 429) << status << " x" << count;
    // Once the flood is over the account signs in as before.
    EXPECT_EQ(svc->login("victim1", "secret12").status, 200);
}

INSTANTIATE_TEST_SUITE_P(Backends, SignIn, kBackends, backendLabel);

TEST(SignInGate, TurnsAwayTheExcessAndGivesAFreeSlotToTheSourceWithFewestRunning) {
    // The limits in order: two hashes running at once, one per account, and three running or
    // waiting per source address.
    server::SignInGate gate({2, 1, 3});
    auto first = gate.enter("alice", "10.0.0.1");
    auto second = gate.enter("bob", "10.0.0.1");
    ASSERT_TRUE(first && second);
    // A slot limit alone would make this caller wait. The account limit refuses it at once, even
    // from another address.
    EXPECT_FALSE(gate.enter("alice", "10.0.0.9")) << "one hash per account at a time";

    std::mutex mutex;
    std::vector<std::string> granted;
    // A turn occupies its slot for as long as the object exists, so the threads hand theirs over
    // to these variables and the test decides when each slot is freed.
    std::optional<server::SignInGate::Turn> sameSourceTurn, otherSourceTurn;
    auto wait = [&](const char* account, const char* source, std::optional<server::SignInGate::Turn>& keep) {
        // The two pointers are captured by value, since the parameters of the outer lambda are
        // gone by the time the thread runs.
        return std::thread([&, account, source] {
            // Blocks until a slot is free, so it has to come before the lock; the mutex would
            // otherwise be held for the entire wait.
            auto turn = gate.enter(account, source);
            std::lock_guard lock(mutex);
            granted.push_back(account);
            if (turn)
                keep.emplace(std::move(*turn));
        });
    };
    // Both slots are taken: these two wait, the one from the busy source first.
    std::thread sameSource = wait("carol", "10.0.0.1", sameSourceTurn);
    // Gives carol time to queue before dave. Arrival order would then favour carol, so dave going
    // first can only come from the fairness rule.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread otherSource = wait("dave", "10.0.0.2", otherSourceTurn);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(gate.enter("erin", "10.0.0.1")) << "the source has three in progress or waiting";
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(granted.empty());
    }

    // Polls for up to five seconds (500 times 10 ms) and returns a copy made under the lock. On a
    // timeout it returns the shorter list, and the comparison fails with the names that did get
    // in.
    auto grantedSoFar = [&](std::size_t n) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex);
                if (granted.size() >= n)
                    return granted;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard lock(mutex);
        return granted;
    };
    first.reset(); // 10.0.0.1 still runs one, 10.0.0.2 none: dave goes first
    EXPECT_EQ(grantedSoFar(1), std::vector<std::string>{"dave"});
    // dave now holds one slot and bob the other, so carol gets in only when bob's turn ends.
    second.reset();
    // After both joins nothing else writes to the list, so it can be read below without the mutex.
    sameSource.join();
    otherSource.join();
    EXPECT_EQ(granted, (std::vector<std::string>{"dave", "carol"}));
    sameSourceTurn.reset();
    otherSourceTurn.reset();
    EXPECT_TRUE(gate.enter("alice", "10.0.0.1")) << "a finished account may sign in again";
}

// --- event streams ----------------------------------------------------------------------------------

class Streams : public ::testing::TestWithParam<Backend> {};

TEST_P(Streams, DoNotHoldTheWorkersOfOrdinaryRequests) {
    if (GetParam() == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
        GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
    // One worker only: were the stream counted against the pool, nothing else could be answered.
    TestService svc(GetParam(), [](server::Config& c) { c.threads = 1; });
    const std::string token = svc.addUser("seller");
    ASSERT_EQ(
        svc.post("/api/register-naver",
                 json{{"config",
                       {{"applicationId", "ncp_7Hq2WbX9"}, {"applicationSecret", "Zq8-secret-Naver-41"}}}},
                 token)
            .status,
        200);
    // Shared ownership lets the test keep a handle for waiting and releasing while the service
    // uses the same object as its connector.
    auto held = std::make_shared<HeldCatalogue>("naver");
    svc.service().markets().setConnector("naver", held);

    std::string last;
    std::thread stream([&] {
        httplib::Client client(svc.service().url());
        // The stream may stay silent while it is held, so the read timeout is longer than the
        // checks below need.
        client.set_read_timeout(60, 0);
        std::string all;
        client.Get("/api/sync?market=naver", {{"Authorization", "Bearer " + token}},
                   [&](const char* d, std::size_t n) {
                       all.append(d, n);
                       return true;
                   });
        last = all;
    });
    // Without this wait the requests below could finish before the sync began, and the test would
    // pass without a stream being open.
    held->waitEntered();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(svc.get("/api/me", token).status, 200);
    // Has to precede the join: the stream ends only after the connector lets go, and the thread
    // ends only with the stream.
    held->release();
    stream.join();
    EXPECT_NE(last.find("\"status\":\"done\""), std::string::npos) << last;
    EXPECT_EQ(svc.get("/api/me", token).status, 200);
}

INSTANTIATE_TEST_SUITE_P(Backends, Streams, kBackends, backendLabel);
