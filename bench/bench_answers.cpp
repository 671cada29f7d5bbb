// How long the service takes to build each large answer after a small write, in process: the
// rendering from storage and the compression, each timed on its own (wall and this thread's processor
// time), median of N rounds. The first round compresses everything; later ones only what changed.
//   bench_answers --data-dir DIR [--db URL] --user LOGIN [--rounds N]
// Against an account that holds the large fixture (zorv-server seed --profile large).

#include "guarded_main.h"
#include <config.h>
#include <http/answer_cache.h>
#include <service.h>
#include <store/catalog_repository.h>
#include <store/database.h>
#include <store/order_repository.h>
#include <store/rows.h>

#include <soci/soci.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

using namespace zorv::server;

namespace {

struct Clock {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = now();
    static double now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
    std::pair<double, double> ms() const {
        return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count(),
                now() - cpu};
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

namespace {
int run(int argc, char** argv) {
    Config config;
    config.listenPort = 0;
    std::string login;
    int rounds = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--data-dir")
            config.dataDir = value;
        else if (flag == "--db")
            config.databaseUrl = value;
        else if (flag == "--user")
            login = value;
        else if (flag == "--rounds")
            rounds = std::stoi(value);
    }
    if (config.dataDir.empty() || login.empty()) {
        std::fprintf(stderr, "usage: bench_answers --data-dir DIR [--db URL] --user LOGIN [--rounds N]\n");
        return 2;
    }
    if (config.databaseUrl.empty())
        config.databaseUrl = "sqlite:" + (config.dataDir / "zorv.db").string();
    Service service(config);
    Database& db = service.database();
    // Builds run here, on this thread, so its processor time is theirs alone.
    db.setCommitListener({});
    long long user = 0;
    db.read([&](soci::session& s) {
        s << "SELECT id FROM users WHERE login = :l", soci::use(login), soci::into(user);
    });
    if (!user) {
        std::fprintf(stderr, "no account '%s'\n", login.c_str());
        return 1;
    }
    long long product = 0, line = 0, settlement = 0, option = 0, inquiry = 0, review = 0;
    db.read([&](soci::session& s) {
        s << "SELECT MAX(id) FROM products WHERE user_id = :u", soci::use(user), soci::into(product);
        s << "SELECT MAX(id) FROM order_lines WHERE user_id = :u", soci::use(user), soci::into(line);
        s << "SELECT MAX(id) FROM settlements WHERE user_id = :u", soci::use(user), soci::into(settlement);
        s << "SELECT MAX(id) FROM options WHERE user_id = :u", soci::use(user), soci::into(option);
        s << "SELECT COALESCE(MAX(id), 0) FROM inquiries WHERE user_id = :u", soci::use(user),
            soci::into(inquiry);
        s << "SELECT COALESCE(MAX(id), 0) FROM reviews WHERE user_id = :u", soci::use(user),
            soci::into(review);
    });
    // The write that makes each answer stale, as small as a seller's edit.
    int n = 0;
    auto rename = [&](soci::session& s) {
        CatalogRepository(s, user).rename(product, "벤치 " + std::to_string(++n));
    };
    auto requantify = [&](soci::session& s) {
        s << "UPDATE order_lines SET quantity = quantity + 1 WHERE id = :l", soci::use(line);
        rows::changed(kOrders | kSales);
    };
    auto resettle = [&](soci::session& s) {
        s << "UPDATE settlements SET amount = amount + 1 WHERE id = :i", soci::use(settlement);
        rows::changed(kSettlements);
    };
    auto restock = [&](soci::session& s) {
        StockRepository stock(s, user);
        stock.set(StockRepository::Kind::Inventory, option,
                  stock.quantity(StockRepository::Kind::Inventory, option) + 1,
                  {StockReason::Manual, "bench"});
    };
    auto answerInquiry = [&](soci::session& s) {
        s << "UPDATE inquiries SET is_answered = 1 - is_answered WHERE id = :i", soci::use(inquiry);
        rows::changed(kInquiries);
    };
    auto answerReview = [&](soci::session& s) {
        s << "UPDATE reviews SET is_answered = 1 - is_answered WHERE id = :i", soci::use(review);
        rows::changed(kReviews);
    };
    const std::tuple<const char*, std::function<void(soci::session&)>> answers[] = {
        {"order", rename},  {"sale", requantify},       {"product", rename},     {"finance", resettle},
        {"stock", restock}, {"inquiry", answerInquiry}, {"review", answerReview}};
    std::printf("%-8s %12s %12s %12s %12s %10s\n", "answer", "build wall", "build cpu", "gzip wall",
                "gzip cpu", "bytes");
    for (const auto& [key, write] : answers) {
        std::vector<double> buildWall, buildCpu, zipWall, zipCpu;
        std::size_t bytes = 0;
        for (int r = 0; r < rounds; ++r) {
            db.writeFor(user, write);
            Clock c;
            const AnswerCache::Entry e = service.answers().current(user, key);
            const auto [w, u] = c.ms();
            buildWall.push_back(w);
            buildCpu.push_back(u);
            bytes = e.plain->size();
            Clock z;
            service.answers().currentCompressed(user, key);
            const auto [zw, zu] = z.ms();
            zipWall.push_back(zw);
            zipCpu.push_back(zu);
        }
        std::printf("%-8s %10.1fms %10.1fms %10.1fms %10.1fms %10zu\n", key, median(buildWall),
                    median(buildCpu), median(zipWall), median(zipCpu), bytes);
    }
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    return guardedMain(run, argc, argv);
}
