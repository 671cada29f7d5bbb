// The stock history over HTTP against the real service: what each write leaves behind, the paged read,
// and what linking and failed writes do to it, on each backend.

#include "support/backend_param.h"
#include "support/seller_fixture.h"
#include "support/test_service.h"

#include <service.h>
#include <store/catalog_repository.h>
#include <store/database.h>
#include <store/order_repository.h>
#include <util/iso_time.h>

#include <gtest/gtest.h>
#include <soci/soci.h>

#include <functional>
#include <memory>
#include <tuple>

using namespace zorv::test;
using nlohmann::json;
using zorv::server::StockRepository;

namespace {

struct Row {
    const char* kind;
    std::int64_t before, after;
    const char* reason;
};

json rowsJson(const std::vector<Row>& rows) {
    json out = json::array();
    for (const Row& r : rows)
        out.push_back({{"kind", r.kind}, {"before", r.before}, {"after", r.after}, {"reason", r.reason}});
    return out;
}

// The fixture's seller A (login "sellera") and seller B, who owns nothing.
class HistoryBase {
protected:
    void start(Backend backend) {
        svc = std::make_unique<TestService>(backend);
        tokenA = svc->addUser("sellera");
        tokenB = svc->addUser("sellerb");
        a = SellerFixture::create(*svc, "sellera");
    }

public:
    HttpResult post(const std::string& path, const json& body) { return svc->post(path, body, tokenA); }
    void ok(const std::string& path, const json& body) {
        const HttpResult r = post(path, body);
        ASSERT_EQ(r.status, 200) << path << ": " << r.raw;
    }

protected:
    HttpResult history(const std::string& query, const std::string& token = {}) {
        return svc->get("/service/stock/history" + query, token.empty() ? tokenA : token);
    }
    // Every row of one option, newest first.
    json allOf(std::int64_t option) {
        const HttpResult r = history("?optionId=" + std::to_string(option) + "&size=200");
        EXPECT_EQ(r.status, 200) << r.raw;
        return r.body["data"]["items"];
    }
    // Rows as the tables below write them: kind, before, after and reason.
    static json essentials(const json& items) {
        json out = json::array();
        for (const json& i : items)
            out.push_back({{"kind", i["kind"]},
                           {"before", i["before"]},
                           {"after", i["after"]},
                           {"reason", i["reason"]}});
        return out;
    }

    std::unique_ptr<TestService> svc;
    std::string tokenA, tokenB;
    SellerFixture a;
};

class History : public HistoryBase, public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
        start(GetParam());
    }
};

// The fixture holds 3 of optionBlackS on hand (order line 2026030100001-1 wants 2 of it) and 5 of
// optionBlackM on backorder; optionIvory has nothing.
struct WriteCase {
    const char* name;
    std::function<void(HistoryBase&, const SellerFixture&)> write;
    std::function<std::int64_t(const SellerFixture&)> option;
    std::vector<Row> added; // newest first
};

json keysOfFirst(const json& data) {
    json keys = json::array();
    if (!data["items"].empty())
        for (auto it = data["items"][0].begin(); it != data["items"][0].end(); ++it)
            keys.push_back(it.key());
    return keys;
}

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

json item(std::int64_t option, std::int64_t quantity) {
    return {{"optionId", option}, {"quantity", quantity}};
}

const WriteCase kWrites[] = {
    {"InventoryAddOnEmpty",
     [](auto& t, auto& f) { t.ok("/service/stock/inventory/add", item(f.optionIvory, 2)); },
     [](auto& f) { return f.optionIvory; },
     {{"inventory", 0, 2, "수동 수정"}}},
    {"InventoryAddOnTop",
     [](auto& t, auto& f) { t.ok("/service/stock/inventory/add", item(f.optionBlackS, 2)); },
     [](auto& f) { return f.optionBlackS; },
     {{"inventory", 3, 5, "수동 수정"}}},
    {"BackorderAddByHand",
     [](auto& t, auto& f) { t.ok("/service/stock/backorder/add", {{"optionId", f.optionBlackM}}); },
     [](auto& f) { return f.optionBlackM; },
     {{"backorder", 5, 6, "수동 수정"}}},
    {"InventorySetInBulk",
     [](auto& t, auto& f) {
         t.ok("/service/stock/inventory/update-bulk", {{"items", {item(f.optionBlackS, 7)}}});
     },
     [](auto& f) { return f.optionBlackS; },
     {{"inventory", 3, 7, "수동 수정"}}},
    {"InventorySetToZero",
     [](auto& t, auto& f) {
         t.ok("/service/stock/inventory/update-bulk", {{"items", {item(f.optionBlackS, 0)}}});
     },
     [](auto& f) { return f.optionBlackS; },
     {{"inventory", 3, 0, "수동 수정"}}},
    {"BackorderSetInBulk",
     [](auto& t, auto& f) {
         t.ok("/service/stock/backorder/update-bulk", {{"items", {item(f.optionBlackM, 2)}}});
     },
     [](auto& f) { return f.optionBlackM; },
     {{"backorder", 5, 2, "수동 수정"}}},
    {"WholesaleOrderBooked",
     [](auto& t, auto& f) {
         t.ok("/service/stock/backorder/add-bulk",
              {{"items", {item(f.optionBlackM, 4), item(f.optionIvory, 1)}}});
     },
     [](auto& f) { return f.optionBlackM; },
     {{"backorder", 5, 9, "도매 발주"}}},
    {"PartOfTheBackordersArrive",
     [](auto& t, auto& f) { t.ok("/service/stock/backorder/arrive", item(f.optionBlackM, 2)); },
     [](auto& f) { return f.optionBlackM; },
     {{"inventory", 0, 2, "입고"}, {"backorder", 5, 3, "입고"}}},
    {"AllBackordersArrive",
     [](auto& t, auto& f) { t.ok("/service/stock/backorder/arrive", item(f.optionBlackM, 5)); },
     [](auto& f) { return f.optionBlackM; },
     {{"inventory", 0, 5, "입고"}, {"backorder", 5, 0, "입고"}}},
    {"DeliveryCompleted",
     [](auto& t, auto&) {
         t.ok("/service/order/complete-delivery",
              {{"items", {{{"platform", "naver"}, {"productOrderNo", "2026030100001-1"}}}}});
     },
     [](auto& f) { return f.optionBlackS; },
     {{"inventory", 3, 1, "배송완료"}}},
    {"SetToTheSameCount",
     [](auto& t, auto& f) {
         t.ok("/service/stock/inventory/update-bulk", {{"items", {item(f.optionBlackS, 3)}}});
     },
     [](auto& f) { return f.optionBlackS; },
     {}},
    {"ZeroSetWhereNothingWas",
     [](auto& t, auto& f) {
         t.ok("/service/stock/backorder/update-bulk", {{"items", {item(f.optionIvory, 0)}}});
     },
     [](auto& f) { return f.optionIvory; },
     {}},
};

class Writes : public HistoryBase, public ::testing::TestWithParam<std::tuple<Backend, WriteCase>> {
protected:
    void SetUp() override {
        if (std::get<0>(GetParam()) == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
        start(std::get<0>(GetParam()));
    }
};

} // namespace

TEST_P(Writes, EachChangedCountLeavesOneRowWithItsReasonWhoAndWhen) {
    const WriteCase& c = std::get<1>(GetParam());
    const std::int64_t option = c.option(a);
    const std::size_t earlier = allOf(option).size();
    const std::int64_t from = zorv::server::isotime::nowMillis();
    c.write(*this, a);
    const std::int64_t to = zorv::server::isotime::nowMillis();

    const json items = allOf(option);
    ASSERT_EQ(items.size(), earlier + c.added.size()) << items.dump();
    const json added(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(c.added.size()));
    EXPECT_EQ(essentials(added), rowsJson(c.added)) << items.dump();
    for (const json& row : added) {
        EXPECT_EQ(row["optionId"], option);
        EXPECT_EQ(row["who"], "sellera") << "the signed-in account's login";
        const auto at = zorv::server::isotime::parse(row["at"].get<std::string>());
        ASSERT_TRUE(at) << row.dump();
        EXPECT_EQ(zorv::server::isotime::format(*at), row["at"].get<std::string>())
            << "UTC with milliseconds";
        EXPECT_GE(*at, from / 1000 * 1000);
        EXPECT_LE(*at, to);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Writes, ::testing::Combine(kBackends, ::testing::ValuesIn(kWrites)),
                         caseLabel<WriteCase>);

TEST_P(History, PagesNewestFirstAndSaysWhetherMoreFollow) {
    for (int i = 0; i < 5; ++i)
        ok("/service/stock/inventory/add", item(a.optionIvory, 1));
    const std::string option = "?optionId=" + std::to_string(a.optionIvory);
    auto page = [&](const std::string& query) {
        const HttpResult r = history(option + query);
        EXPECT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(r.body["result"], true);
        return r.body["data"];
    };
    auto afters = [](const json& data) {
        std::vector<std::int64_t> out;
        for (const json& i : data["items"])
            out.push_back(i["after"]);
        return out;
    };

    json first = page("&page=1&size=2");
    EXPECT_EQ(afters(first), (std::vector<std::int64_t>{5, 4}));
    EXPECT_EQ(first["page"], 1);
    EXPECT_EQ(first["size"], 2);
    EXPECT_EQ(first["hasMore"], true);
    EXPECT_EQ(afters(page("&page=2&size=2")), (std::vector<std::int64_t>{3, 2}));
    json last = page("&page=3&size=2");
    EXPECT_EQ(afters(last), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(last["hasMore"], false);
    json past = page("&page=4&size=2");
    EXPECT_EQ(past["items"], json::array());
    EXPECT_EQ(past["hasMore"], false);
    json exact = page("&size=5");
    EXPECT_EQ(afters(exact), (std::vector<std::int64_t>{5, 4, 3, 2, 1}));
    EXPECT_EQ(exact["hasMore"], false) << "a page that ends exactly at the last row";

    json defaults = page("");
    EXPECT_EQ(defaults["page"], 1);
    EXPECT_EQ(defaults["size"], 50);
    EXPECT_EQ(defaults["items"].size(), 5u);
    EXPECT_EQ(keysOfFirst(defaults),
              json({"after", "at", "before", "id", "kind", "optionId", "reason", "who"}));
}

TEST_P(History, RefusesAMissingOrMalformedQueryInKorean) {
    const std::string option = std::to_string(a.optionBlackS);
    for (const std::string& query : std::vector<std::string>{
             "", "?optionId=", "?optionId=abc", "?optionId=-1", "?optionId=0", "?optionId=1.5",
             "?optionId=99999999999999999999", "?optionId=" + option + "&optionId=1",
             "?optionId=" + option + "&page=0", "?optionId=" + option + "&page=x",
             "?optionId=" + option + "&page=", "?optionId=" + option + "&size=0",
             "?optionId=" + option + "&size=201", "?optionId=" + option + "&size=-5"}) {
        const HttpResult r = history(query);
        EXPECT_EQ(r.status, 400) << query << ": " << r.raw;
        const std::string message = r.body.value("message", "");
        EXPECT_FALSE(message.empty()) << query;
        EXPECT_NE(message.find("값"), std::string::npos) << query << ": " << message;
    }
    EXPECT_EQ(history("?optionId=" + option + "&size=200").status, 200);
    EXPECT_EQ(svc->get("/service/stock/history?optionId=" + option).status, 401);
}

TEST_P(History, AnotherSellersOptionIsNotFound) {
    ok("/service/stock/inventory/add", item(a.optionIvory, 1));
    const HttpResult theirs = history("?optionId=" + std::to_string(a.optionIvory), tokenB);
    EXPECT_EQ(theirs.status, 404) << theirs.raw;
    EXPECT_EQ(theirs.body["message"], "옵션을 찾을 수 없습니다.");
    EXPECT_EQ(history("?optionId=987654321").status, 404);
    EXPECT_EQ(allOf(a.optionIvory).size(), 1u);
}

// Linking merges options of equal text: the merged option's rows move to the one that stays, and the
// merge adds its count to the kept one's, by whoever linked.
TEST_P(History, AMergedOptionsHistoryMovesToTheOptionThatStays) {
    const std::int64_t user = svc->userId("sellera");
    std::int64_t other = 0, otherBlackS = 0;
    svc->service().database().writeFor(user, [&](soci::session& s) {
        zorv::server::CatalogRepository c(s, user);
        other = c.createProduct("린넨 셔츠 (에이블리)", "", 39000, "2026-02-04T01:00:00.000Z");
        const auto listing = c.createListing(other, "ably", "5001", "린넨 셔츠", "", 39000);
        otherBlackS = c.createOption(other, listing, "블랙/S", "색상/사이즈");
    });
    ok("/service/stock/inventory/add", item(otherBlackS, 4));
    ok("/service/stock/backorder/add", item(otherBlackS, 2));
    ok("/service/product/link", {{"productIds", {a.twoMarkets, other}}});

    EXPECT_EQ(essentials(allOf(a.optionBlackS)), rowsJson({{"backorder", 0, 2, "수동 수정"},
                                                           {"inventory", 3, 7, "수동 수정"},
                                                           {"backorder", 0, 2, "수동 수정"},
                                                           {"inventory", 0, 4, "수동 수정"},
                                                           {"inventory", 0, 3, "수동 수정"}}));
    for (const json& row : allOf(a.optionBlackS)) {
        EXPECT_EQ(row["optionId"], a.optionBlackS);
        EXPECT_EQ(row["who"], "sellera");
    }
    EXPECT_EQ(history("?optionId=" + std::to_string(otherBlackS)).status, 404) << "the merged option is gone";
}

TEST_P(History, AWriteThatFailsLeavesNoRow) {
    const std::int64_t user = svc->userId("sellera");
    svc->service().database().writeFor(user, [&](soci::session& s) {
        StockRepository(s, user).set(StockRepository::Kind::Backorder, a.optionBlackM, 999'999'999,
                                     {zorv::server::StockReason::Manual, "sellera"});
    });
    const std::size_t blackM = allOf(a.optionBlackM).size();
    // The first item is booked before the second overflows; the whole list is rolled back.
    const HttpResult r = post("/service/stock/backorder/add-bulk",
                              {{"items", {item(a.optionIvory, 3), item(a.optionBlackM, 5)}}});
    ASSERT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(allOf(a.optionIvory), json::array());
    EXPECT_EQ(allOf(a.optionBlackM).size(), blackM);

    // A refused delivery (not enough stock) takes nothing and writes nothing.
    ok("/service/stock/inventory/update-bulk", {{"items", {item(a.optionBlackS, 1)}}});
    const std::size_t blackS = allOf(a.optionBlackS).size();
    EXPECT_EQ(post("/service/order/complete-delivery",
                   {{"items", {{{"platform", "naver"}, {"productOrderNo", "2026030100001-1"}}}}})
                  .status,
              409);
    EXPECT_EQ(allOf(a.optionBlackS).size(), blackS);
}

INSTANTIATE_TEST_SUITE_P(Backends, History, kBackends, backendLabel);
