// Request bodies: what a parse costs per KB as bodies grow from 1 KB to 48 MB of `{}`, in process, and
// how long hostile and real bodies take to be answered by a running service.
//   bench_bodies [--server BIN] [--before BIN [--before-timeout SECONDS]] [--old-max BYTES] [--rounds N]
// In process: parseBody on `{"x":[{},…]}` (built whole, as a body route does), on the same document
// where the Ably upload wants a list (read, nothing kept) and on `[{},…]` with the upload's 20,000-item
// limit; "old" is the library's filtering parser with a depth limit, as bodies were parsed before, up
// to --old-max bytes (default 64 KB: it grows with the square of the items).
// Over HTTP (each of --server, default the built one, and --before, a binary to compare with, started on
// a scratch data directory): the 498 KB body of `{}` and its variants to
// /service/order/complete-delivery, a real 20,000-row Ably upload, and 48 MB of `{}` to the upload
// (not sent to --before, whose answers are each waited for at most --before-timeout, default 600 s).

#include "guarded_main.h"
#include <http/json_body.h>
#include <http/order_routes.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace zorv::server;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// This thread's processor time: what a parse costs a core, whatever else the machine runs.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A process's processor time (user and system), from /proc.
double processCpuMs(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return 0;
    char buffer[1024] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    // Fields after the command name, which ends with the last ')': state is field 3, utime 14, stime 15.
    const char* p = std::strrchr(buffer, ')');
    if (!p || static_cast<std::size_t>(p - buffer) >= n)
        return 0;
    unsigned long long utime = 0, stime = 0;
    std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime);
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// `{}` repeated to fill about `bytes`, inside `open` … `close`.
std::string flat(std::size_t bytes, const std::string& open, const std::string& close) {
    std::string s = open;
    s.reserve(bytes + 8);
    while (s.size() + 3 + close.size() <= bytes)
        s += s.size() == open.size() ? "{}" : ",{}";
    return s + close;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median processor milliseconds of `rounds` runs of f (at most three for bodies over 4 MB).
double timed(int rounds, std::size_t bytes, const std::function<void()>& f) {
    std::vector<double> ms;
    for (int r = 0; r < (bytes > 4 * 1024 * 1024 ? std::min(rounds, 3) : rounds); ++r) {
        const double start = threadCpuMs();
        f();
        ms.push_back(threadCpuMs() - start);
    }
    return median(ms);
}

void parseTable(std::size_t oldMax, int rounds) {
    const BodyShape object;
    const BodyShape& upload = ablyUploadShape();
    const json::parser_callback_t limitDepth = [](int depth, json::parse_event_t, json&) {
        if (depth > 64)
            throw std::runtime_error("too deep");
        return true;
    };

    std::printf("parse of `{}` bodies, freeing included: processor milliseconds (microseconds per KB)\n");
    std::printf("%9s | %24s | %24s | %24s | %24s\n", "body", "object, kept whole", "object where a list is",
                "list over 20000 items", "old: object, kept whole");
    for (std::size_t kb : {1, 4, 16, 64, 256, 498, 1024, 4096, 16384, 49152}) {
        const std::size_t bytes = kb * 1024 - 64;
        const std::string asObject = flat(bytes, "{\"x\":[", "]}");
        const std::string asList = flat(bytes, "[", "]");
        auto cell = [&](double ms) {
            char out[64];
            std::snprintf(out, sizeof out, "%10.2f (%8.3f)", ms, ms * 1000.0 / static_cast<double>(kb));
            return std::string(out);
        };
        const double whole = timed(rounds, bytes, [&] { (void)parseBody(asObject, object); });
        const double other = timed(rounds, bytes, [&] {
            try {
                parseBody(asObject, upload);
            } catch (const std::exception&) {
            }
        });
        const double limited = timed(rounds, bytes, [&] {
            try {
                parseBody(asList, upload);
            } catch (const std::exception&) {
            }
        });
        std::string old = "-";
        if (bytes <= oldMax)
            old = cell(timed(rounds, bytes, [&] { (void)json::parse(asObject, limitDepth); }));
        std::printf("%6zu KB | %24s | %24s | %24s | %24s\n", kb, cell(whole).c_str(), cell(other).c_str(),
                    cell(limited).c_str(), old.c_str());
        std::fflush(stdout);
    }
}

// A zorv-server binary on a scratch data directory and a free port, stopped on destruction.
class Server {
public:
    explicit Server(const std::string& binary) {
        dir_ = std::filesystem::temp_directory_path() /
               ("bench-bodies-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(dir_);
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string log = (dir_ / "stderr.log").string();
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string data = dir_.string();
        std::vector<std::string> args = {binary,       "--listen", "127.0.0.1:0",
                                         "--data-dir", data,       "--test-hash-limits"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + binary);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        const auto colon = line.rfind(':');
        if (line.find("listening on") == std::string::npos || colon == std::string::npos)
            throw std::runtime_error(binary + " did not start: " + line);
        port_ = std::stoi(line.substr(colon + 1));
    }
    ~Server() {
        // A server still parsing a body it was given up on may not stop when asked.
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            ::usleep(100'000);
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        std::filesystem::remove_all(dir_);
    }

    double cpuMs() const { return processCpuMs(pid_); }

    httplib::Client client(int timeoutSeconds = 600) const {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(timeoutSeconds, 0);
        c.set_write_timeout(600, 0);
        return c;
    }

    std::string signUp() {
        const json account = {{"id", "bench1"}, {"password", "bench1234"}};
        auto c = client();
        c.Post("/auth/regist", account.dump(), "application/json");
        const auto r = c.Post("/auth/login", account.dump(), "application/json");
        if (!r || r->status != 200)
            throw std::runtime_error("cannot sign in");
        return json::parse(r->body)["token"].get<std::string>();
    }

private:
    static inline int counter_ = 0;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The kind of file a seller uploads: 20,000 rows with long addresses (about 17 MB).
std::string ablyUpload() {
    json records = json::array();
    const std::string address(240, 'x');
    for (int i = 0; i < 20000; ++i)
        records.push_back({{"결제일", "2026-03-02 14:05:09"},
                           {"상품주문번호", "B-" + std::to_string(i)},
                           {"주문번호", "BO-" + std::to_string(i / 2)},
                           {"상품번호", 7000 + i % 50},
                           {"상품명", "크롭 가디건"},
                           {"판매가", 32000},
                           {"판매자 상품코드", 0},
                           {"옵션 정보", "블랙/FREE"},
                           {"수량", 1},
                           {"결제액", 32000},
                           {"쿠폰지원금", 0},
                           {"적립금지원금", 0},
                           {"주문자명", "박주문"},
                           {"수취인명", "이수령"},
                           {"수취인 연락처", "010-0000-0000"},
                           {"우편번호", "04524"},
                           {"배송지 주소", "서울특별시 강남구 테헤란로 " + std::to_string(i) + " " + address},
                           {"배송 메모", "부재 시 문 앞에 놓아 주세요. 경비실에 맡기지 마세요. 감사합니다."},
                           {"주문상태", "결제 완료"}});
    return records.dump();
}

// `old`: the binary compared with, whose parse grows with the square of the items: the 48 MB body is
// not sent to it, and each answer is waited for at most `timeout` seconds.
void httpTable(const std::string& label, const std::string& binary, int rounds, bool old, int timeout) {
    Server server(binary);
    const std::string token = server.signUp();
    const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
    struct Case {
        const char* name;
        const char* path;
        std::string body;
        int rounds;
        bool forOld = true;
    };
    const std::size_t kb498 = 498 * 1024;
    // The real uploads first: an old binary may still be parsing a hostile body it was given up on.
    const std::vector<Case> cases = {
        {"20,000-row Ably upload (first: stored)", "/service/ably/upload-order", ablyUpload(), 1},
        {"20,000-row Ably upload (again: unchanged)", "/service/ably/upload-order", ablyUpload(), 1},
        {"498 KB [{},…] to complete-delivery", "/service/order/complete-delivery", flat(kb498, "[", "]"),
         rounds},
        {"498 KB {\"items\":[{},…]} to complete-delivery", "/service/order/complete-delivery",
         flat(kb498, "{\"items\":[", "]}"), rounds},
        {"498 KB {\"x\":[{},…]} to complete-delivery", "/service/order/complete-delivery",
         flat(kb498, "{\"x\":[", "]}"), rounds},
        {"48 MB [{},…] to the Ably upload", "/service/ably/upload-order",
         flat(48 * 1024 * 1024 - 64, "[", "]"), 1, false},
    };
    std::printf("\n%s (%s): milliseconds to the answer and the service's processor milliseconds, median "
                "of the rounds\n",
                label.c_str(), binary.c_str());
    for (const Case& c : cases) {
        if (old && !c.forOld) {
            std::printf("  %-46s %10s\n", c.name, "not sent");
            continue;
        }
        std::vector<double> ms, cpu;
        int status = 0;
        std::string answer;
        // A body the old parse takes minutes over is timed once.
        for (int r = 0; r < (old ? 1 : c.rounds); ++r) {
            auto client = server.client(old ? timeout : 600);
            const double cpuBefore = server.cpuMs();
            const auto start = Clock::now();
            const auto res = client.Post(c.path, auth, c.body, "application/json");
            ms.push_back(msSince(start));
            cpu.push_back(server.cpuMs() - cpuBefore);
            status = res ? res->status : 0;
            answer = res ? res->body.substr(0, 80) : "no answer (given up)";
        }
        std::printf("  %-46s %10.1f ms %10.1f cpu ms  %d %s\n", c.name, median(ms), median(cpu), status,
                    answer.c_str());
        std::fflush(stdout);
    }
}

} // namespace

namespace {
int run(int argc, char** argv) {
    std::string server =
        std::filesystem::path(argv[0]).parent_path().parent_path() / "server" / "zorv-server";
    std::optional<std::string> before;
    std::size_t oldMax = 64 * 1024;
    int rounds = 5;
    int beforeTimeout = 600;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--server")
            server = value;
        else if (flag == "--before")
            before = value;
        else if (flag == "--old-max")
            oldMax = std::stoull(value);
        else if (flag == "--rounds")
            rounds = std::stoi(value);
        else if (flag == "--before-timeout")
            beforeTimeout = std::stoi(value);
        else {
            std::fprintf(stderr,
                         "usage: bench_bodies [--server BIN] [--before BIN [--before-timeout SECONDS]] "
                         "[--old-max BYTES] [--rounds N]\n");
            return 2;
        }
    }
    parseTable(oldMax, rounds);
    if (before)
        httpTable("before", *before, rounds, true, beforeTimeout);
    httpTable("after", server, rounds, false, 0);
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    return guardedMain(run, argc, argv);
}
