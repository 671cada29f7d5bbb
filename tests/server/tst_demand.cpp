// What the forecast reads: each option's sold, cancelled and returned units per Korean day and whether it
// was in stock, from the orders and the stock history, on each backend; and the command that writes it.

#include "support/backend_param.h"
#include "support/scratch_database.h"
#include "support/temp_dir.h"

#include <demand_command.h>
#include <seed/fixture.h>
#include <store/catalog_repository.h>
#include <store/database.h>
#include <store/demand.h>
#include <store/migrations.h>
#include <store/migrator.h>
#include <store/order_repository.h>
#include <store/rows.h>
#include <store/stock_history.h>
#include <store/user_repository.h>
#include <util/iso_time.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <soci/soci.h>

#include <fstream>
#include <map>
#include <optional>

using namespace zorv::server;
using nlohmann::json;
using zorv::forecast::OptionSeries;
using zorv::test::Backend;
using zorv::test::backendLabel;
using zorv::test::kBackends;
using zorv::test::ScratchDatabase;
using zorv::test::TempDir;

namespace {

std::int64_t dayOf(const char* date) {
    return *isotime::parse(date) / 86'400'000;
}

std::string dateOf(std::int64_t day) {
    return isotime::format(day * 86'400'000).substr(0, 10);
}

// One series as "date sold/cancelled/returned in|out" lines, to compare whole.
std::vector<std::string> describe(const OptionSeries& series) {
    std::vector<std::string> out;
    for (const auto& d : series.days)
        out.push_back(dateOf(d.day) + " " + std::to_string(int(d.sold)) + "/" +
                      std::to_string(int(d.cancelled)) + "/" + std::to_string(int(d.returned)) +
                      (d.inStock ? " in" : " out"));
    return out;
}

class Demand : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
        scratch.emplace(GetParam(), dir.path());
        db = Database::open(scratch->url());
        Migrator(*db).run(migrations());
        seller = *db->write([](soci::session& s) { return UserRepository(s).create("seller", "h", 1); });
        other = *db->write([](soci::session& s) { return UserRepository(s).create("other", "h", 1); });
    }

    struct Line {
        std::int64_t option;
        const char* orderedAt; // UTC
        const char* status;
        std::int64_t quantity;
        std::optional<std::string> claim = std::nullopt;
    };
    struct Change {
        std::int64_t option;
        const char* kind;
        std::int64_t before, after;
        const char* at; // UTC
    };

    // Options a–e of one product; lines one order each.
    void write(std::int64_t user, const std::vector<Line>& lines, const std::vector<Change>& changes) {
        db->writeFor(user, [&](soci::session& s) {
            OrderRepository orders(s, user);
            int n = 0;
            for (const Line& l : lines) {
                const std::string no = "O-" + std::to_string(user) + "-" + std::to_string(++n);
                const auto order = orders.upsertOrder("naver", no, l.orderedAt, "구매자");
                OrderLineRecord line;
                line.productOrderNo = no + "-1";
                line.optionId = l.option;
                line.status = l.status;
                line.claimStatus = l.claim;
                line.quantity = l.quantity;
                orders.upsertLine(order, "naver", line);
            }
            StockHistory history(s, user);
            for (const Change& c : changes)
                history.record(c.kind, c.option, c.before, c.after, "입고", "seller", *isotime::parse(c.at));
        });
    }
    std::vector<std::int64_t> options(std::int64_t user, int count) {
        return db->writeFor(user, [&](soci::session& s) {
            CatalogRepository c(s, user);
            const auto product = c.createProduct("린넨 셔츠", "", 39000, "2026-01-01T00:00:00.000Z");
            const auto listing =
                c.createListing(product, "naver", "N-" + std::to_string(user), "린넨 셔츠", "", 39000);
            std::vector<std::int64_t> ids;
            for (int i = 0; i < count; ++i)
                ids.push_back(c.createOption(product, listing, "옵션" + std::to_string(i), "색상"));
            return ids;
        });
    }
    std::map<std::string, std::vector<std::string>> read(std::int64_t user, int days, const char* today) {
        const auto series =
            db->read([&](soci::session& s) { return readDemand(s, user, days, dayOf(today)); });
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& o : series)
            out[o.id] = describe(o);
        return out;
    }

    TempDir dir;
    std::optional<ScratchDatabase> scratch;
    std::unique_ptr<Database> db;
    std::int64_t seller = 0, other = 0;
};

} // namespace

TEST_P(Demand, CountsUnitsByKoreanOrderDayAndTellsOutOfStockDaysFromTheHistory) {
    const auto o = options(seller, 5);
    const std::int64_t a = o[0], b = o[1], c = o[2], d = o[3], e = o[4];
    write(seller,
          {
              // 23:59:59 and midnight in Korea: two different days.
              {a, "2026-03-01T14:59:59.000Z", "DELIVERED", 2},
              {a, "2026-03-01T15:00:00.000Z", "PURCHASE_DECIDED", 1},
              {a, "2026-03-02T01:00:00.000Z", "CANCELED", 1},
              {a, "2026-03-03T01:00:00.000Z", "RETURNED", 3},
              {a, "2026-03-03T02:00:00.000Z", "CANCELED_BY_NOPAYMENT", 5},   // never paid: not demand
              {a, "2026-03-04T01:00:00.000Z", "PAYED", 1, "CANCEL_REQUEST"}, // asked, not cancelled yet
              {b, "2026-02-20T01:00:00.000Z", "PURCHASE_DECIDED", 1},        // before the window
              {b, "2026-03-05T01:00:00.000Z", "DELIVERED", 2},
              {d, "2026-03-07T01:00:00.000Z", "PAYED", 1}, // after "today"
              {e, "2026-03-01T01:00:00.000Z", "DELIVERED", 1},
          },
          {
              {a, "inventory", 0, 5, "2026-03-01T01:00:00.000Z"},  // 10:00 in Korea
              {a, "inventory", 5, 0, "2026-03-02T09:00:00.000Z"},  // 18:00: empty from the next day
              {a, "backorder", 0, 10, "2026-03-03T03:00:00.000Z"}, // backorders are not on hand
              {a, "inventory", 0, 4, "2026-03-05T02:00:00.000Z"},
              // Counted from 03-04 on: in stock before its history begins, out once empty and unsold.
              {b, "inventory", 0, 2, "2026-03-04T02:00:00.000Z"},
              {b, "inventory", 2, 0, "2026-03-05T03:00:00.000Z"},
              // Before its first change the option held what that change started from.
              {e, "inventory", 3, 0, "2026-03-02T00:00:00.000Z"},
          });
    // Another seller's orders and history stay theirs.
    const auto theirs = options(other, 1);
    write(other, {{theirs[0], "2026-03-03T01:00:00.000Z", "PAYED", 9}},
          {{theirs[0], "inventory", 0, 1, "2026-03-01T01:00:00.000Z"}});
    (void)c; // never ordered: left out

    const auto series = read(seller, 10, "2026-03-06");
    EXPECT_EQ(series.size(), 3u);
    EXPECT_EQ(
        series.at(std::to_string(a)),
        (std::vector<std::string>{"2026-03-01 2/0/0 in", "2026-03-02 2/1/0 in", "2026-03-03 3/0/3 in",
                                  "2026-03-04 1/0/0 in", "2026-03-05 0/0/0 in", "2026-03-06 0/0/0 in"}));
    // From the window's first day, not its first order.
    const auto& second = series.at(std::to_string(b));
    ASSERT_EQ(second.size(), 10u);
    EXPECT_EQ(second.front(), "2026-02-25 0/0/0 in");
    EXPECT_EQ(second[8], "2026-03-05 2/0/0 in");
    EXPECT_EQ(second[7], "2026-03-04 0/0/0 in");
    EXPECT_EQ(second.back(), "2026-03-06 0/0/0 out");
    EXPECT_EQ(
        series.at(std::to_string(e)),
        (std::vector<std::string>{"2026-03-01 1/0/0 in", "2026-03-02 0/0/0 in", "2026-03-03 0/0/0 out",
                                  "2026-03-04 0/0/0 out", "2026-03-05 0/0/0 out", "2026-03-06 0/0/0 out"}));

    EXPECT_EQ(read(other, 10, "2026-03-06").at(std::to_string(theirs[0]))[0], "2026-03-03 9/0/0 in");
    // A one-day window is today alone.
    EXPECT_EQ(read(seller, 1, "2026-03-06").at(std::to_string(a)),
              (std::vector<std::string>{"2026-03-06 0/0/0 in"}));
}

// The seeded seller's history tells its sold-out stretches: out of stock only on days nothing was ordered,
// in stretches of 4 to 14 days, and each option's history ends at its stock.
TEST_P(Demand, TheSeededHistoryEmptiesTheSoldOutStretchesAndEndsAtTheStock) {
    const std::int64_t today = dayOf("2026-03-15");
    db->writeFor(seller,
                 [&](soci::session& s) { writeFixture(s, seller, FixtureProfile::small(), 3, today); });
    const auto series = db->read([&](soci::session& s) { return readDemand(s, seller, 180, today); });
    int stretches = 0;
    for (const auto& o : series) {
        int run = 0;
        for (std::size_t i = 0; i <= o.days.size(); ++i) {
            if (i < o.days.size() && !o.days[i].inStock) {
                EXPECT_EQ(o.days[i].sold, 0) << o.id << " " << dateOf(o.days[i].day);
                ++run;
                continue;
            }
            if (run) {
                ++stretches;
                // One cut by the window's start may be shorter.
                if (i != static_cast<std::size_t>(run))
                    EXPECT_GE(run, 4) << o.id;
                EXPECT_LE(run, 14) << o.id;
            }
            run = 0;
        }
    }
    EXPECT_GT(stretches, 3);

    db->read([&](soci::session& s) {
        std::map<std::pair<std::int64_t, std::string>, std::int64_t> last;
        const long long user = seller;
        soci::rowset<soci::row> history =
            (s.prepare << "SELECT option_id, kind, before, after FROM stock_history"
                          " WHERE user_id = :u ORDER BY option_id, kind, at, id",
             soci::use(user));
        for (const soci::row& r : history) {
            const auto key = std::make_pair(rows::integer(r, 0), rows::text(r, 1));
            EXPECT_EQ(rows::integer(r, 2), last.count(key) ? last[key] : 0) << key.first << " " << key.second;
            last[key] = rows::integer(r, 3);
        }
        ASSERT_FALSE(last.empty());
        StockRepository stock(s, seller);
        for (const auto& [key, after] : last)
            EXPECT_EQ(stock.quantity(key.second == "inventory" ? StockRepository::Kind::Inventory
                                                               : StockRepository::Kind::Backorder,
                                     key.first),
                      after)
                << key.first << " " << key.second;
    });
}

INSTANTIATE_TEST_SUITE_P(Backends, Demand, kBackends, backendLabel);

TEST(DemandCommand, WritesEachOptionsDaysWithTheForecastsFieldNames) {
    TempDir dir;
    const std::string dataDir = (dir.path() / "data").string();
    const std::string out = (dir.path() / "demand.json").string();
    ASSERT_EQ(seedCommand({"--data-dir", dataDir, "--user", "demo", "--password", "demo1234", "--today",
                           "2026-03-15"}),
              0);
    EXPECT_EQ(demandCommand({"--help"}), 0);
    EXPECT_EQ(demandCommand({"--data-dir", dataDir, "--user", "demo"}), 2) << "no --out";
    EXPECT_EQ(demandCommand({"--data-dir", dataDir, "--out", out}), 2) << "no --user";
    EXPECT_EQ(demandCommand({"--data-dir", dataDir, "--user", "demo", "--out", out, "--days", "0"}), 2);
    EXPECT_EQ(demandCommand({"--data-dir", dataDir, "--user", "demo", "--out", out, "--today", "2026-3-15"}),
              2);
    EXPECT_EQ(demandCommand({"--data-dir", dataDir, "--user", "demo", "--out", out, "--weeks", "2"}), 2);
    EXPECT_EQ(demandCommand({"--data-dir", dataDir, "--user", "nobody", "--out", out}), 1);
    EXPECT_FALSE(std::ifstream(out).good()) << "nothing written for a refused command";

    ASSERT_EQ(demandCommand({"--data-dir", dataDir, "--user", "demo", "--out", out, "--days", "30", "--today",
                             "2026-03-15"}),
              0);
    const json file = json::parse(std::ifstream(out));
    ASSERT_EQ(file.size(), 1u);
    ASSERT_FALSE(file["options"].empty());
    for (const json& option : file["options"]) {
        ASSERT_TRUE(option["id"].is_string());
        ASSERT_EQ(option.size(), 2u);
        ASSERT_FALSE(option["days"].empty());
        EXPECT_EQ(option["days"].back()["date"], "2026-03-15");
        EXPECT_LE(option["days"].size(), 30u);
        for (const json& day : option["days"]) {
            ASSERT_EQ(day.size(), 5u) << day.dump();
            EXPECT_TRUE(day["date"].is_string());
            EXPECT_TRUE(day["sold"].is_number() && day["cancelled"].is_number() &&
                        day["returned"].is_number());
            EXPECT_TRUE(day["inStock"].is_boolean());
            EXPECT_LE(day["cancelled"].get<double>() + day["returned"].get<double>(),
                      day["sold"].get<double>());
        }
    }
}
