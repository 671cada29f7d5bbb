// The fixture loader: `zorv-server seed` fills an account with a consistent, repeatable catalogue.

#include "support/backend_param.h"
#include "support/test_service.h"

#include <seed/fixture.h>
#include <service.h>
#include <store/database.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>

using namespace zorv::test;
using nlohmann::json;

namespace {

const std::int64_t kToday = 20527; // 2026-03-15

class Seed : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
    }

    // A fresh service whose one account holds the small fixture made with `seed`.
    json seeded(std::uint64_t seed, std::string* token = nullptr) {
        TestService svc(GetParam());
        const std::string t = svc.addUser("demo01");
        const auto user = svc.userId("demo01");
        svc.service().database().writeFor(user, [&](soci::session& s) {
            zorv::server::writeFixture(s, user, zorv::server::FixtureProfile::small(), seed, kToday);
        });
        json out;
        for (const char* path : {"/service/product", "/service/order", "/service/stock", "/service/sale",
                                 "/service/finance", "/service/calendar", "/service/todo"}) {
            const HttpResult r = svc.get(path, t);
            EXPECT_EQ(r.status, 200) << path;
            out[path] = r.body;
        }
        if (token)
            *token = t;
        return out;
    }
};

TEST_P(Seed, SmallProfileIsConsistentAcrossEveryRead) {
    const json d = seeded(1);
    const json& products = d["/service/product"]["data"];
    ASSERT_EQ(products.size(), 40u);
    std::set<std::int64_t> optionIds;
    for (const json& p : products) {
        const bool listed = !p["naver_no"].is_null() || !p["zigzag_no"].is_null() ||
                            !p["cafe24_no"].is_null() || !p["ably_no"].is_null();
        EXPECT_TRUE(listed) << p.dump();
        if (p["options"].empty())
            optionIds.insert(p["id"].get<std::int64_t>());
        for (const json& o : p["options"])
            optionIds.insert(o["id"].get<std::int64_t>());
    }
    std::size_t orders = 0, lines = 0;
    std::set<std::string> statuses;
    for (const auto& [market, list] : d["/service/order"]["data"].items()) {
        orders += list.size();
        for (const json& order : list) {
            // Every seeded order says where its parcel goes.
            EXPECT_FALSE(order["receiver_name"].get<std::string>().empty()) << order["order_no"];
            EXPECT_EQ(order["zip_code"].get<std::string>().size(), 5u) << order["order_no"];
            EXPECT_FALSE(order["address"].get<std::string>().empty()) << order["order_no"];
            for (const json& line : order["products"]) {
                ++lines;
                EXPECT_TRUE(optionIds.count(line["option_id"].get<std::int64_t>())) << line.dump();
                statuses.insert(line["product_order_status"].get<std::string>());
                EXPECT_GE(line["quantity"].get<int>(), 1);
            }
        }
    }
    EXPECT_EQ(orders, 600u);
    EXPECT_GT(lines, orders);
    EXPECT_TRUE(statuses.count("PAYED") && statuses.count("PURCHASE_DECIDED") && statuses.count("CANCELED"));
    for (const char* list : {"inventories", "backorders"})
        for (const json& item : d["/service/stock"][list])
            EXPECT_TRUE(optionIds.count(item["option_id"].get<std::int64_t>()));
    EXPECT_FALSE(d["/service/stock"]["inventories"].empty());
    EXPECT_EQ(d["/service/finance"].size(), 60u);
    EXPECT_EQ(d["/service/todo"]["data"].size(), 5u);
    EXPECT_FALSE(d["/service/calendar"]["data"].empty());
    std::size_t days = 0;
    for (const auto& [market, list] : d["/service/sale"].items())
        days += list.size();
    EXPECT_GT(days, 0u);
}

TEST_P(Seed, TheSameSeedGivesTheSameDataAndAnotherSeedOtherData) {
    const json first = seeded(7);
    EXPECT_EQ(seeded(7), first);
    EXPECT_NE(seeded(8)["/service/product"], first["/service/product"]);
}

INSTANTIATE_TEST_SUITE_P(Backends, Seed, kBackends, backendLabel);

TEST(SeedCommand, CreatesTheAccountFillsItOnceAndRefusesASecondFill) {
    TempDir dir;
    const std::string dataDir = (dir.path() / "data").string();
    EXPECT_EQ(zorv::server::seedCommand({"--help"}), 0);
    EXPECT_EQ(zorv::server::seedCommand({"--data-dir", dataDir, "--user", "demo"}), 2)
        << "no password for a new account";
    EXPECT_EQ(zorv::server::seedCommand(
                  {"--data-dir", dataDir, "--user", "demo", "--password", "demo1234", "--profile", "huge"}),
              2);
    ASSERT_EQ(zorv::server::seedCommand({"--data-dir", dataDir, "--user", "demo", "--password", "demo1234",
                                         "--profile", "small", "--today", "2026-03-15"}),
              0);
    EXPECT_EQ(zorv::server::seedCommand({"--data-dir", dataDir, "--user", "demo", "--profile", "small"}), 1);

    TestService svc(Backend::Sqlite, [&](zorv::server::Config& c) {
        c.dataDir = dataDir;
        c.databaseUrl = "sqlite:" + dataDir + "/zorv.db";
    });
    const HttpResult login = svc.login("demo", "demo1234");
    ASSERT_EQ(login.status, 200) << login.raw;
    const HttpResult products = svc.get("/service/product", login.body["token"]);
    EXPECT_EQ(products.body["data"].size(), 40u);
}

// The demo's pictures come from the service itself, so the demo shows them offline: every seeded
// product points at one, each is a PNG served without a token, and the pictures differ.
TEST(DemoPictures, SeededProductsPointAtPicturesTheServiceDrawsAndServes) {
    TempDir dir;
    const std::string dataDir = (dir.path() / "data").string();
    ASSERT_EQ(zorv::server::seedCommand({"--data-dir", dataDir, "--user", "demo", "--password", "demo1234",
                                         "--profile", "small", "--public-url", "http://zorv.test:8080"}),
              0);
    TestService svc(Backend::Sqlite, [&](zorv::server::Config& c) {
        c.dataDir = dataDir;
        c.databaseUrl = "sqlite:" + dataDir + "/zorv.db";
    });
    const HttpResult login = svc.login("demo", "demo1234");
    ASSERT_EQ(login.status, 200) << login.raw;
    const json products = svc.get("/service/product", login.body["token"]).body["data"];
    const std::string prefix = "http://zorv.test:8080/pictures/demo/";
    std::set<std::string> used, bodies;
    for (const json& p : products) {
        const std::string url = p["represent_image_url"];
        ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
        used.insert(url.substr(prefix.size() - std::string("/pictures/demo/").size()));
    }
    EXPECT_GT(used.size(), 10u) << "garments and colours vary";
    for (const std::string& path : used) {
        const HttpResult picture = svc.get(path); // no token
        ASSERT_EQ(picture.status, 200) << path;
        EXPECT_EQ(picture.raw.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << path;
        bool png = false;
        for (const auto& [name, value] : picture.headers)
            png |= name == "Content-Type" && value == "image/png";
        EXPECT_TRUE(png) << path;
        bodies.insert(picture.raw);
    }
    EXPECT_EQ(bodies.size(), used.size()) << "each picture is its own";
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "pictures" / "demo" / "top-navy.png"));
    // Nothing else of the data folder is reachable that way.
    for (const char* path : {"/pictures/demo/nothing.png", "/pictures/demo/..%2Fjwt.key", "/pictures/demo/",
                             "/pictures/demo/zorv.db"})
        EXPECT_EQ(svc.get(path).status, 404) << path;
}

} // namespace
