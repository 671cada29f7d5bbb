// The reorder plan over HTTP against the real service: an option that sells every day is planned until
// its stock covers the horizon, the horizon comes from the query, and bad queries are refused in Korean.

#include "support/backend_param.h"
#include "support/seller_fixture.h"
#include "support/test_service.h"

#include <util/iso_time.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace zorv::test;
using nlohmann::json;

namespace {

// One Ably line of one unit, paid at noon (Korean time) `daysAgo` days before today.
json paidLine(int daysAgo) {
    const std::int64_t ms = zorv::server::isotime::nowMillis() - std::int64_t(daysAgo) * 86'400'000;
    const std::string n = std::to_string(daysAgo);
    json line = ablyRecord("P-" + n, "PO-" + n, 9301, "블랙/M", "배송 완료", 1,
                           zorv::server::isotime::koreanDay(ms) + " 12:00:00");
    line["상품명"] = "린넨 셔츠";
    return line;
}

class Plan : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
        svc = std::make_unique<TestService>(GetParam());
        tokenA = svc->addUser("sellera");
        tokenB = svc->addUser("sellerb");
        json records = json::array();
        for (int daysAgo = 1; daysAgo <= 70; ++daysAgo)
            records.push_back(paidLine(daysAgo));
        const HttpResult uploaded = svc->post("/service/ably/upload-order", records, tokenA);
        ASSERT_EQ(uploaded.status, 200) << uploaded.raw;
    }

    json items(const std::string& query = {}, const std::string& token = {}) {
        const HttpResult r = svc->get("/service/stock/plan" + query, token.empty() ? tokenA : token);
        EXPECT_EQ(r.status, 200) << r.raw;
        return r.body["data"]["items"];
    }
    void setInventory(std::int64_t option, std::int64_t quantity) {
        const HttpResult r = svc->post("/service/stock/inventory/update-bulk",
                                       {{"items", {{{"optionId", option}, {"quantity", quantity}}}}}, tokenA);
        ASSERT_EQ(r.status, 200) << r.raw;
    }

    std::unique_ptr<TestService> svc;
    std::string tokenA, tokenB;
};

TEST_P(Plan, AnOptionSellingDailyIsPlannedUntilItsStockCoversTheHorizon) {
    const HttpResult whole = svc->get("/service/stock/plan", tokenA);
    ASSERT_EQ(whole.status, 200) << whole.raw;
    EXPECT_EQ(whole.body["data"]["horizonDays"], 5); // two days to arrive, three to the next order
    json plan = whole.body["data"]["items"];
    ASSERT_EQ(plan.size(), 1u) << plan.dump();
    const json line = plan[0];
    EXPECT_EQ(line["productName"], "린넨 셔츠");
    EXPECT_EQ(line["optionConfig"], "블랙/M");
    EXPECT_NEAR(line["perWeek"].get<double>(), 7.0, 0.5) << line.dump();
    EXPECT_NEAR(line["expected"].get<double>(), 5.0, 0.5) << line.dump();
    EXPECT_GE(line["safetyStock"].get<double>(), 0.0);
    EXPECT_FALSE(line["method"].get<std::string>().empty());
    EXPECT_EQ(line["inventory"], 0);
    const std::int64_t option = line["optionId"].get<std::int64_t>();

    // A longer horizon needs more.
    const json longer = items("?leadTimeDays=4&orderEveryDays=10");
    ASSERT_EQ(longer.size(), 1u);
    EXPECT_NEAR(longer[0]["expected"].get<double>(), 14.0, 1.0) << longer.dump();

    // Stock that does not cover it shows beside it; stock that does takes the option off the plan.
    setInventory(option, 3);
    plan = items();
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0]["inventory"], 3);
    setInventory(option, 60);
    EXPECT_TRUE(items().empty());

    // Another seller's plan holds nothing of hers.
    EXPECT_TRUE(items({}, tokenB).empty());
}

TEST_P(Plan, RefusesABadHorizonInKorean) {
    for (const char* query : {"?leadTimeDays=-1", "?leadTimeDays=61", "?leadTimeDays=abc",
                              "?orderEveryDays=0", "?orderEveryDays=", "?leadTimeDays=1&leadTimeDays=2"}) {
        const HttpResult r = svc->get(std::string("/service/stock/plan") + query, tokenA);
        EXPECT_EQ(r.status, 400) << query << ": " << r.raw;
        EXPECT_TRUE(r.body.contains("message")) << r.raw;
    }
    EXPECT_EQ(svc->get("/service/stock/plan", "").status, 401);
}

INSTANTIATE_TEST_SUITE_P(Backends, Plan, kBackends, backendLabel);

} // namespace
