// The seller's data over HTTP against the real service: every read and write, on each backend.

#include "support/backend_param.h"
#include "support/seller_fixture.h"
#include "support/test_service.h"

#include <http/answer_cache.h>
#include <service.h>
#include <store/catalog_repository.h>
#include <store/database.h>
#include <store/feedback_repository.h>
#include <store/order_repository.h>
#include <store/rows.h>

#include <gtest/gtest.h>
#include <soci/soci.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>

#include <optional>
#include <set>
#include <thread>
#include <tuple>

using namespace zorv::test;
using nlohmann::json;

namespace {

struct Sellers {
    std::unique_ptr<TestService> svc;
    std::string tokenA, tokenB;
    SellerFixture a;
};

std::unique_ptr<Sellers> makeSellers(Backend backend) {
    auto s = std::make_unique<Sellers>();
    s->svc = std::make_unique<TestService>(backend);
    s->tokenA = s->svc->addUser("sellera");
    s->tokenB = s->svc->addUser("sellerb");
    s->a = SellerFixture::create(*s->svc, "sellera");
    return s;
}

// A service with two sellers; seller A owns the fixture, seller B owns nothing. Each test gets a fresh
// one, except in suites of refusals (Shared), whose cases all must leave the data as it was and so
// run one after another on one service per backend.
template <class Param, bool Shared = false> class SellerTest : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        const Backend backend = backendOf(this->GetParam());
        if (backend == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
        Sellers* state = nullptr;
        if (Shared) {
            auto& slot = shared()[backend];
            if (!slot)
                slot = makeSellers(backend);
            state = slot.get();
        } else {
            own = makeSellers(backend);
            state = own.get();
        }
        svc = state->svc.get();
        tokenA = state->tokenA;
        tokenB = state->tokenB;
        a = state->a;
    }
    static void TearDownTestSuite() { shared().clear(); }

public:
    // For table rows that act on the fixture.
    const SellerFixture& fixture() const { return a; }
    HttpResult post(const std::string& path, const json& body) { return postA(path, body); }
    json product(std::int64_t id) { return productA(id); }

protected:
    HttpResult postA(const std::string& path, const json& body) { return svc->post(path, body, tokenA); }
    json dataA(const std::string& path) {
        const HttpResult r = svc->get(path, tokenA);
        EXPECT_EQ(r.status, 200) << path << ": " << r.raw;
        return r.body.contains("data") ? r.body["data"] : r.body;
    }
    json productA(std::int64_t id) {
        for (const json& p : dataA("/service/product"))
            if (p["id"] == id)
                return p;
        return nullptr;
    }

    static std::map<Backend, std::unique_ptr<Sellers>>& shared() {
        static std::map<Backend, std::unique_ptr<Sellers>> sellers;
        return sellers;
    }

    std::unique_ptr<Sellers> own;
    TestService* svc = nullptr;
    std::string tokenA, tokenB;
    SellerFixture a;
};

void expectRefused(const HttpResult& r, const std::set<int>& statuses) {
    EXPECT_TRUE(statuses.count(r.status)) << "status " << r.status << ": " << r.raw;
    ASSERT_TRUE(r.body.is_object()) << r.raw;
    ASSERT_TRUE(r.body.contains("message")) << r.raw;
    EXPECT_TRUE(r.body["message"].is_string() && !r.body["message"].get<std::string>().empty()) << r.raw;
}

json keysOf(const json& object) {
    json keys = json::array();
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The user's data version and the versions of the pieces the large answers follow.
std::vector<std::int64_t> versionsOf(TestService& svc, const std::string& login) {
    const std::int64_t user = svc.userId(login);
    const auto v = svc.service().database().read(
        [&](soci::session& s) { return zorv::server::rows::versions(s, user); });
    return {v.data, v.products, v.orders, v.sales, v.settlements, v.stock, v.inquiries, v.reviews};
}

std::int64_t stockQuantity(const json& stock, const char* list, std::int64_t option) {
    for (const json& item : stock[list])
        if (item["option_id"] == option)
            return item["quantity"].get<std::int64_t>();
    return 0;
}

} // namespace

// --- calendar and memos -----------------------------------------------------------------------------

using Home = SellerTest<Backend>;

TEST_P(Home, EventsAreSavedInUtcWithMillisecondsAndUpdatedAndDeleted) {
    const HttpResult created =
        postA("/service/calendar/upsert", {{"id", nullptr},
                                           {"title", "신상 촬영"},
                                           {"description", "스튜디오"},
                                           {"start_date", "2026-03-01T00:00:00+09:00"},
                                           {"end_date", "2026-03-03T00:00:00.000+09:00"},
                                           {"color", "navy"}});
    ASSERT_EQ(created.status, 200) << created.raw;
    const auto id = created.body["data"]["id"].get<std::int64_t>();

    json listed;
    for (const json& e : dataA("/service/calendar"))
        if (e["id"] == id)
            listed = e;
    EXPECT_EQ(listed, json({{"id", id},
                            {"title", "신상 촬영"},
                            {"description", "스튜디오"},
                            {"start_date", "2026-02-28T15:00:00.000Z"},
                            {"end_date", "2026-03-02T15:00:00.000Z"},
                            {"color", "navy"}}));

    ASSERT_EQ(postA("/service/calendar/upsert", {{"id", id},
                                                 {"title", "촬영 연기"},
                                                 {"description", ""},
                                                 {"start_date", "2026-03-04T00:00:00.000Z"},
                                                 {"end_date", "2026-03-04T00:00:00.000Z"},
                                                 {"color", "green"}})
                  .status,
              200);
    EXPECT_EQ(dataA("/service/calendar").size(), 2u);
    ASSERT_EQ(postA("/service/calendar/delete", {{"id", id}}).status, 200);
    expectRefused(postA("/service/calendar/delete", {{"id", id}}), {404});
    const json left = dataA("/service/calendar");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["id"], a.eventId);
}

TEST_P(Home, MemoUpdateAnswersTheWholeListWithAServiceStamp) {
    const HttpResult r = postA("/service/todo/update", {{"category", "FILM"}, {"memo", "  룩북 촬영  "}});
    ASSERT_EQ(r.status, 200) << r.raw;
    ASSERT_EQ(r.body["data"].size(), 2u);
    json film;
    for (const json& t : r.body["data"])
        if (t["category"] == "FILM")
            film = t;
    EXPECT_EQ(film["memo"], "  룩북 촬영  ");
    const std::string stamp = film["updated_at"];
    EXPECT_EQ(stamp.size(), 24u) << stamp;
    EXPECT_EQ(stamp.back(), 'Z');
    EXPECT_EQ(dataA("/service/todo/reload"), r.body["data"]);

    ASSERT_EQ(postA("/service/todo/update", {{"category", "FILM"}, {"memo", ""}}).status, 200);
    EXPECT_EQ(dataA("/service/todo").size(), 2u);
}

TEST_P(Home, SenderDetailsAreEmptyUntilSavedAndKeptPerSeller) {
    EXPECT_EQ(dataA("/service/sender"),
              json({{"shopName", ""}, {"phone", ""}, {"zipCode", ""}, {"address", ""}}));
    const json sender = {{"shopName", "  모노 스튜디오 "},
                         {"phone", "010-1234-5678"},
                         {"zipCode", "04524"},
                         {"address", "서울 중구 1"}};
    const HttpResult saved = postA("/service/sender", sender);
    ASSERT_EQ(saved.status, 200) << saved.raw;
    EXPECT_EQ(dataA("/service/sender")["shopName"], "모노 스튜디오");
    EXPECT_EQ(dataA("/service/sender")["zipCode"], "04524"); // text: the leading zero stays
    ASSERT_EQ(
        postA("/service/sender", {{"shopName", "모노"}, {"phone", ""}, {"zipCode", ""}, {"address", ""}})
            .status,
        200);
    EXPECT_EQ(dataA("/service/sender")["phone"], "");
    // Another seller sees only her own.
    EXPECT_EQ(svc->get("/service/sender", tokenB).body["data"]["shopName"], "");

    // Refused whole: what was saved stays.
    for (const json& bad :
         {json({{"shopName", "모노"}, {"phone", "010-12a4-5678"}, {"zipCode", ""}, {"address", ""}}),
          json({{"shopName", "모노"}, {"phone", "0101"}, {"zipCode", ""}, {"address", ""}}),
          json({{"shopName", "모노"}, {"phone", ""}, {"zipCode", "0452"}, {"address", ""}}),
          json({{"shopName", "모노"}, {"phone", ""}, {"zipCode", "abcde"}, {"address", ""}}),
          json({{"shopName", 3}, {"phone", ""}, {"zipCode", ""}, {"address", ""}}),
          json({{"phone", ""}, {"zipCode", ""}, {"address", ""}})})
        expectRefused(postA("/service/sender", bad), {400});
    EXPECT_EQ(dataA("/service/sender")["shopName"], "모노");
}

INSTANTIATE_TEST_SUITE_P(Backends, Home, kBackends, backendLabel);

// --- catalogue --------------------------------------------------------------------------------------

using Catalogue = SellerTest<Backend>;

TEST_P(Catalogue, ProductsCarryTheirListingsAndOptions) {
    const json products = dataA("/service/product");
    ASSERT_EQ(products.size(), 3u);
    EXPECT_EQ(products[0]["id"], a.ablyOnly) << "newest registration first";

    const json shirt = productA(a.twoMarkets);
    EXPECT_EQ(keysOf(shirt),
              json({"ably_no", "cafe24_no", "id", "naver_no", "options", "represent_image_url",
                    "represent_product_name", "represent_reg_date", "represent_sale_price", "zigzag_no"}));
    EXPECT_EQ(shirt["represent_product_name"], "린넨 오버핏 셔츠");
    EXPECT_EQ(shirt["represent_sale_price"], 39000.0);
    EXPECT_EQ(shirt["represent_reg_date"], "2026-02-01T01:00:00.000Z");
    EXPECT_EQ(shirt["naver_no"], "N-1001");
    EXPECT_EQ(shirt["zigzag_no"], "Z-2001");
    EXPECT_TRUE(shirt["cafe24_no"].is_null());
    EXPECT_TRUE(shirt["ably_no"].is_null());
    EXPECT_EQ(
        shirt["options"],
        json::array({{{"id", a.optionBlackS}, {"option_config", "블랙/S"}, {"option_name", "색상/사이즈"}},
                     {{"id", a.optionBlackM}, {"option_config", "블랙/M"}, {"option_name", "색상/사이즈"}}}));
    EXPECT_EQ(productA(a.single)["options"], json::array()) << "a product without options lists none";

    const json stat = dataA("/service/product/" + std::to_string(a.twoMarkets) + "/stat");
    ASSERT_EQ(stat.size(), 2u);
    EXPECT_EQ(stat[0]["platform"], "naver");
    EXPECT_EQ(stat[0]["product_name"], "[네이버] 린넨 셔츠");
    EXPECT_EQ(stat[0]["image_url"], "https://img.example/n.jpg");
    EXPECT_EQ(stat[0]["sale_price"], 41000.0);
    EXPECT_EQ(stat[1]["platform"], "zigzag");
}

TEST_P(Catalogue, NameAndPriceChange) {
    ASSERT_EQ(
        postA("/service/product/change-name", {{"productId", a.single}, {"productName", "골지 양말 3종"}})
            .status,
        200);
    ASSERT_EQ(
        postA("/service/product/change-price", {{"productId", a.single}, {"productPrice", 12500.5}}).status,
        200);
    ASSERT_EQ(
        postA("/service/product/change-price", {{"productId", a.ablyOnly}, {"productPrice", 20000}}).status,
        200);
    EXPECT_EQ(productA(a.single)["represent_product_name"], "골지 양말 3종");
    EXPECT_EQ(productA(a.single)["represent_sale_price"], 12500.5);
    EXPECT_EQ(productA(a.ablyOnly)["represent_sale_price"], 20000.0);
}

TEST_P(Catalogue, LinkMergesListingsAndUnlinkSplitsThemKeepingOptionIds) {
    ASSERT_EQ(postA("/service/stock/inventory/update-bulk",
                    {{"items", {{{"optionId", a.single}, {"quantity", 7}}}}})
                  .status,
              200);

    const HttpResult linked =
        postA("/service/product/link", {{"productIds", {a.twoMarkets, a.single, a.ablyOnly}}});
    ASSERT_EQ(linked.status, 200) << linked.raw;
    ASSERT_EQ(dataA("/service/product").size(), 1u);
    const json merged = productA(a.twoMarkets);
    EXPECT_EQ(merged["cafe24_no"], "C-3001");
    EXPECT_EQ(merged["ably_no"], "4001");
    std::set<std::int64_t> optionIds;
    for (const json& o : merged["options"])
        optionIds.insert(o["id"].get<std::int64_t>());
    EXPECT_EQ(optionIds, (std::set<std::int64_t>{a.optionBlackS, a.optionBlackM, a.single, a.optionIvory}));
    EXPECT_EQ(dataA("/service/product/" + std::to_string(a.twoMarkets) + "/stat").size(), 4u);
    expectRefused(svc->get("/service/product/" + std::to_string(a.single) + "/stat", tokenA), {404});
    // Orders follow their options into the merged product.
    const json orders = dataA("/service/order"); // kept: the loop walks a part of it
    for (const json& line : orders["naver"][0]["products"])
        EXPECT_EQ(line["product_id"], a.twoMarkets);

    const HttpResult unlinked =
        postA("/service/product/unlink", {{"productId", a.twoMarkets}, {"platform", "cafe24"}});
    ASSERT_EQ(unlinked.status, 200) << unlinked.raw;
    const auto detached = unlinked.body["data"]["productId"].get<std::int64_t>();
    const json alone = productA(detached);
    EXPECT_EQ(alone["cafe24_no"], "C-3001");
    EXPECT_TRUE(alone["naver_no"].is_null());
    EXPECT_EQ(alone["represent_product_name"], "골지 양말");
    ASSERT_EQ(alone["options"].size(), 1u);
    EXPECT_EQ(alone["options"][0]["id"], a.single);
    EXPECT_EQ(stockQuantity(svc->get("/service/stock", tokenA).body, "inventories", a.single), 7);
    EXPECT_TRUE(productA(a.twoMarkets)["cafe24_no"].is_null());
}

TEST_P(Catalogue, LinkRefusesProductsSharingAMarketplace) {
    const std::int64_t user = svc->userId("sellera");
    const auto other = svc->service().database().writeFor(user, [&](soci::session& s) {
        zorv::server::CatalogRepository c(s, user);
        const auto id = c.createProduct("린넨 셔츠 (다른 등록)", "", 39000, "2026-02-05T00:00:00.000Z");
        const auto listing = c.createListing(id, "naver", "N-9999", "린넨 셔츠", "", 39000);
        c.createOption(id, listing, "", "", id);
        return id;
    });
    const json before = snapshot(*svc, tokenA);
    expectRefused(postA("/service/product/link", {{"productIds", {a.single, a.twoMarkets, other}}}), {400});
    EXPECT_EQ(snapshot(*svc, tokenA), before);
}

INSTANTIATE_TEST_SUITE_P(Backends, Catalogue, kBackends, backendLabel);

// --- linking keeps the seller's own name and price; options with equal texts become one ------------

namespace {

struct LinkCase {
    const char* name;
    // Edits before the link; returns the ids to link, in the order they were ticked.
    std::function<std::vector<std::int64_t>(SellerTest<std::tuple<Backend, struct LinkCase>>&)> prepare;
    const char* expectedName;
    double expectedPrice;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

using Linking = SellerTest<std::tuple<Backend, LinkCase>>;

namespace {

// The product of three marketplaces, renamed and repriced by the seller, whose Ably registration is
// then split off again; the split-off comes first or second when they are linked back.
std::vector<std::int64_t> splitAbly(Linking& t, bool splitOffFirst) {
    const SellerFixture& f = t.fixture();
    EXPECT_EQ(t.post("/service/product/link", {{"productIds", {f.twoMarkets, f.ablyOnly}}}).status, 200);
    EXPECT_EQ(
        t.post("/service/product/change-name", {{"productId", f.twoMarkets}, {"productName", "린넨 셔츠 v2"}})
            .status,
        200);
    EXPECT_EQ(t.post("/service/product/change-price", {{"productId", f.twoMarkets}, {"productPrice", 20000}})
                  .status,
              200);
    const HttpResult split =
        t.post("/service/product/unlink", {{"productId", f.twoMarkets}, {"platform", "ably"}});
    EXPECT_EQ(split.status, 200) << split.raw;
    const auto ably = split.body["data"]["productId"].get<std::int64_t>();
    const json alone = t.product(ably);
    EXPECT_EQ(alone["represent_product_name"], "와이드 슬랙스") << "the listing's name";
    EXPECT_EQ(alone["represent_sale_price"], 20000.0) << "the product's price, not the listing's 45,000";
    return splitOffFirst ? std::vector<std::int64_t>{ably, f.twoMarkets}
                         : std::vector<std::int64_t>{f.twoMarkets, ably};
}

const LinkCase kLinkCases[] = {
    {"SplitOffTickedFirst", [](Linking& t) { return splitAbly(t, true); }, "린넨 셔츠 v2", 20000},
    {"OriginalTickedFirst", [](Linking& t) { return splitAbly(t, false); }, "린넨 셔츠 v2", 20000},
    {"NoneEditedFirstDecides",
     [](Linking& t) { return std::vector<std::int64_t>{t.fixture().ablyOnly, t.fixture().twoMarkets}; },
     "와이드 슬랙스", 45000},
    {"BothRenamedFirstDecides",
     [](Linking& t) {
         const SellerFixture& f = t.fixture();
         t.post("/service/product/change-name", {{"productId", f.ablyOnly}, {"productName", "슬랙스 A"}});
         t.post("/service/product/change-name", {{"productId", f.twoMarkets}, {"productName", "셔츠 B"}});
         return std::vector<std::int64_t>{f.twoMarkets, f.ablyOnly};
     },
     "셔츠 B", 39000},
    {"NameFromOnePriceFromTheOther",
     [](Linking& t) {
         const SellerFixture& f = t.fixture();
         t.post("/service/product/change-price", {{"productId", f.ablyOnly}, {"productPrice", 30000}});
         t.post("/service/product/change-name", {{"productId", f.twoMarkets}, {"productName", "셔츠 C"}});
         return std::vector<std::int64_t>{f.ablyOnly, f.twoMarkets};
     },
     "셔츠 C", 30000},
};

} // namespace

TEST_P(Linking, KeepsTheSellersOwnNameAndPriceAndTheFirstProductsId) {
    const LinkCase& c = std::get<1>(GetParam());
    const std::vector<std::int64_t> ids = c.prepare(*this);
    const HttpResult linked = post("/service/product/link", {{"productIds", ids}});
    ASSERT_EQ(linked.status, 200) << linked.raw;
    const json merged = product(ids.front());
    ASSERT_TRUE(merged.is_object()) << "the first product of the request stays";
    EXPECT_TRUE(product(ids.back()).is_null());
    EXPECT_EQ(merged["represent_product_name"], c.expectedName);
    EXPECT_EQ(merged["represent_sale_price"], c.expectedPrice);
    std::set<std::string> texts;
    for (const json& o : merged["options"])
        EXPECT_TRUE(texts.insert(o["option_config"].get<std::string>()).second) << o.dump();
}

INSTANTIATE_TEST_SUITE_P(Table, Linking, ::testing::Combine(kBackends, ::testing::ValuesIn(kLinkCases)),
                         caseLabel<LinkCase>);

// Equal option texts in the linked products become one option, whichever was ticked first; its
// order lines, stock and backorders go with it.
using OptionMerge = SellerTest<std::tuple<Backend, bool>>;

TEST_P(OptionMerge, EqualTextsBecomeOneWithTheirOrdersAndStock) {
    const bool uploadedFirst = std::get<1>(GetParam());
    // An Ably product without options ("단일 상품") and one whose option text equals the shirt's.
    json records = json::array({ablyRecord("M-1", "MO-1", 9101, "단일 상품", "결제 완료", 2),
                                ablyRecord("M-2", "MO-2", 9102, "블랙/S", "결제 완료", 1)});
    ASSERT_EQ(postA("/service/ably/upload-order", records).status, 200);
    std::int64_t socks = 0, shirt = 0;
    for (const json& p : dataA("/service/product")) {
        if (p["ably_no"] == "9101")
            socks = p["id"].get<std::int64_t>();
        if (p["ably_no"] == "9102")
            shirt = p["id"].get<std::int64_t>();
    }
    ASSERT_TRUE(socks && shirt);
    const std::int64_t shirtBlackS = productA(shirt)["options"][0]["id"].get<std::int64_t>();
    // Stock on both sides of each pair.
    ASSERT_EQ(
        postA("/service/stock/inventory/update-bulk", {{"items",
                                                        {{{"optionId", a.single}, {"quantity", 3}},
                                                         {{"optionId", socks}, {"quantity", 4}},
                                                         {{"optionId", shirtBlackS}, {"quantity", 5}}}}})
            .status,
        200);
    ASSERT_EQ(
        postA("/service/stock/backorder/update-bulk", {{"items", {{{"optionId", socks}, {"quantity", 6}}}}})
            .status,
        200);

    auto link = [&](std::vector<std::int64_t> ids) {
        if (uploadedFirst)
            std::reverse(ids.begin(), ids.end());
        const HttpResult r = postA("/service/product/link", {{"productIds", ids}});
        EXPECT_EQ(r.status, 200) << r.raw;
        return ids;
    };
    const auto single = link({a.single, socks});
    const auto shirts = link({a.twoMarkets, shirt});

    // One "단일 상품": the product's own id when it is the first one's, and no options listed then.
    const std::int64_t keptSingle = single.front();
    const json merged = productA(keptSingle);
    EXPECT_EQ(merged["options"], json::array()) << merged.dump();
    const std::int64_t keptBlackS = uploadedFirst ? shirtBlackS : a.optionBlackS;
    const std::int64_t goneBlackS = uploadedFirst ? a.optionBlackS : shirtBlackS;
    int blackS = 0;
    const json shirtProduct = productA(shirts.front());
    for (const json& o : shirtProduct["options"])
        if (o["option_config"] == "블랙/S") {
            ++blackS;
            EXPECT_EQ(o["id"], keptBlackS);
        }
    EXPECT_EQ(blackS, 1) << shirtProduct.dump();

    const json stock = svc->get("/service/stock", tokenA).body;
    EXPECT_EQ(stockQuantity(stock, "inventories", keptSingle), 7);
    EXPECT_EQ(stockQuantity(stock, "backorders", keptSingle), 6);
    EXPECT_EQ(stockQuantity(stock, "inventories", single.back()), 0);
    EXPECT_EQ(stockQuantity(stock, "backorders", single.back()), 0);
    EXPECT_EQ(stockQuantity(stock, "inventories", keptBlackS), 3 + 5) << "the fixture's 3 and the upload's 5";
    EXPECT_EQ(stockQuantity(stock, "inventories", goneBlackS), 0);

    // Order lines follow: the naver line on the socks and the Ably lines.
    const json orders = dataA("/service/order");
    std::map<std::string, std::int64_t> optionOf;
    for (const auto& [market, list] : orders.items())
        for (const json& o : list)
            for (const json& l : o["products"])
                optionOf[l["product_order_no"].get<std::string>()] = l["option_id"].get<std::int64_t>();
    EXPECT_EQ(optionOf["2026030100001-2"], keptSingle);
    EXPECT_EQ(optionOf["M-1"], keptSingle);
    EXPECT_EQ(optionOf["2026030100001-1"], keptBlackS);
    EXPECT_EQ(optionOf["M-2"], keptBlackS);

    // A later import of the same Ably listing finds the option that stayed instead of making another.
    ASSERT_EQ(postA("/service/ably/upload-order",
                    json::array({ablyRecord("M-3", "MO-3", 9102, "블랙/S", "결제 완료", 1)}))
                  .status,
              200);
    int after = 0;
    const json reimported = productA(shirts.front());
    for (const json& o : reimported["options"])
        after += o["option_config"] == "블랙/S";
    EXPECT_EQ(after, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, OptionMerge, ::testing::Combine(kBackends, ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(backendName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_UploadedTickedFirst"
                                                             : "_FixtureTickedFirst");
                         });

// --- stock ------------------------------------------------------------------------------------------

using Stock = SellerTest<Backend>;

TEST_P(Stock, ListsInventoryAndBackordersWithTheirProducts) {
    const HttpResult r = svc->get("/service/stock", tokenA);
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(r.body["inventories"].size(), 1u);
    EXPECT_EQ(r.body["inventories"][0], json({{"option_id", a.optionBlackS},
                                              {"product_id", a.twoMarkets},
                                              {"product_name", "린넨 오버핏 셔츠"},
                                              {"option_config", "블랙/S"},
                                              {"image_url", "https://img.example/shirt.jpg"},
                                              {"quantity", 3}}));
    ASSERT_EQ(r.body["backorders"].size(), 1u);
    EXPECT_EQ(r.body["backorders"][0]["option_id"], a.optionBlackM);
    EXPECT_EQ(r.body["backorders"][0]["quantity"], 5);
}

TEST_P(Stock, AProductWithoutOptionsIsStockedByItsOwnIdButAProductWithOptionsIsNot) {
    ASSERT_EQ(postA("/service/stock/inventory/add", {{"optionId", a.single}, {"quantity", 1}}).status, 200);
    const json stock = svc->get("/service/stock", tokenA).body;
    json row;
    for (const json& item : stock["inventories"])
        if (item["option_id"] == a.single)
            row = item;
    EXPECT_EQ(row["option_config"], "단일 상품");
    EXPECT_EQ(row["product_id"], a.single);
    EXPECT_EQ(row["quantity"], 1);
    expectRefused(postA("/service/stock/inventory/add", {{"optionId", a.twoMarkets}, {"quantity", 1}}),
                  {400});
}

TEST_P(Stock, AddsSetsArrivesAndAddsInBulk) {
    ASSERT_EQ(postA("/service/stock/backorder/add", {{"optionId", a.optionIvory}, {"quantity", 1}}).status,
              200);
    ASSERT_EQ(postA("/service/stock/backorder/add", {{"optionId", a.optionIvory}, {"quantity", 1}}).status,
              200);
    ASSERT_EQ(
        postA("/service/stock/backorder/update-bulk", {{"items",
                                                        {{{"optionId", a.optionIvory}, {"quantity", 4}},
                                                         {{"optionId", a.optionBlackM}, {"quantity", 6}}}}})
            .status,
        200);
    ASSERT_EQ(postA("/service/stock/backorder/arrive", {{"optionId", a.optionIvory}, {"quantity", 4}}).status,
              200);
    expectRefused(postA("/service/stock/backorder/arrive", {{"optionId", a.optionBlackM}, {"quantity", 7}}),
                  {400});
    ASSERT_EQ(
        postA("/service/stock/backorder/arrive", {{"optionId", a.optionBlackM}, {"quantity", 2}}).status,
        200);
    ASSERT_EQ(
        postA("/service/stock/backorder/add-bulk", {{"items",
                                                     {{{"optionId", a.optionBlackS}, {"quantity", 3}},
                                                      {{"optionId", a.optionBlackM}, {"quantity", 1}}}}})
            .status,
        200);
    ASSERT_EQ(postA("/service/stock/inventory/update-bulk",
                    {{"items", {{{"optionId", a.optionBlackS}, {"quantity", 0}}}}})
                  .status,
              200);

    const json stock = svc->get("/service/stock", tokenA).body;
    EXPECT_EQ(stockQuantity(stock, "backorders", a.optionIvory), 0);
    EXPECT_EQ(stockQuantity(stock, "inventories", a.optionIvory), 4);
    EXPECT_EQ(stockQuantity(stock, "backorders", a.optionBlackM), 5);
    EXPECT_EQ(stockQuantity(stock, "inventories", a.optionBlackM), 2);
    EXPECT_EQ(stockQuantity(stock, "backorders", a.optionBlackS), 3);
    EXPECT_EQ(stockQuantity(stock, "inventories", a.optionBlackS), 0);
    for (const char* list : {"backorders", "inventories"})
        for (const json& item : stock[list])
            EXPECT_GT(item["quantity"].get<std::int64_t>(), 0) << "an emptied row leaves the list";
}

// A wholesale completion books a product without options by the product's own id (products and options
// share one id sequence); a list with any bad entry is refused whole and changes nothing.
TEST_P(Stock, BulkBackorderAddTakesAProductsOwnIdAndRefusesABadListWhole) {
    ASSERT_EQ(postA("/service/stock/backorder/add-bulk", {{"items",
                                                           {{{"optionId", a.single}, {"quantity", 2}},
                                                            {{"optionId", a.optionIvory}, {"quantity", 1}}}}})
                  .status,
              200);
    ASSERT_EQ(
        postA("/service/stock/backorder/add-bulk", {{"items", {{{"optionId", a.single}, {"quantity", 3}}}}})
            .status,
        200);
    json stock = svc->get("/service/stock", tokenA).body;
    EXPECT_EQ(stockQuantity(stock, "backorders", a.single), 5) << "adds, never replaces";
    EXPECT_EQ(stockQuantity(stock, "backorders", a.optionIvory), 1);
    for (const json& item : stock["backorders"])
        if (item["option_id"] == a.single) {
            EXPECT_EQ(item["option_config"], "단일 상품");
            EXPECT_EQ(item["product_id"], a.single);
        }

    const json good = {{"optionId", a.optionBlackS}, {"quantity", 1}};
    const std::vector<std::pair<const char*, json>> refused = {
        {"the same option twice", {good, {{"optionId", a.optionBlackS}, {"quantity", 2}}}},
        {"a quantity of 0", {good, {{"optionId", a.optionIvory}, {"quantity", 0}}}},
        {"a negative quantity", {good, {{"optionId", a.optionIvory}, {"quantity", -1}}}},
        {"a product that has options", {good, {{"optionId", a.twoMarkets}, {"quantity", 1}}}},
        {"an id nobody owns", {good, {{"optionId", 987654321}, {"quantity", 1}}}},
        {"a quantity as text", {good, {{"optionId", a.optionIvory}, {"quantity", "1"}}}},
    };
    for (const auto& [why, items] : refused) {
        SCOPED_TRACE(why);
        expectRefused(postA("/service/stock/backorder/add-bulk", {{"items", items}}), {400});
    }
    // Seller B cannot book seller A's options.
    expectRefused(svc->post("/service/stock/backorder/add-bulk", {{"items", {good}}}, tokenB), {400});
    stock = svc->get("/service/stock", tokenA).body;
    EXPECT_EQ(stockQuantity(stock, "backorders", a.optionBlackS), 0) << "a refused list books nothing";
    EXPECT_EQ(stockQuantity(stock, "backorders", a.single), 5);
    EXPECT_EQ(stockQuantity(stock, "backorders", a.optionIvory), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, Stock, kBackends, backendLabel);

// --- orders, sales, settlements -----------------------------------------------------------------------

using Orders = SellerTest<Backend>;

TEST_P(Orders, LinesCarryTheProductsNameAsStockDoesAfterARename) {
    ASSERT_EQ(
        postA("/service/product/change-name", {{"productId", a.twoMarkets}, {"productName", "린넨 셔츠 v2"}})
            .status,
        200);
    ASSERT_EQ(postA("/service/stock/inventory/add", {{"optionId", a.optionBlackS}, {"quantity", 1}}).status,
              200);
    const HttpResult stock = svc->get("/service/stock", tokenA);
    ASSERT_EQ(stock.status, 200) << stock.raw;
    std::string stockName;
    for (const json& row : stock.body["inventories"])
        if (row["option_id"] == a.optionBlackS)
            stockName = row["product_name"];
    EXPECT_EQ(stockName, "린넨 셔츠 v2");
    const json orders = dataA("/service/order");
    bool seen = false;
    for (const json& order : orders["naver"])
        for (const json& line : order["products"])
            if (line["option_id"] == a.optionBlackS) {
                EXPECT_EQ(line["product_name"], stockName)
                    << "the packing desk matches lines to stock by name";
                seen = true;
            }
    EXPECT_TRUE(seen);
}

TEST_P(Orders, AnswerByMarketplaceWithOrderAndLineKeys) {
    const json data = dataA("/service/order");
    EXPECT_EQ(keysOf(data), json({"ably", "cafe24", "naver", "zigzag"}));
    ASSERT_EQ(data["naver"].size(), 1u);
    const json& order = data["naver"][0];
    EXPECT_EQ(order["order_no"], "2026030100001");
    EXPECT_EQ(order["order_date"], "2026-03-01T02:00:00.000Z");
    EXPECT_EQ(order["buyer_name"], "김하늘");
    ASSERT_EQ(order["products"].size(), 2u);
    const json& line = order["products"][0];
    for (const char* key : {"product_order_no", "product_order_status", "claim_status", "option_id",
                            "quantity", "remain_quantity", "product_name", "image_url", "option_config",
                            "product_id", "is_wholesaler_ordered", "order_date"})
        EXPECT_TRUE(line.contains(key)) << key;
    EXPECT_EQ(line["option_id"], a.optionBlackS);
    EXPECT_EQ(line["product_id"], a.twoMarkets);
    // The product's own name, as the stock rows carry it (the packing desk matches lines to stock by name);
    // the listing's name on that marketplace ("[네이버] …") would never match.
    EXPECT_EQ(line["product_name"], productA(a.twoMarkets)["represent_product_name"]);
    EXPECT_NE(line["product_name"], "[네이버] 린넨 셔츠");
    EXPECT_EQ(line["option_config"], "블랙/S");
    EXPECT_EQ(line["quantity"], 2);
    EXPECT_TRUE(line["claim_status"].is_null());
    EXPECT_EQ(order["products"][1]["option_config"], "단일 상품");
    EXPECT_EQ(order["products"][1]["product_name"], "골지 양말 세트") << "the product's name";
    EXPECT_EQ(dataA("/service/order/reload"), data);
}

TEST_P(Orders, SalesAreSummedPerDayProductAndStatus) {
    const json sales = svc->get("/service/sale", tokenA).body;
    EXPECT_EQ(keysOf(sales), json({"ably", "cafe24", "naver", "zigzag"}));
    ASSERT_EQ(sales["naver"].size(), 2u);
    json shirt, socks;
    for (const json& day : sales["naver"])
        (day["product_id"] == a.twoMarkets ? shirt : socks) = day;
    EXPECT_EQ(shirt, json({{"date", "2026-03-01"},
                           {"product_id", a.twoMarkets},
                           {"totalAmount", 82000.0},
                           {"totalCnt", 2},
                           {"statuses", {{"PAYED", {{"amount", 82000.0}, {"count", 2}}}}}}));
    EXPECT_EQ(socks["statuses"], json({{"CANCELED", {{"amount", 9900.0}, {"count", 1}}}}));
}

TEST_P(Orders, SettlementsAreABareListNewestFirst) {
    const HttpResult r = svc->get("/service/finance", tokenA);
    ASSERT_EQ(r.status, 200);
    ASSERT_TRUE(r.body.is_array());
    ASSERT_EQ(r.body.size(), 2u);
    EXPECT_GT(r.body[0]["id"].get<std::int64_t>(), r.body[1]["id"].get<std::int64_t>());
    const json& paid = r.body[1];
    EXPECT_EQ(paid["settlement_amount"], 120000.0);
    EXPECT_EQ(paid["settlement_status"], "COMPLETED");
    EXPECT_EQ(paid["platform"], "naver");
    EXPECT_EQ(paid["completed_date"], "2026-03-05T09:00:00.000Z");
    EXPECT_EQ(paid["user_id"], svc->userId("sellera"));
    EXPECT_TRUE(r.body[0]["completed_date"].is_null());
    EXPECT_TRUE(r.body[0]["settlement_account"].is_null());
    EXPECT_EQ(svc->get("/service/finance/reload", tokenA).body, r.body);
}

TEST_P(Orders, AblyUploadCreatesProductsAndOrdersAndAReuploadChangesNothing) {
    const json records = {ablyRecord("A-1", "AO-1", 5001, "베이지/FREE", "결제 완료", 2),
                          ablyRecord("A-2", "AO-1", 5001, "블랙/FREE", "취소 요청"),
                          ablyRecord("A-3", "AO-2", 5002, "단일 상품", "구매확정")};
    const HttpResult first = postA("/service/ably/upload-order", records);
    ASSERT_EQ(first.status, 200) << first.raw;
    EXPECT_EQ(first.body["count"], 3);
    EXPECT_EQ(first.body["created"], 3);
    const json before = snapshot(*svc, tokenA);

    const HttpResult again = postA("/service/ably/upload-order", records);
    ASSERT_EQ(again.status, 200) << again.raw;
    EXPECT_EQ(again.body["updated"], 3);
    EXPECT_EQ(snapshot(*svc, tokenA), before);

    const json ably = before["/service/order"]["data"]["ably"];
    ASSERT_EQ(ably.size(), 2u);
    std::map<std::string, json> lines;
    for (const json& order : ably)
        for (const json& line : order["products"])
            lines[line["product_order_no"]] = line;
    EXPECT_EQ(lines["A-1"]["product_order_status"], "PAYED");
    EXPECT_EQ(lines["A-1"]["quantity"], 2);
    EXPECT_EQ(lines["A-1"]["option_config"], "베이지/FREE");
    EXPECT_EQ(lines["A-2"]["claim_status"], "CANCEL_REQUEST");
    EXPECT_EQ(lines["A-3"]["product_order_status"], "PURCHASE_DECIDED");
    EXPECT_EQ(lines["A-3"]["option_config"], "단일 상품");
    EXPECT_EQ(lines["A-1"]["product_id"], lines["A-2"]["product_id"]) << "one product, two options";
    EXPECT_EQ(lines["A-3"]["option_id"], lines["A-3"]["product_id"]) << "single product: its own id";
    EXPECT_EQ(before["/service/product"]["data"].size(), 5u);

    // A later file with a changed state updates the line in place.
    const HttpResult changed =
        postA("/service/ably/upload-order",
              json::array({ablyRecord("A-2", "AO-1", 5001, "블랙/FREE", "취소 완료")}));
    ASSERT_EQ(changed.status, 200) << changed.raw;
    const json ordersAnswer = dataA("/service/order"); // kept: the loop walks a part of it
    for (const json& order : ordersAnswer["ably"])
        for (const json& line : order["products"])
            if (line["product_order_no"] == "A-2") {
                EXPECT_EQ(line["product_order_status"], "CANCELED");
                EXPECT_TRUE(line["claim_status"].is_null());
            }
}

TEST_P(Orders, TextsWithQuotesBackslashesAndControlCharactersComeBackIntact) {
    const std::string name = "따옴표 \"A\" 역슬래시 \\ 줄\n바꿈\t탭 \u0001 끝";
    json record = ablyRecord("Q-1", "QO-1", 8001, "블랙/\"S\"", "결제 완료");
    record["상품명"] = name;
    record["수취인명"] = "이\r수령";
    ASSERT_EQ(postA("/service/ably/upload-order", json::array({record})).status, 200);
    const json order = dataA("/service/order")["ably"][0];
    EXPECT_EQ(order["buyer_name"], "이\r수령");
    EXPECT_EQ(order["products"][0]["product_name"], name);
    EXPECT_EQ(order["products"][0]["option_config"], "블랙/\"S\"");
}

TEST_P(Orders, AMalformedAblyRecordNamesItsRowAndNothingIsStored) {
    json records = {ablyRecord("A-1", "AO-1", 5001, "베이지/FREE", "결제 완료"),
                    ablyRecord("A-2", "AO-1", 5001, "블랙/FREE", "결제 완료")};
    records[1]["수량"] = "두 개";
    const json before = snapshot(*svc, tokenA);
    const HttpResult r = postA("/service/ably/upload-order", records);
    expectRefused(r, {400});
    EXPECT_NE(r.body["message"].get<std::string>().find("2번째 행"), std::string::npos) << r.raw;
    EXPECT_EQ(snapshot(*svc, tokenA), before);
}

TEST_P(Orders, AblyUploadKeepsTheReceiverAndAShippedLineStaysShipped) {
    json record = ablyRecord("R-1", "RO-1", 6001, "블랙/FREE", "결제 완료");
    record["수취인명"] = "최수취";
    record["수취인 연락처"] = "010-5555-6666";
    record["우편번호"] = "06236";
    record["배송지 주소"] = "서울특별시 강남구 테헤란로 152, 12층";
    record["배송 메모"] = "문 앞";
    ASSERT_EQ(postA("/service/ably/upload-order", json::array({record})).status, 200);
    auto& db = svc->service().database();
    const long long user = svc->userId("sellera");
    const auto receiver = db.read([&](soci::session& s) {
        std::string name, phone, zip, address, memo;
        s << "SELECT receiver_name, receiver_phone, zip_code, address, delivery_memo FROM orders"
             " WHERE user_id = :u AND platform = 'ably' AND order_no = 'RO-1'",
            soci::use(user), soci::into(name), soci::into(phone), soci::into(zip), soci::into(address),
            soci::into(memo);
        return std::vector<std::string>{name, phone, zip, address, memo};
    });
    EXPECT_EQ(receiver, (std::vector<std::string>{"최수취", "010-5555-6666", "06236",
                                                  "서울특별시 강남구 테헤란로 152, 12층", "문 앞"}));

    // The packing view ships the line; the same file uploaded again must not make it "paid" again.
    db.write([&](soci::session& s) {
        s << "UPDATE order_lines SET status = 'DELIVERING' WHERE user_id = :u AND product_order_no = 'R-1'",
            soci::use(user);
    });
    ASSERT_EQ(postA("/service/ably/upload-order", json::array({record})).status, 200);
    const auto lineStatus = [&] {
        const json orders = dataA("/service/order");
        for (const json& order : orders["ably"])
            for (const json& line : order["products"])
                if (line["product_order_no"] == "R-1")
                    return line["product_order_status"].get<std::string>();
        return std::string();
    };
    EXPECT_EQ(lineStatus(), "DELIVERING");
    // A later state from Ably still moves it on.
    record["주문상태"] = "배송 완료";
    ASSERT_EQ(postA("/service/ably/upload-order", json::array({record})).status, 200);
    EXPECT_EQ(lineStatus(), "DELIVERED");
}

// The packing export reads the receiver from the cached orders answer: a later file that moves only
// the parcel's destination must reach it, and the same file again must leave the cache alone.
TEST_P(Orders, AReuploadThatChangesOnlyTheReceiverReachesTheOrdersAnswer) {
    json record = ablyRecord("V-1", "VO-1", 6201, "블랙/FREE", "결제 완료");
    ASSERT_EQ(postA("/service/ably/upload-order", json::array({record})).status, 200);
    const auto receiverOf = [&](const char* key) {
        const json orders = dataA("/service/order"); // kept: the loop walks a part of it
        for (const json& order : orders["ably"])
            if (order["order_no"] == "VO-1")
                return order[key].get<std::string>();
        return std::string("(no order)");
    };
    EXPECT_EQ(receiverOf("address"), "서울");

    auto& answers = svc->service().answers();
    answers.waitIdle();
    const auto versions = versionsOf(*svc, "sellera");
    ASSERT_EQ(postA("/service/ably/upload-order", json::array({record})).status, 200);
    EXPECT_EQ(versionsOf(*svc, "sellera")[2], versions[2]) << "the same file moved the orders version";

    const std::tuple<const char*, const char*, const char*> changes[] = {
        {"배송지 주소", "address", "부산광역시 해운대구 센텀로 1"},
        {"수취인 연락처", "receiver_phone", "010-7777-8888"},
        {"우편번호", "zip_code", "48058"},
        {"배송 메모", "delivery_memo", "경비실"},
        {"수취인명", "receiver_name", "김수령"}};
    for (const auto& [column, key, value] : changes) {
        SCOPED_TRACE(column);
        record[column] = value;
        const HttpResult r = postA("/service/ably/upload-order", json::array({record}));
        ASSERT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(r.body["updated"], 1);
        EXPECT_EQ(receiverOf(key), value);
    }
}

// Rows of one order that disagree: the order's date, buyer and receiver all come from its first row.
TEST_P(Orders, AnAblyOrderTakesItsDateBuyerAndReceiverFromItsFirstRow) {
    json first = ablyRecord("F-1", "FO-1", 6101, "블랙/FREE", "결제 완료");
    first["결제일"] = "2026-03-01 10:00:00";
    first["수취인명"] = "첫수취";
    first["배송지 주소"] = "첫 주소";
    json second = ablyRecord("F-2", "FO-1", 6101, "화이트/FREE", "결제 완료");
    second["결제일"] = "2026-03-02 11:00:00";
    second["수취인명"] = "둘수취";
    second["배송지 주소"] = "둘 주소";
    ASSERT_EQ(postA("/service/ably/upload-order", json::array({first, second})).status, 200);
    const json order = dataA("/service/order")["ably"][0];
    EXPECT_EQ(order["buyer_name"], "첫수취");
    EXPECT_EQ(order["order_date"].get<std::string>().substr(0, 10), "2026-03-01") << order.dump();
    auto& db = svc->service().database();
    const long long user = svc->userId("sellera");
    const std::string address = db.read([&](soci::session& s) {
        std::string a;
        s << "SELECT address FROM orders WHERE user_id = :u AND order_no = 'FO-1'", soci::use(user),
            soci::into(a);
        return a;
    });
    EXPECT_EQ(address, "첫 주소");
}

TEST_P(Orders, AnAblyUploadOfTwentyThousandRecordsWithLongAddressesIsAccepted) {
    json records = json::array();
    const std::string address(240, 'x');
    for (int i = 0; i < 20000; ++i) {
        json r = ablyRecord("B-" + std::to_string(i), "BO-" + std::to_string(i / 2), 7000 + i % 50,
                            "블랙/FREE", "결제 완료");
        r["배송지 주소"] = "서울특별시 강남구 테헤란로 " + std::to_string(i) + " " + address;
        r["배송 메모"] = "부재 시 문 앞에 놓아 주세요. 경비실에 맡기지 마세요. 감사합니다.";
        records.push_back(std::move(r));
    }
    const std::string body = records.dump();
    ASSERT_GT(body.size(), 16u * 1024 * 1024) << "larger than the old limit";
    const auto started = std::chrono::steady_clock::now();
    // The client waits as long as the program does (3 minutes); the default test client gives up sooner.
    httplib::Client client(svc->service().url());
    client.set_read_timeout(180, 0);
    client.set_write_timeout(180, 0);
    const auto r = client.Post("/service/ably/upload-order", {{"Authorization", "Bearer " + tokenA}}, body,
                               "application/json");
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body.substr(0, 300);
    EXPECT_EQ(json::parse(r->body)["count"], 20000);
    std::cout << "[ stored 20000 Ably records in " << ms.count() << " ms ]" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Backends, Orders, kBackends, backendLabel);

// --- delivery completion ----------------------------------------------------------------------------

namespace {

json shipment(std::initializer_list<std::pair<const char*, std::string>> lines) {
    json items = json::array();
    for (const auto& [platform, number] : lines)
        items.push_back({{"platform", platform}, {"productOrderNo", number}});
    return {{"items", items}};
}

// product_order_no → the line as the orders answer shows it.
std::map<std::string, json> linesOf(const json& data) {
    std::map<std::string, json> out;
    for (auto market = data.begin(); market != data.end(); ++market)
        for (const json& order : market.value())
            for (const json& line : order["products"])
                out[line["product_order_no"]] = line;
    return out;
}

} // namespace

class Delivery : public SellerTest<Backend> {
protected:
    std::map<std::string, json> lines() { return linesOf(dataA("/service/order")); }
    json stock() { return svc->get("/service/stock", tokenA).body; }
    // Ably lines of the fixture's slacks (listing 4001, option 아이보리/FREE).
    void uploadSlacks(const json& records) {
        const HttpResult r = postA("/service/ably/upload-order", records);
        ASSERT_EQ(r.status, 200) << r.raw;
    }
    static json slacks(const std::string& lineNo, const std::string& orderNo, std::int64_t quantity,
                       const std::string& status = "결제 완료") {
        json r = ablyRecord(lineNo, orderNo, 4001, "아이보리/FREE", status, quantity);
        r["상품명"] = "와이드 슬랙스";
        return r;
    }
};

TEST_P(Delivery, ShipsTheLineTakesItsStockAndARepeatIsRefused) {
    const std::string no = "2026030100001-1"; // 2 pieces of optionBlackS; 3 in stock
    const HttpResult r = postA("/service/order/complete-delivery", shipment({{"naver", no}}));
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["result"], true);
    const auto shipped = lines()[no];
    EXPECT_EQ(shipped["product_order_status"], "DELIVERING");
    EXPECT_EQ(shipped["remain_quantity"], 0);
    EXPECT_EQ(shipped["quantity"], 2);
    EXPECT_EQ(stockQuantity(stock(), "inventories", a.optionBlackS), 1);
    EXPECT_EQ(stockQuantity(stock(), "backorders", a.optionBlackM), 5) << "backorders are not stock on hand";

    const json before = snapshot(*svc, tokenA);
    const HttpResult again = postA("/service/order/complete-delivery", shipment({{"naver", no}}));
    expectRefused(again, {409});
    EXPECT_NE(again.body["message"].get<std::string>().find(no), std::string::npos) << again.raw;
    EXPECT_EQ(snapshot(*svc, tokenA), before);
}

TEST_P(Delivery, ALineTheStockDoesNotCoverRefusesTheWholeRequest) {
    uploadSlacks({slacks("S-1", "SO-1", 2), slacks("S-2", "SO-2", 1)});
    ASSERT_EQ(postA("/service/stock/inventory/add", {{"optionId", a.optionIvory}, {"quantity", 2}}).status,
              200);
    const json before = snapshot(*svc, tokenA);
    const HttpResult r = postA("/service/order/complete-delivery",
                               shipment({{"naver", "2026030100001-1"}, {"ably", "S-1"}, {"ably", "S-2"}}));
    expectRefused(r, {409});
    const std::string message = r.body["message"];
    EXPECT_NE(message.find("재고가 부족합니다"), std::string::npos) << message;
    EXPECT_NE(message.find("와이드 슬랙스"), std::string::npos) << message;
    EXPECT_EQ(snapshot(*svc, tokenA), before) << "the covered lines before it are not shipped either";

    // Each line that fits goes through on its own.
    ASSERT_EQ(postA("/service/order/complete-delivery", shipment({{"ably", "S-1"}})).status, 200);
    EXPECT_EQ(stockQuantity(stock(), "inventories", a.optionIvory), 0);
    const json inventories =
        stock()["inventories"]; // held: a loop over a temporary's member reads freed memory
    for (const json& row : inventories)
        EXPECT_NE(row["option_id"], a.optionIvory) << "an emptied row leaves the list";
    EXPECT_EQ(lines()["S-2"]["product_order_status"], "PAYED");
}

TEST_P(Delivery, ALineWithAClaimOrNotPaidIsRefused) {
    uploadSlacks({slacks("C-1", "CO-1", 1, "취소 요청"), slacks("C-2", "CO-2", 1, "배송 준비중"),
                  slacks("C-3", "CO-3", 1, "배송중")});
    ASSERT_EQ(postA("/service/stock/inventory/add", {{"optionId", a.optionIvory}, {"quantity", 5}}).status,
              200);
    ASSERT_EQ(lines()["C-1"]["claim_status"], "CANCEL_REQUEST");
    const json before = snapshot(*svc, tokenA);
    for (const char* no : {"C-1", "C-3"}) {
        const HttpResult r = postA("/service/order/complete-delivery", shipment({{"ably", no}}));
        expectRefused(r, {409});
        EXPECT_EQ(snapshot(*svc, tokenA), before) << no;
    }
    EXPECT_EQ(postA("/service/order/complete-delivery", shipment({{"ably", "C-2"}})).status, 200)
        << "a line being prepared is still paid";
}

TEST_P(Delivery, StockOfAnotherOptionWithTheSameNameAndTextCoversTheRest) {
    // Another product of the same name and option text, as the packing desk matches them.
    json record = ablyRecord("T-1", "TO-1", 9001, "블랙/S", "결제 완료", 3);
    record["상품명"] = "린넨 오버핏 셔츠";
    uploadSlacks(json::array({record}));
    const json line = lines()["T-1"];
    const std::int64_t own = line["option_id"];
    ASSERT_NE(own, a.optionBlackS);
    ASSERT_EQ(postA("/service/stock/inventory/add", {{"optionId", own}, {"quantity", 1}}).status, 200);

    ASSERT_EQ(postA("/service/order/complete-delivery", shipment({{"ably", "T-1"}})).status, 200);
    const json after = stock();
    EXPECT_EQ(stockQuantity(after, "inventories", own), 0) << "its own option first";
    EXPECT_EQ(stockQuantity(after, "inventories", a.optionBlackS), 1) << "then the same name and text";
    EXPECT_EQ(lines()["T-1"]["product_order_status"], "DELIVERING");
}

TEST_P(Delivery, AReuploadedAblyFileKeepsAShippedLineShipped) {
    const json file = json::array({slacks("U-1", "UO-1", 1)});
    uploadSlacks(file);
    ASSERT_EQ(postA("/service/stock/inventory/add", {{"optionId", a.optionIvory}, {"quantity", 1}}).status,
              200);
    ASSERT_EQ(postA("/service/order/complete-delivery", shipment({{"ably", "U-1"}})).status, 200);
    const json before = snapshot(*svc, tokenA);
    uploadSlacks(file);
    EXPECT_EQ(snapshot(*svc, tokenA), before) << "still shipped, nothing to pack again";
    EXPECT_EQ(lines()["U-1"]["remain_quantity"], 0);
    // A cancellation asked for after the parcel left is kept as a claim on the shipped line.
    uploadSlacks(json::array({slacks("U-1", "UO-1", 1, "취소 요청")}));
    EXPECT_EQ(lines()["U-1"]["product_order_status"], "DELIVERING");
    EXPECT_EQ(lines()["U-1"]["claim_status"], "CANCEL_REQUEST");
}

TEST_P(Delivery, ReceiversReachTheOrdersAnswerAsOrderKeys) {
    json record = slacks("V-1", "VO-1", 1);
    record["수취인명"] = "최수취";
    record["수취인 연락처"] = "010-0123-4567";
    record["우편번호"] = "04524";
    record["배송지 주소"] = "서울특별시 중구 세종대로 110";
    record["배송 메모"] = "=1+1";
    uploadSlacks(json::array({record}));
    const HttpResult r = svc->get("/service/order", tokenA);
    ASSERT_EQ(r.status, 200);
    // Keys in the order written, which a sorted document would hide.
    const auto ordered = nlohmann::ordered_json::parse(r.raw);
    std::vector<std::string> keys;
    for (const auto& [key, value] : ordered["data"]["ably"][0].items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"order_no", "order_date", "buyer_name", "receiver_name",
                                              "receiver_phone", "zip_code", "address", "delivery_memo",
                                              "products"}));
    const json& order = r.body["data"]["ably"][0];
    EXPECT_EQ(order["receiver_name"], "최수취");
    EXPECT_EQ(order["receiver_phone"], "010-0123-4567");
    EXPECT_EQ(order["zip_code"], "04524");
    EXPECT_EQ(order["address"], "서울특별시 중구 세종대로 110");
    EXPECT_EQ(order["delivery_memo"], "=1+1");
    // An order whose marketplace gave no receiver carries empty texts.
    const json& naver = r.body["data"]["naver"][0];
    for (const char* key : {"receiver_name", "receiver_phone", "zip_code", "address", "delivery_memo"})
        EXPECT_EQ(naver[key], "") << key;
}

INSTANTIATE_TEST_SUITE_P(Backends, Delivery, kBackends, backendLabel);

// What a completion takes off stock: what is left to pack, or the whole line when nothing is recorded
// as left (a marketplace that does not report it).
namespace {

struct PackingCase {
    const char* name;
    int quantity;
    int remaining;
    std::int64_t stockAfter; // of optionBlackS, 3 before
};

void PrintTo(const PackingCase& c, std::ostream* os) {
    *os << c.name;
}

const PackingCase kPackingCases[] = {
    {"NothingPackedYet", 2, 2, 1},
    {"PartlyPackedTakesOnlyWhatIsLeft", 3, 1, 2},
    {"NothingRecordedAsLeftTakesTheWhole", 2, 0, 1},
};

} // namespace

using DeliveryTakes = SellerTest<std::tuple<Backend, PackingCase>>;

TEST_P(DeliveryTakes, WhatIsLeftToPackOffStock) {
    const PackingCase& c = std::get<1>(GetParam());
    const std::int64_t user = svc->userId("sellera");
    svc->service().database().writeFor(user, [&](soci::session& s) {
        zorv::server::OrderRepository o(s, user);
        const auto order = o.upsertOrder("naver", "P-100", "2026-03-03T02:00:00.000Z", "정포장");
        zorv::server::OrderLineRecord line;
        line.productOrderNo = "P-100-1";
        line.status = "PAYED";
        line.optionId = a.optionBlackS;
        line.quantity = c.quantity;
        line.remainQuantity = c.remaining;
        line.amount = 41000.0 * c.quantity;
        o.upsertLine(order, "naver", line);
    });
    const HttpResult r = postA("/service/order/complete-delivery", shipment({{"naver", "P-100-1"}}));
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(stockQuantity(svc->get("/service/stock", tokenA).body, "inventories", a.optionBlackS),
              c.stockAfter);
    const json line = linesOf(dataA("/service/order"))["P-100-1"];
    EXPECT_EQ(line["product_order_status"], "DELIVERING");
    EXPECT_EQ(line["remain_quantity"], 0);
    EXPECT_EQ(line["quantity"], c.quantity);
}

INSTANTIATE_TEST_SUITE_P(Table, DeliveryTakes,
                         ::testing::Combine(kBackends, ::testing::ValuesIn(kPackingCases)),
                         caseLabel<PackingCase>);

// --- isolation: seller B aims at seller A's rows ----------------------------------------------------

namespace {

struct Probe {
    const char* name;
    const char* method;
    std::function<std::string(const SellerFixture&)> path;
    std::function<json(const SellerFixture&)> body;
    std::set<int> statuses; // what B gets; 200 only for writes that touch B's own data
};

std::string id(std::int64_t v) {
    return std::to_string(v);
}

const Probe kProbes[] = {
    {"ReadStat",
     "GET",
     [](auto& f) { return "/service/product/" + id(f.twoMarkets) + "/stat"; },
     nullptr,
     {404}},
    {"UpdateEvent",
     "POST",
     [](auto&) { return "/service/calendar/upsert"; },
     [](auto& f) {
         return json{{"id", f.eventId},
                     {"title", "B"},
                     {"description", ""},
                     {"start_date", "2026-03-01T00:00:00.000Z"},
                     {"end_date", "2026-03-01T00:00:00.000Z"},
                     {"color", "blue"}};
     },
     {404}},
    {"DeleteEvent",
     "POST",
     [](auto&) { return "/service/calendar/delete"; },
     [](auto& f) { return json{{"id", f.eventId}}; },
     {404}},
    {"WriteOwnMemo",
     "POST",
     [](auto&) { return "/service/todo/update"; },
     [](auto&) { return json{{"category", "BLOG"}, {"memo", "B의 메모"}}; },
     {200}},
    {"Link",
     "POST",
     [](auto&) { return "/service/product/link"; },
     [](auto& f) { return json{{"productIds", {f.twoMarkets, f.single}}}; },
     {400}},
    {"Unlink",
     "POST",
     [](auto&) { return "/service/product/unlink"; },
     [](auto& f) { return json{{"productId", f.twoMarkets}, {"platform", "naver"}}; },
     {404}},
    {"Rename",
     "POST",
     [](auto&) { return "/service/product/change-name"; },
     [](auto& f) { return json{{"productId", f.single}, {"productName", "B"}}; },
     {404}},
    {"Reprice",
     "POST",
     [](auto&) { return "/service/product/change-price"; },
     [](auto& f) { return json{{"productId", f.single}, {"productPrice", 1}}; },
     {404}},
    {"InventoryAdd",
     "POST",
     [](auto&) { return "/service/stock/inventory/add"; },
     [](auto& f) { return json{{"optionId", f.optionBlackS}, {"quantity", 1}}; },
     {400}},
    {"InventoryAddSingle",
     "POST",
     [](auto&) { return "/service/stock/inventory/add"; },
     [](auto& f) { return json{{"optionId", f.single}, {"quantity", 1}}; },
     {400}},
    {"BackorderAdd",
     "POST",
     [](auto&) { return "/service/stock/backorder/add"; },
     [](auto& f) { return json{{"optionId", f.optionBlackM}, {"quantity", 1}}; },
     {400}},
    {"InventoryUpdateBulk",
     "POST",
     [](auto&) { return "/service/stock/inventory/update-bulk"; },
     [](auto& f) { return json{{"items", {{{"optionId", f.optionBlackS}, {"quantity", 0}}}}}; },
     {400}},
    {"BackorderUpdateBulk",
     "POST",
     [](auto&) { return "/service/stock/backorder/update-bulk"; },
     [](auto& f) { return json{{"items", {{{"optionId", f.optionBlackM}, {"quantity", 0}}}}}; },
     {400}},
    {"Arrive",
     "POST",
     [](auto&) { return "/service/stock/backorder/arrive"; },
     [](auto& f) { return json{{"optionId", f.optionBlackM}, {"quantity", 1}}; },
     {400}},
    {"BackorderAddBulk",
     "POST",
     [](auto&) { return "/service/stock/backorder/add-bulk"; },
     [](auto& f) { return json{{"items", {{{"optionId", f.optionIvory}, {"quantity", 2}}}}}; },
     {400}},
    {"CompleteDelivery",
     "POST",
     [](auto&) { return "/service/order/complete-delivery"; },
     [](auto&) { return json{{"items", {{{"platform", "naver"}, {"productOrderNo", "2026030100001-1"}}}}}; },
     {404}},
    {"AblyUploadSameNumbers",
     "POST",
     [](auto&) { return "/service/ably/upload-order"; },
     [](auto&) { return json::array({ablyRecord("A-1", "AO-1", 4001, "아이보리/FREE", "결제 완료")}); },
     {200}},
};

} // namespace

using Isolation = SellerTest<std::tuple<Backend, Probe>, true>;

TEST_P(Isolation, SellerBCannotReadOrChangeSellerAsRows) {
    const Probe& probe = std::get<1>(GetParam());
    const json before = snapshot(*svc, tokenA);
    const std::string path = probe.path(a);
    const HttpResult r =
        std::string(probe.method) == "GET" ? svc->get(path, tokenB) : svc->post(path, probe.body(a), tokenB);
    if (probe.statuses.count(200))
        EXPECT_EQ(r.status, 200) << r.raw;
    else
        expectRefused(r, probe.statuses);
    EXPECT_EQ(snapshot(*svc, tokenA), before);
}

INSTANTIATE_TEST_SUITE_P(Table, Isolation, ::testing::Combine(kBackends, ::testing::ValuesIn(kProbes)),
                         caseLabel<Probe>);

using IsolationReads = SellerTest<Backend>;

TEST_P(IsolationReads, SellerBSeesNoneOfSellerAsData) {
    const json b = snapshot(*svc, tokenB);
    EXPECT_EQ(b["/service/calendar"]["data"], json::array());
    EXPECT_EQ(b["/service/todo"]["data"], json::array());
    EXPECT_EQ(b["/service/product"]["data"], json::array());
    EXPECT_EQ(b["/service/order"]["data"], json({{"ably", json::array()},
                                                 {"cafe24", json::array()},
                                                 {"naver", json::array()},
                                                 {"zigzag", json::array()}}));
    EXPECT_EQ(b["/service/stock"]["inventories"], json::array());
    EXPECT_EQ(b["/service/stock"]["backorders"], json::array());
    EXPECT_EQ(b["/service/sale"], json({{"ably", json::array()},
                                        {"cafe24", json::array()},
                                        {"naver", json::array()},
                                        {"zigzag", json::array()}}));
    EXPECT_EQ(b["/service/finance"], json::array());
}

INSTANTIATE_TEST_SUITE_P(Backends, IsolationReads, kBackends, backendLabel);

// --- bad input on every write ----------------------------------------------------------------------

namespace {

struct BadWrite {
    const char* name;
    const char* path;
    std::function<std::string(const SellerFixture&)> body;
    std::set<int> statuses = {400};
};

std::string text(const json& j) {
    return j.dump();
}

json event(const json& changes) {
    json e = {{"id", nullptr},
              {"title", "t"},
              {"description", ""},
              {"start_date", "2026-03-01T00:00:00.000Z"},
              {"end_date", "2026-03-02T00:00:00.000Z"},
              {"color", "blue"}};
    e.merge_patch(changes);
    return e;
}

json items(std::initializer_list<std::pair<std::int64_t, json>> list) {
    json out = json::array();
    for (const auto& [option, quantity] : list)
        out.push_back({{"optionId", option}, {"quantity", quantity}});
    return {{"items", out}};
}

json ablyWith(const char* key, const json& value) {
    json r = ablyRecord("A-1", "AO-1", 5001, "베이지/FREE", "결제 완료");
    if (value.is_null())
        r.erase(key);
    else
        r[key] = value;
    return json::array({r});
}

const std::int64_t kUnknown = 987654321;

std::vector<BadWrite> badWrites() {
    std::vector<BadWrite> cases = {
        {"CalendarTitleNumber", "/service/calendar/upsert",
         [](auto&) { return text(event({{"title", 5}})); }},
        {"CalendarDateNotADate", "/service/calendar/upsert",
         [](auto&) { return text(event({{"start_date", "yesterday"}})); }},
        {"CalendarDateImpossible", "/service/calendar/upsert",
         [](auto&) { return text(event({{"end_date", "2026-02-30T00:00:00Z"}})); }},
        {"CalendarEndBeforeStart", "/service/calendar/upsert",
         [](auto&) { return text(event({{"end_date", "2026-02-01T00:00:00Z"}})); }},
        {"CalendarUnknownColor", "/service/calendar/upsert",
         [](auto&) { return text(event({{"color", "pink"}})); }},
        {"CalendarIdText", "/service/calendar/upsert",
         [](auto& f) { return text(event({{"id", id(f.eventId)}})); }},
        {"CalendarUnknownId",
         "/service/calendar/upsert",
         [](auto&) { return text(event({{"id", kUnknown}})); },
         {404}},
        {"CalendarDeleteIdFraction", "/service/calendar/delete", [](auto&) { return text({{"id", 1.5}}); }},
        {"CalendarDeleteMissingId", "/service/calendar/delete", [](auto&) { return text(json::object()); }},
        {"CalendarDeleteUnknown",
         "/service/calendar/delete",
         [](auto&) { return text({{"id", kUnknown}}); },
         {404}},
        {"TodoUnknownCategory", "/service/todo/update",
         [](auto&) { return text({{"category", "OTHER"}, {"memo", "x"}}); }},
        {"TodoMemoNumber", "/service/todo/update",
         [](auto&) { return text({{"category", "BLOG"}, {"memo", 5}}); }},
        {"TodoMemoTooLong", "/service/todo/update",
         [](auto&) { return text({{"category", "BLOG"}, {"memo", std::string(10001, 'x')}}); }},
        {"LinkNotAList", "/service/product/link",
         [](auto& f) { return text({{"productIds", f.twoMarkets}}); }},
        {"LinkOneProduct", "/service/product/link",
         [](auto& f) { return text({{"productIds", {f.twoMarkets}}}); }},
        {"LinkDuplicate", "/service/product/link",
         [](auto& f) { return text({{"productIds", {f.twoMarkets, f.twoMarkets}}}); }},
        {"LinkUnknown", "/service/product/link",
         [](auto& f) { return text({{"productIds", {f.twoMarkets, kUnknown}}}); }},
        {"LinkTexts", "/service/product/link",
         [](auto& f) { return text({{"productIds", {id(f.twoMarkets), id(f.single)}}}); }},
        {"UnlinkOnlyListing", "/service/product/unlink",
         [](auto& f) { return text({{"productId", f.single}, {"platform", "cafe24"}}); }},
        {"UnlinkMarketNotListed", "/service/product/unlink",
         [](auto& f) { return text({{"productId", f.twoMarkets}, {"platform", "ably"}}); }},
        {"UnlinkUnknownProduct",
         "/service/product/unlink",
         [](auto&) { return text({{"productId", kUnknown}, {"platform", "naver"}}); },
         {404}},
        {"RenameEmpty", "/service/product/change-name",
         [](auto& f) { return text({{"productId", f.single}, {"productName", "  "}}); }},
        {"RenameNumber", "/service/product/change-name",
         [](auto& f) { return text({{"productId", f.single}, {"productName", 7}}); }},
        {"RenameUnknown",
         "/service/product/change-name",
         [](auto&) { return text({{"productId", kUnknown}, {"productName", "x"}}); },
         {404}},
        {"RepriceNegative", "/service/product/change-price",
         [](auto& f) { return text({{"productId", f.single}, {"productPrice", -1}}); }},
        {"RepriceText", "/service/product/change-price",
         [](auto& f) { return text({{"productId", f.single}, {"productPrice", "10000"}}); }},
        {"RepriceHuge", "/service/product/change-price",
         [](auto& f) { return text({{"productId", f.single}, {"productPrice", 1e300}}); }},
        {"InventoryAddUnknown", "/service/stock/inventory/add",
         [](auto&) { return text({{"optionId", kUnknown}, {"quantity", 1}}); }},
        {"InventoryAddNegative", "/service/stock/inventory/add",
         [](auto& f) { return text({{"optionId", f.optionBlackS}, {"quantity", -3}}); }},
        {"InventoryAddHuge", "/service/stock/inventory/add",
         [](auto& f) { return text({{"optionId", f.optionBlackS}, {"quantity", 9007199254740993LL}}); }},
        {"BackorderAddFraction", "/service/stock/backorder/add",
         [](auto& f) { return text({{"optionId", f.optionBlackS}, {"quantity", 1.5}}); }},
        {"BackorderAddOptionText", "/service/stock/backorder/add",
         [](auto& f) { return text({{"optionId", id(f.optionBlackS)}}); }},
        {"UpdateBulkNotAList", "/service/stock/inventory/update-bulk",
         [](auto& f) { return text({{"items", {{"optionId", f.optionBlackS}, {"quantity", 1}}}}); }},
        {"UpdateBulkNegative", "/service/stock/inventory/update-bulk",
         [](auto& f) { return text(items({{f.optionBlackS, 2}, {f.optionBlackM, -1}})); }},
        {"UpdateBulkHuge", "/service/stock/backorder/update-bulk",
         [](auto& f) { return text(items({{f.optionBlackM, 1e12}})); }},
        {"UpdateBulkDuplicate", "/service/stock/backorder/update-bulk",
         [](auto& f) { return text(items({{f.optionBlackM, 1}, {f.optionBlackM, 2}})); }},
        {"UpdateBulkUnknownAfterAGoodOne", "/service/stock/inventory/update-bulk",
         [](auto& f) { return text(items({{f.optionBlackS, 9}, {kUnknown, 1}})); }},
        {"ArriveZero", "/service/stock/backorder/arrive",
         [](auto& f) { return text({{"optionId", f.optionBlackM}, {"quantity", 0}}); }},
        {"ArriveMoreThanOrdered", "/service/stock/backorder/arrive",
         [](auto& f) { return text({{"optionId", f.optionBlackM}, {"quantity", 6}}); }},
        {"ArriveNothingOnOrder", "/service/stock/backorder/arrive",
         [](auto& f) { return text({{"optionId", f.optionIvory}, {"quantity", 1}}); }},
        {"AddBulkZero", "/service/stock/backorder/add-bulk",
         [](auto& f) { return text(items({{f.optionBlackS, 0}})); }},
        {"AddBulkDuplicate", "/service/stock/backorder/add-bulk",
         [](auto& f) { return text(items({{f.optionIvory, 1}, {f.optionIvory, 1}})); }},
        {"AddBulkUnknownAfterAGoodOne", "/service/stock/backorder/add-bulk",
         [](auto& f) { return text(items({{f.optionIvory, 4}, {kUnknown, 1}})); }},
        {"AblyNotAList", "/service/ably/upload-order",
         [](auto&) { return text(ablyRecord("A-1", "AO-1", 1, "x", "결제 완료")); }},
        {"AblyRecordNotAnObject", "/service/ably/upload-order",
         [](auto&) { return text(json::array({"A-1"})); }},
        {"AblyMissingLineNumber", "/service/ably/upload-order",
         [](auto&) { return text(ablyWith("상품주문번호", nullptr)); }},
        {"AblyQuantityZero", "/service/ably/upload-order", [](auto&) { return text(ablyWith("수량", 0)); }},
        {"AblyProductNumberText", "/service/ably/upload-order",
         [](auto&) { return text(ablyWith("상품번호", "5001")); }},
        {"AblyPaymentDateUnreadable", "/service/ably/upload-order",
         [](auto&) { return text(ablyWith("결제일", "어제")); }},
        // PostgreSQL would cut these texts at the NUL; no back end stores them.
        {"RenameNul", "/service/product/change-name",
         [](auto& f) { return text({{"productId", f.single}, {"productName", std::string("A\0B", 3)}}); }},
        {"MemoNul", "/service/todo/update",
         [](auto&) { return text({{"category", "BLOG"}, {"memo", std::string("메모\0끝", 10)}}); }},
        {"CalendarTitleNul", "/service/calendar/upsert",
         [](auto&) { return text(event({{"title", std::string("A\0B", 3)}})); }},
        {"CalendarDescriptionNul", "/service/calendar/upsert",
         [](auto&) { return text(event({{"description", std::string("\0", 1)}})); }},
        {"AblyProductNameNul", "/service/ably/upload-order",
         [](auto&) { return text(ablyWith("상품명", std::string("가디건\0", 10))); }},
        {"AblyOptionNul", "/service/ably/upload-order",
         [](auto&) { return text(ablyWith("옵션 정보", std::string("블랙\0", 7))); }},
        {"AblyDuplicateLine", "/service/ably/upload-order",
         [](auto&) {
             json r = ablyRecord("A-1", "AO-1", 5001, "베이지/FREE", "결제 완료");
             return text(json::array({r, r}));
         }},
        {"DeliveryEmptyList", "/service/order/complete-delivery",
         [](auto&) { return text({{"items", json::array()}}); }},
        {"DeliveryItemsNotAList", "/service/order/complete-delivery",
         [](auto&) {
             return text({{"items", {{"platform", "naver"}, {"productOrderNo", "2026030100001-1"}}}});
         }},
        {"DeliveryItemNotAnObject", "/service/order/complete-delivery",
         [](auto&) { return text({{"items", {"2026030100001-1"}}}); }},
        {"DeliveryMissingNumber", "/service/order/complete-delivery",
         [](auto&) { return text({{"items", {{{"platform", "naver"}}}}}); }},
        {"DeliveryNumberAsNumber", "/service/order/complete-delivery",
         [](auto&) {
             return text({{"items", {{{"platform", "naver"}, {"productOrderNo", 2026030100001LL}}}}});
         }},
        {"DeliveryPlatformNull", "/service/order/complete-delivery",
         [](auto&) {
             return text({{"items", {{{"platform", nullptr}, {"productOrderNo", "2026030100001-1"}}}}});
         }},
        {"DeliveryDuplicate", "/service/order/complete-delivery",
         [](auto&) {
             const json line = {{"platform", "naver"}, {"productOrderNo", "2026030100001-1"}};
             return text({{"items", {line, line}}});
         }},
        {"DeliveryUnknownLine",
         "/service/order/complete-delivery",
         [](auto&) { return text({{"items", {{{"platform", "naver"}, {"productOrderNo", "없는-주문"}}}}}); },
         {404}},
        {"DeliveryOtherMarketplace",
         "/service/order/complete-delivery",
         [](auto&) {
             return text({{"items", {{{"platform", "zigzag"}, {"productOrderNo", "2026030100001-1"}}}}});
         },
         {404}},
        {"DeliveryCanceledLineAfterAGoodOne",
         "/service/order/complete-delivery",
         [](auto&) {
             return text({{"items",
                           {{{"platform", "naver"}, {"productOrderNo", "2026030100001-1"}},
                            {{"platform", "naver"}, {"productOrderNo", "2026030100001-2"}}}}});
         },
         {409}},
    };
    // What every write refuses alike: bodies that are not the JSON object it reads, and bodies over
    // the route's size limit.
    const std::pair<const char*, std::size_t> writes[] = {
        {"/service/calendar/upsert", 64 * 1024},
        {"/service/calendar/delete", 64 * 1024},
        {"/service/todo/update", 64 * 1024},
        {"/service/product/link", 16 * 1024},
        {"/service/product/unlink", 16 * 1024},
        {"/service/product/change-name", 16 * 1024},
        {"/service/product/change-price", 16 * 1024},
        {"/service/stock/inventory/add", 16 * 1024},
        {"/service/stock/backorder/add", 16 * 1024},
        {"/service/stock/inventory/update-bulk", 512 * 1024},
        {"/service/stock/backorder/update-bulk", 512 * 1024},
        {"/service/stock/backorder/arrive", 16 * 1024},
        {"/service/stock/backorder/add-bulk", 512 * 1024},
        {"/service/ably/upload-order", 48 * 1024 * 1024},
        {"/service/order/complete-delivery", 512 * 1024},
    };
    static std::vector<std::string> names;
    names.reserve(200);
    for (const auto& [path, limit] : writes) {
        std::string label;
        for (char c : std::string(path).substr(9))
            label += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        const std::size_t over = limit + 1;
        names.push_back(label + "_Malformed");
        cases.push_back({names.back().c_str(), path, [](auto&) { return std::string("{\"id\": "); }});
        names.push_back(label + "_WrongShape");
        cases.push_back({names.back().c_str(), path, [](auto&) { return std::string("\"text\""); }});
        names.push_back(label + "_Empty");
        cases.push_back({names.back().c_str(), path, [](auto&) { return std::string(); }});
        names.push_back(label + "_Oversized");
        cases.push_back({names.back().c_str(),
                         path,
                         [over](auto&) { return "[\"" + std::string(over, 'x') + "\"]"; },
                         {413}});
    }
    return cases;
}

} // namespace

using BadInput = SellerTest<std::tuple<Backend, BadWrite>, true>;

TEST_P(BadInput, IsRefusedWithAMessageChangesNothingAndTheServiceGoesOn) {
    const BadWrite& w = std::get<1>(GetParam());
    const json before = snapshot(*svc, tokenA);
    const auto versions = versionsOf(*svc, "sellera");
    auto& answers = svc->service().answers();
    answers.waitIdle();
    const std::size_t builds = answers.builds();
    expectRefused(svc->post(w.path, w.body(a), tokenA), w.statuses);
    EXPECT_EQ(versionsOf(*svc, "sellera"), versions) << "a refused write moved a data version";
    EXPECT_EQ(snapshot(*svc, tokenA), before);
    answers.waitIdle();
    EXPECT_EQ(answers.builds(), builds) << "a refused write rebuilt a cached answer";
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, ::testing::Combine(kBackends, ::testing::ValuesIn(badWrites())),
                         caseLabel<BadWrite>);

// --- large answers: cached per data version, gzip when asked ------------------------------------------

using Answers = SellerTest<Backend>;

TEST_P(Answers, AWriteIsSeenByTheNextReadAfterACachedOne) {
    ASSERT_EQ(productA(a.single)["represent_product_name"], "골지 양말 세트");
    ASSERT_EQ(dataA("/service/order")["naver"][0]["products"][1]["product_name"], "골지 양말 세트");
    ASSERT_EQ(postA("/service/product/change-name", {{"productId", a.single}, {"productName", "양말 세트 B"}})
                  .status,
              200);
    EXPECT_EQ(productA(a.single)["represent_product_name"], "양말 세트 B");
    EXPECT_EQ(dataA("/service/order")["naver"][0]["products"][1]["product_name"], "양말 세트 B");
}

TEST_P(Answers, ASignInPreparesTheSalesAndOrdersAnswersAndAFailedOneDoesNot) {
    ASSERT_EQ(svc->regist("sellerc", "secret12").status, 200);
    SellerFixture::create(*svc, "sellerc");
    auto& answers = svc->service().answers();
    answers.waitIdle();
    const std::size_t before = answers.builds();

    EXPECT_EQ(svc->login("sellerc", "wrong123").status, 400);
    answers.waitIdle();
    EXPECT_EQ(answers.builds(), before) << "a refused sign-in built an answer";

    const HttpResult in = svc->login("sellerc", "secret12");
    ASSERT_EQ(in.status, 200) << in.raw;
    answers.waitIdle();
    EXPECT_EQ(answers.builds(), before + 2);
    const std::string token = in.body["token"].get<std::string>();
    const HttpResult orders = svc->get("/service/order", token);
    ASSERT_EQ(orders.status, 200) << orders.raw;
    EXPECT_EQ(orders.body["data"]["naver"][0]["products"][1]["product_name"], "골지 양말 세트");
    ASSERT_EQ(svc->get("/service/sale", token).status, 200);
    EXPECT_EQ(answers.builds(), before + 2) << "a first read after sign-in built its answer again";
}

TEST_P(Answers, LargeReadsAreGzippedWhenTheClientAcceptsIt) {
    // Enough orders that every large read is worth compressing.
    json many = json::array();
    for (int i = 0; i < 40; ++i)
        many.push_back(ablyRecord("G-" + std::to_string(i), "GO-" + std::to_string(i / 2), 7000 + i,
                                  "블랙/FREE", "결제 완료"));
    ASSERT_EQ(postA("/service/ably/upload-order", many).status, 200);
    const std::int64_t user = svc->userId("sellera");
    svc->service().database().writeFor(user, [&](soci::session& s) {
        for (int i = 0; i < 10; ++i)
            zorv::server::OrderRepository(s, user).addSettlement({0, "ably", 1000.0 * i, "COMPLETED",
                                                                  "계좌이체", "국민은행 123", "2026-03-01",
                                                                  "2026-03-02T00:00:00.000Z"});
    });
    std::vector<zorv::server::InquiryData> inquiries;
    std::vector<zorv::server::ReviewData> reviews;
    for (int i = 0; i < 20; ++i) {
        inquiries.push_back({"Q-" + std::to_string(i), "배송 문의", "언제 오나요?", "크롭 가디건", "김문의",
                             i % 2 == 0, "2026-03-01T03:00:00.000Z"});
        reviews.push_back({"R-" + std::to_string(i), "이리뷰", "잘 맞아요", 4.5, "크롭 가디건", false,
                           "2026-03-02T03:00:00.000Z"});
    }
    svc->service().database().writeFor(user, [&](soci::session& s) {
        zorv::server::FeedbackRepository(s, user).apply("ably", inquiries, reviews);
    });
    json backorders = json::array();
    for (const json& p : dataA("/service/product"))
        for (const json& o : p["options"])
            backorders.push_back({{"optionId", o["id"]}, {"quantity", 2}});
    ASSERT_EQ(postA("/service/stock/backorder/add-bulk", {{"items", backorders}}).status, 200);
    for (const char* path : {"/service/order", "/service/product", "/service/sale", "/service/finance",
                             "/service/stock", "/service/inquiry", "/service/review"}) {
        const HttpResult plain = svc->get(path, tokenA);
        ASSERT_GT(plain.raw.size(), 1024u) << path;
        httplib::Client client(svc->service().url());
        const auto zipped =
            client.Get(path, {{"Authorization", "Bearer " + tokenA}, {"Accept-Encoding", "gzip"}});
        ASSERT_TRUE(zipped) << path;
        EXPECT_EQ(zipped->status, 200);
        EXPECT_EQ(zipped->get_header_value("Content-Encoding"), "gzip") << path;
        EXPECT_EQ(zipped->body, plain.raw) << path << ": the client library inflates it again";
        EXPECT_EQ(plain.headers.count("Content-Encoding"), 0u);
    }
}

TEST_P(Answers, MemoAndCalendarWritesLeaveTheVersionsOfTheCachedAnswersAlone) {
    const std::int64_t user = svc->userId("sellera");
    auto version = [&] {
        return svc->service().database().read(
            [&](soci::session& s) { return zorv::server::rows::dataVersion(s, user); });
    };
    const std::int64_t start = version();
    ASSERT_EQ(postA("/service/todo/update", {{"category", "FILM"}, {"memo", "x"}}).status, 200);
    ASSERT_EQ(postA("/service/calendar/delete", {{"id", a.eventId}}).status, 200);
    EXPECT_EQ(version(), start);
    ASSERT_EQ(postA("/service/stock/inventory/add", {{"optionId", a.optionBlackS}, {"quantity", 1}}).status,
              200);
    EXPECT_EQ(version(), start + 1);
    ASSERT_EQ(
        postA("/service/product/change-price", {{"productId", a.single}, {"productPrice", 1000}}).status,
        200);
    EXPECT_EQ(version(), start + 2);
}

TEST_P(Answers, TheStockAnswerShowsStockAndCatalogueWrites) {
    const HttpResult first = svc->get("/service/stock", tokenA); // now cached
    ASSERT_EQ(first.status, 200);
    ASSERT_EQ(postA("/service/stock/inventory/add", {{"optionId", a.optionBlackS}, {"quantity", 2}}).status,
              200);
    const HttpResult added = svc->get("/service/stock", tokenA);
    EXPECT_NE(added.raw, first.raw);
    EXPECT_EQ(stockQuantity(added.body, "inventories", a.optionBlackS), 5);
    // Its rows carry their product's name.
    ASSERT_EQ(postA("/service/product/change-name", {{"productId", a.twoMarkets}, {"productName", "셔츠 B"}})
                  .status,
              200);
    const HttpResult renamed = svc->get("/service/stock", tokenA);
    EXPECT_EQ(renamed.body["inventories"][0]["product_name"], "셔츠 B") << renamed.raw;
    ASSERT_EQ(postA("/service/order/complete-delivery",
                    json{{"items", {{{"platform", "naver"}, {"productOrderNo", "2026030100001-1"}}}}})
                  .status,
              200);
    EXPECT_EQ(stockQuantity(svc->get("/service/stock", tokenA).body, "inventories", a.optionBlackS), 3);
}

TEST_P(Answers, InquiryAndReviewAnswersShowWhatASynchronisationChanged) {
    using zorv::server::FeedbackRepository;
    const std::int64_t user = svc->userId("sellera");
    zorv::server::InquiryData inquiry{"Q-1",    "사이즈 문의", "M 사이즈 있나요?",        "린넨 오버핏 셔츠",
                                      "김문의", false,         "2026-03-01T03:00:00.000Z"};
    zorv::server::ReviewData review{
        "R-1", "이리뷰", "좋아요", 4.5, "린넨 오버핏 셔츠", false, "2026-03-02T03:00:00.000Z"};
    auto sync = [&] {
        svc->service().database().writeFor(
            user, [&](soci::session& s) { FeedbackRepository(s, user).apply("naver", {inquiry}, {review}); });
    };
    const std::string inquiries = svc->get("/service/inquiry", tokenA).raw; // now cached
    const std::string reviews = svc->get("/service/review", tokenA).raw;
    sync();
    HttpResult q = svc->get("/service/inquiry", tokenA), r = svc->get("/service/review", tokenA);
    ASSERT_NE(q.raw, inquiries);
    ASSERT_NE(r.raw, reviews);
    EXPECT_EQ(q.body["data"][0]["title"], "사이즈 문의");
    EXPECT_EQ(r.body["data"][0]["rating"], 4.5);

    // The same pull again changes nothing, so the answers stay as they are.
    auto& answers = svc->service().answers();
    answers.waitIdle();
    const auto versions = versionsOf(*svc, "sellera");
    const std::size_t builds = answers.builds();
    sync();
    answers.waitIdle();
    EXPECT_EQ(versionsOf(*svc, "sellera"), versions);
    EXPECT_EQ(answers.builds(), builds);

    // An inquiry answered since changes the inquiries only.
    inquiry.answered = true;
    sync();
    EXPECT_EQ(svc->get("/service/inquiry", tokenA).body["data"][0]["is_answered"], true);
    EXPECT_EQ(svc->get("/service/review", tokenA).raw, r.raw);
    const auto after = versionsOf(*svc, "sellera");
    EXPECT_EQ(after[6], versions[6] + 1) << "inquiries";
    EXPECT_EQ(after[7], versions[7]) << "reviews";
}

INSTANTIATE_TEST_SUITE_P(Backends, Answers, kBackends, backendLabel);

// --- one write protocol: every write route moves exactly the versions of what it changed ----------

namespace {

enum Moves : unsigned {
    kNone = 0,
    kProductsMove = 1,
    kOrdersMove = 2,
    kSalesMove = 4,
    kSettlementsMove = 8,
    kStockMove = 16,
    kInquiriesMove = 32,
    kReviewsMove = 64,
};

struct WriteCase {
    const char* name;
    const char* path;
    std::function<json(const SellerFixture&)> body;
    unsigned moves;                // pieces whose version must move
    std::set<std::string> changes; // reads whose answer must differ afterwards
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

// The reads a write can change: the cached ones with the pieces they follow, and those read fresh every time.
const std::pair<const char*, unsigned> kLargeReads[] = {{"/service/product", kProductsMove},
                                                        {"/service/order", kOrdersMove},
                                                        {"/service/sale", kSalesMove},
                                                        {"/service/finance", kSettlementsMove},
                                                        {"/service/stock", kStockMove | kProductsMove},
                                                        {"/service/inquiry", kInquiriesMove},
                                                        {"/service/review", kReviewsMove}};
const char* const kFreshReads[] = {"/service/calendar", "/service/todo", "/api/status"};

const WriteCase kWriteCases[] = {
    {"CalendarInsert",
     "/service/calendar/upsert",
     [](auto&) {
         return json{
             {"title", "촬영"}, {"start_date", "2026-04-01T00:00:00Z"}, {"end_date", "2026-04-01T01:00:00Z"}};
     },
     kNone,
     {"/service/calendar"}},
    {"CalendarUpdate",
     "/service/calendar/upsert",
     [](auto& f) {
         return json{{"id", f.eventId},
                     {"title", "촬영 변경"},
                     {"start_date", "2026-03-01T00:00:00Z"},
                     {"end_date", "2026-03-02T00:00:00Z"}};
     },
     kNone,
     {"/service/calendar"}},
    {"CalendarDelete",
     "/service/calendar/delete",
     [](auto& f) { return json{{"id", f.eventId}}; },
     kNone,
     {"/service/calendar"}},
    {"TodoUpdate",
     "/service/todo/update",
     [](auto&) { return json{{"category", "FILM"}, {"memo", "릴스"}}; },
     kNone,
     {"/service/todo"}},
    {"Link",
     "/service/product/link",
     [](auto& f) { return json{{"productIds", {f.twoMarkets, f.single}}}; },
     kProductsMove | kOrdersMove | kSalesMove,
     {"/service/product", "/service/order", "/service/sale"}},
    {"Unlink",
     "/service/product/unlink",
     [](auto& f) { return json{{"productId", f.twoMarkets}, {"platform", "zigzag"}}; },
     kProductsMove | kOrdersMove | kSalesMove,
     {"/service/product"}},
    {"ChangeName",
     "/service/product/change-name",
     [](auto& f) { return json{{"productId", f.single}, {"productName", "양말 세트 B"}}; },
     kProductsMove | kOrdersMove,
     {"/service/product", "/service/order"}},
    {"ChangePrice",
     "/service/product/change-price",
     [](auto& f) { return json{{"productId", f.ablyOnly}, {"productPrice", 20000}}; },
     kProductsMove,
     {"/service/product"}},
    {"InventoryAdd",
     "/service/stock/inventory/add",
     [](auto& f) { return json{{"optionId", f.optionBlackS}, {"quantity", 2}}; },
     kStockMove,
     {"/service/stock"}},
    {"BackorderAdd",
     "/service/stock/backorder/add",
     [](auto& f) { return json{{"optionId", f.optionIvory}}; },
     kStockMove,
     {"/service/stock"}},
    {"InventoryUpdateBulk",
     "/service/stock/inventory/update-bulk",
     [](auto& f) { return json{{"items", {{{"optionId", f.optionBlackM}, {"quantity", 4}}}}}; },
     kStockMove,
     {"/service/stock"}},
    {"BackorderUpdateBulk",
     "/service/stock/backorder/update-bulk",
     [](auto& f) { return json{{"items", {{{"optionId", f.optionBlackM}, {"quantity", 0}}}}}; },
     kStockMove,
     {"/service/stock"}},
    {"BackorderArrive",
     "/service/stock/backorder/arrive",
     [](auto& f) { return json{{"optionId", f.optionBlackM}, {"quantity", 2}}; },
     kStockMove,
     {"/service/stock"}},
    {"BackorderAddBulk",
     "/service/stock/backorder/add-bulk",
     [](auto& f) { return json{{"items", {{{"optionId", f.single}, {"quantity", 3}}}}}; },
     kStockMove,
     {"/service/stock"}},
    {"AblyUpload",
     "/service/ably/upload-order",
     [](auto&) { return json::array({ablyRecord("W-1", "WO-1", 8101, "블랙/FREE", "결제 완료")}); },
     kProductsMove | kOrdersMove | kSalesMove,
     {"/service/product", "/service/order", "/service/sale"}},
    {"CompleteDelivery",
     "/service/order/complete-delivery",
     [](auto&) { return json{{"items", {{{"platform", "naver"}, {"productOrderNo", "2026030100001-1"}}}}}; },
     kOrdersMove | kSalesMove | kStockMove,
     {"/service/order", "/service/sale", "/service/stock"}},
    {"RegisterNaver",
     "/api/register-naver",
     [](auto&) {
         return json{{"config", {{"applicationId", "wrong"}, {"applicationSecret", "long-enough"}}}};
     },
     kNone,
     {"/api/status"}},
};

} // namespace

using WriteProtocol = SellerTest<std::tuple<Backend, WriteCase>>;

TEST_P(WriteProtocol, MovesTheVersionsOfWhatItChangedAndTheAffectedAnswersAreRebuiltOnce) {
    const WriteCase& w = std::get<1>(GetParam());
    auto& answers = svc->service().answers();
    std::map<std::string, std::string> before;
    std::map<std::string, unsigned> follows;
    int rebuilt = 0;
    for (const auto& [path, pieces] : kLargeReads) {
        before[path] = svc->get(path, tokenA).raw; // now cached
        follows[path] = pieces;
        rebuilt += (pieces & w.moves) != 0;
    }
    for (const char* path : kFreshReads)
        before[path] = svc->get(path, tokenA).raw;
    answers.waitIdle();
    const std::size_t builds = answers.builds();
    const auto versions = versionsOf(*svc, "sellera");

    const HttpResult r = postA(w.path, w.body(a));
    ASSERT_EQ(r.status, 200) << r.raw;
    answers.waitIdle();

    const auto after = versionsOf(*svc, "sellera");
    const unsigned pieces[] = {kProductsMove, kOrdersMove,    kSalesMove,  kSettlementsMove,
                               kStockMove,    kInquiriesMove, kReviewsMove};
    for (std::size_t i = 0; i < std::size(pieces); ++i) {
        const bool expected = w.moves & pieces[i];
        EXPECT_EQ(after[i + 1], versions[i + 1] + (expected ? 1 : 0)) << "piece " << i;
    }
    EXPECT_EQ(after[0], versions[0] + (w.moves ? 1 : 0)) << "the data version moves once per write";

    for (const auto& [path, old] : before) {
        const HttpResult now = svc->get(path, tokenA);
        ASSERT_EQ(now.status, 200) << path;
        if (w.changes.count(path))
            EXPECT_NE(now.raw, old) << path << " should show the write";
        else if (!(follows[path] & w.moves))
            EXPECT_EQ(now.raw, old) << path << " should not change";
    }
    // Each answer whose pieces moved was rebuilt once, on the worker, before anyone asked again.
    EXPECT_EQ(answers.builds(), builds + rebuilt);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteProtocol,
                         ::testing::Combine(kBackends, ::testing::ValuesIn(kWriteCases)),
                         caseLabel<WriteCase>);

// --- keyed writes: a repeat under the same Idempotency-Key books nothing and gets the first answer ----

namespace {

constexpr const char* kKeyMismatch = "같은 요청 키로 다른 내용이 전송되었습니다.";

struct KeyedCase {
    const char* name;
    const char* path;
    std::function<json(const SellerFixture&)> body;
    // Another request, sent under the same key.
    std::function<json(const SellerFixture&)> otherBody;
    // Checks that the write was booked exactly once, from the stock and the answer.
    std::function<void(const SellerFixture&, const json& stock, const json& answer)> bookedOnce;
};

void PrintTo(const KeyedCase& c, std::ostream* os) {
    *os << c.name;
}

const KeyedCase kKeyedCases[] = {
    {"BackorderAddBulk", "/service/stock/backorder/add-bulk",
     [](auto& f) { return json{{"items", {{{"optionId", f.optionIvory}, {"quantity", 2}}}}}; },
     [](auto& f) { return json{{"items", {{{"optionId", f.optionIvory}, {"quantity", 3}}}}}; },
     [](auto& f, const json& stock, const json&) {
         EXPECT_EQ(stockQuantity(stock, "backorders", f.optionIvory), 2);
     }},
    {"BackorderAdd", "/service/stock/backorder/add",
     [](auto& f) { return json{{"optionId", f.optionIvory}, {"quantity", 1}}; },
     [](auto& f) { return json{{"optionId", f.optionBlackS}, {"quantity", 1}}; },
     [](auto& f, const json& stock, const json&) {
         EXPECT_EQ(stockQuantity(stock, "backorders", f.optionIvory), 1);
     }},
    {"InventoryAdd", "/service/stock/inventory/add",
     [](auto& f) { return json{{"optionId", f.optionBlackS}, {"quantity", 4}}; },
     [](auto& f) { return json{{"optionId", f.optionBlackS}, {"quantity", 5}}; },
     [](auto& f, const json& stock, const json&) {
         EXPECT_EQ(stockQuantity(stock, "inventories", f.optionBlackS), 7);
     }},
    {"BackorderArrive", "/service/stock/backorder/arrive",
     [](auto& f) { return json{{"optionId", f.optionBlackM}, {"quantity", 2}}; },
     [](auto& f) { return json{{"optionId", f.optionBlackM}, {"quantity", 1}}; },
     [](auto& f, const json& stock, const json&) {
         EXPECT_EQ(stockQuantity(stock, "backorders", f.optionBlackM), 3);
         EXPECT_EQ(stockQuantity(stock, "inventories", f.optionBlackM), 2);
     }},
    {"CompleteDelivery", "/service/order/complete-delivery",
     [](auto&) { return json{{"items", {{{"platform", "naver"}, {"productOrderNo", "2026030100001-1"}}}}}; },
     [](auto&) { return json{{"items", {{{"platform", "naver"}, {"productOrderNo", "2026030100001-2"}}}}}; },
     [](auto& f, const json& stock, const json& answer) {
         EXPECT_EQ(stockQuantity(stock, "inventories", f.optionBlackS), 1);
         EXPECT_EQ(answer, json({{"result", true}, {"count", 1}}));
     }},
    {"AblyUpload", "/service/ably/upload-order",
     [](auto&) { return json::array({ablyRecord("K-1", "KO-1", 8201, "블랙/FREE", "결제 완료")}); },
     [](auto&) { return json::array({ablyRecord("K-2", "KO-2", 8201, "블랙/FREE", "결제 완료")}); },
     [](auto&, const json&, const json& answer) {
         // A second run would have answered "updated": 1.
         EXPECT_EQ(answer, json({{"count", 1}, {"created", 1}, {"result", true}, {"updated", 0}}));
     }},
};

} // namespace

class KeyedWrite : public SellerTest<std::tuple<Backend, KeyedCase>> {
protected:
    const KeyedCase& c() const { return std::get<1>(GetParam()); }
    HttpResult keyed(const json& body, const std::string& key) {
        return svc->post(c().path, body, tokenA, {{"Idempotency-Key", key}});
    }
    json stock() { return svc->get("/service/stock", tokenA).body; }
};

TEST_P(KeyedWrite, ARepeatChangesNothingAndGetsTheFirstAnswer) {
    const json start = snapshot(*svc, tokenA);
    const HttpResult first = keyed(c().body(a), "5b0c6c1e-7a0e-4d4e-9a43-1f0f3c2d8e11");
    ASSERT_EQ(first.status, 200) << first.raw;
    const json booked = snapshot(*svc, tokenA);
    ASSERT_NE(booked, start);
    const HttpResult again = keyed(c().body(a), "5b0c6c1e-7a0e-4d4e-9a43-1f0f3c2d8e11");
    EXPECT_EQ(again.status, first.status);
    EXPECT_EQ(again.raw, first.raw);
    EXPECT_EQ(snapshot(*svc, tokenA), booked);
    c().bookedOnce(a, stock(), again.body);
}

TEST_P(KeyedWrite, TheSameKeyWithAnotherBodyIsRefusedAndChangesNothing) {
    ASSERT_EQ(keyed(c().body(a), "k-1").status, 200);
    const json booked = snapshot(*svc, tokenA);
    const HttpResult other = keyed(c().otherBody(a), "k-1");
    expectRefused(other, {422});
    EXPECT_EQ(other.body["message"], kKeyMismatch);
    EXPECT_EQ(snapshot(*svc, tokenA), booked);
}

// Two connections sending one key at once (a retry while the first is still running): the user's lock
// lets one run; the others wait for it and then find its answer.
TEST_P(KeyedWrite, AKeyRacingItselfBooksOnce) {
    constexpr int kClients = 6;
    const json body = c().body(a);
    std::vector<HttpResult> answers(kClients);
    std::atomic<int> ready{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            ++ready;
            while (ready < kClients)
                std::this_thread::yield();
            answers[i] = keyed(body, "race");
        });
    for (auto& t : clients)
        t.join();
    for (const HttpResult& r : answers) {
        EXPECT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(r.raw, answers[0].raw);
    }
    c().bookedOnce(a, stock(), answers[0].body);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyedWrite, ::testing::Combine(kBackends, ::testing::ValuesIn(kKeyedCases)),
                         caseLabel<KeyedCase>);

class RequestKeys : public SellerTest<Backend> {
protected:
    HttpResult addBulk(const std::string& token, std::int64_t option, const std::string& key,
                       std::int64_t quantity = 2) {
        return svc->post("/service/stock/backorder/add-bulk",
                         json{{"items", {{{"optionId", option}, {"quantity", quantity}}}}}, token,
                         {{"Idempotency-Key", key}});
    }
    std::int64_t backordered(const std::string& token, std::int64_t option) {
        return stockQuantity(svc->get("/service/stock", token).body, "backorders", option);
    }
    std::int64_t keysOf(const std::string& login) {
        const long long user = svc->userId(login);
        return svc->service().database().read([&](soci::session& s) {
            long long n = 0;
            s << "SELECT COUNT(*) FROM request_keys WHERE user_id = :u", soci::use(user), soci::into(n);
            return static_cast<std::int64_t>(n);
        });
    }
};

TEST_P(RequestKeys, EachKeyIsItsOwnRequestAndEachUserHasHisOwnKeys) {
    ASSERT_EQ(addBulk(tokenA, a.optionIvory, "k-1").status, 200);
    ASSERT_EQ(addBulk(tokenA, a.optionIvory, "k-2").status, 200);
    EXPECT_EQ(backordered(tokenA, a.optionIvory), 4);
    const SellerFixture b = SellerFixture::create(*svc, "sellerb");
    ASSERT_EQ(addBulk(tokenB, b.optionIvory, "k-1").status, 200);
    EXPECT_EQ(backordered(tokenB, b.optionIvory), 2) << "seller A's key replayed for seller B";
    // The same key on another write is another request.
    const HttpResult other = svc->post("/service/stock/inventory/add", json{{"optionId", a.optionIvory}},
                                       tokenA, {{"Idempotency-Key", "k-1"}});
    expectRefused(other, {422});
    EXPECT_EQ(other.body["message"], kKeyMismatch);
}

TEST_P(RequestKeys, AFailedWriteKeepsNoAnswerSoTheRepeatRunsIt) {
    const json items = {{"items", {{{"platform", "naver"}, {"productOrderNo", "2026030100001-1"}}}}};
    const httplib::Headers key = {{"Idempotency-Key", "ship-1"}};
    ASSERT_EQ(postA("/service/stock/inventory/update-bulk",
                    {{"items", {{{"optionId", a.optionBlackS}, {"quantity", 1}}}}})
                  .status,
              200);
    expectRefused(svc->post("/service/order/complete-delivery", items, tokenA, key), {409});
    ASSERT_EQ(postA("/service/stock/inventory/add", {{"optionId", a.optionBlackS}, {"quantity", 1}}).status,
              200);
    const HttpResult shipped = svc->post("/service/order/complete-delivery", items, tokenA, key);
    EXPECT_EQ(shipped.status, 200) << shipped.raw;
    EXPECT_EQ(stockQuantity(svc->get("/service/stock", tokenA).body, "inventories", a.optionBlackS), 0);
}

TEST_P(RequestKeys, AMalformedKeyIsRefusedAndChangesNothing) {
    const json before = snapshot(*svc, tokenA);
    for (const std::string& key : {std::string(129, 'k'), std::string("주문-1")}) {
        SCOPED_TRACE(key);
        const HttpResult r = addBulk(tokenA, a.optionIvory, key);
        expectRefused(r, {400});
        EXPECT_NE(r.body["message"].get<std::string>().find("Idempotency-Key"), std::string::npos) << r.raw;
    }
    EXPECT_EQ(snapshot(*svc, tokenA), before);
    EXPECT_EQ(addBulk(tokenA, a.optionIvory, std::string(128, 'k')).status, 200);
}

TEST_P(RequestKeys, AKeyIsForgottenAfterADay) {
    ASSERT_EQ(addBulk(tokenA, a.optionIvory, "old").status, 200);
    auto age = [&](const std::string& login, long long hours) {
        const long long user = svc->userId(login);
        svc->service().database().write([&](soci::session& s) {
            const long long by = hours * 3600 * 1000;
            s << "UPDATE request_keys SET created_at = created_at - :b WHERE user_id = :u", soci::use(by),
                soci::use(user);
        });
    };
    age("sellera", 23);
    ASSERT_EQ(addBulk(tokenA, a.optionIvory, "old").status, 200);
    EXPECT_EQ(backordered(tokenA, a.optionIvory), 2) << "kept for a day";
    age("sellera", 2);
    ASSERT_EQ(addBulk(tokenA, a.optionIvory, "old").status, 200);
    EXPECT_EQ(backordered(tokenA, a.optionIvory), 4) << "a key older than a day is a new request";
    EXPECT_EQ(keysOf("sellera"), 1) << "the expired one is gone, the new one kept";

    // Keys of a user who writes no more go at the next start.
    const SellerFixture b = SellerFixture::create(*svc, "sellerb");
    ASSERT_EQ(addBulk(tokenB, b.optionIvory, "b-1").status, 200);
    age("sellerb", 25);
    svc->restart();
    EXPECT_EQ(keysOf("sellerb"), 0);
    EXPECT_EQ(keysOf("sellera"), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, RequestKeys, kBackends, backendLabel);

// --- simultaneous writes of one seller ----------------------------------------------------------------

using Concurrency = SellerTest<Backend>;

TEST_P(Concurrency, SimultaneousStockAdditionsAreAllCounted) {
    constexpr int kClients = 6, kEach = 15;
    std::vector<std::thread> clients;
    std::atomic<int> ok{0};
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                if (svc->post("/service/stock/inventory/add",
                              json{{"optionId", a.optionBlackS}, {"quantity", 1}}, tokenA)
                        .status == 200)
                    ++ok;
        });
    for (auto& c : clients)
        c.join();
    EXPECT_EQ(ok, kClients * kEach);
    EXPECT_EQ(stockQuantity(svc->get("/service/stock", tokenA).body, "inventories", a.optionBlackS),
              3 + kClients * kEach);
}

TEST_P(Concurrency, SimultaneousImportsOfOneNewProductCreateItOnce) {
    constexpr int kClients = 4;
    std::vector<std::thread> clients;
    std::vector<int> statuses(kClients);
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            const json records =
                json::array({ablyRecord("C-" + std::to_string(c), "CO-1", 6001, "네이비/FREE", "결제 완료")});
            statuses[c] = svc->post("/service/ably/upload-order", records, tokenA).status;
        });
    for (auto& c : clients)
        c.join();
    EXPECT_EQ(statuses, std::vector<int>(kClients, 200));
    int created = 0;
    for (const json& p : dataA("/service/product"))
        if (p["ably_no"] == "6001") {
            ++created;
            EXPECT_EQ(p["options"].size(), 1u);
        }
    EXPECT_EQ(created, 1);
    ASSERT_EQ(dataA("/service/order")["ably"].size(), 1u);
    EXPECT_EQ(dataA("/service/order")["ably"][0]["products"].size(), static_cast<std::size_t>(kClients));
}

INSTANTIATE_TEST_SUITE_P(Backends, Concurrency, kBackends, backendLabel);
