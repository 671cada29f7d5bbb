// Tracking numbers sent back to the marketplaces: the carriers' number forms, the request's checks, Naver's
// dispatch and Cafe24's shipments against their fakes on loopback, what is stored and what a later sync
// leaves of it, on each back end.

#include "support/backend_param.h"
#include "support/cafe24_fake.h"
#include "support/fake_naver.h"
#include "support/seller_fixture.h"
#include "support/sync_stream.h"
#include "support/test_service.h"

#include <http/market_routes.h>
#include <market/cafe24_connector.h>
#include <market/cafe24_mapping.h>
#include <market/couriers.h>
#include <market/naver_connector.h>
#include <service.h>
#include <store/database.h>
#include <store/order_repository.h>
#include <store/pieces.h>
#include <store/rows.h>
#include <store/sync_claims.h>
#include <util/iso_time.h>

#include <gtest/gtest.h>
#include <soci/soci.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <thread>

using namespace zorv::test;
using nlohmann::json;
namespace server = zorv::server;

namespace {

constexpr std::int64_t kHour = 3600LL * 1000;

json item(const std::string& platform, const std::string& no, const std::string& courier,
          const std::string& tracking) {
    return {{"platform", platform}, {"productOrderNo", no}, {"courier", courier}, {"trackingNo", tracking}};
}

json body(const std::vector<json>& items) {
    return {{"items", items}};
}

// product_order_no → the line as the orders answer shows it.
std::map<std::string, json> linesOf(TestService& svc, const std::string& token) {
    std::map<std::string, json> out;
    const json data = svc.get("/service/order", token).body["data"];
    for (auto market = data.begin(); market != data.end(); ++market)
        for (const json& order : market.value())
            for (const json& line : order["products"])
                out[line["product_order_no"]] = line;
    return out;
}

// --- the carriers' number forms -------------------------------------------------------------------

struct FormCase {
    const char* name;
    const char* courier;
    const char* written;
    const char* digits; // "" : refused
    const char* naverCode;
};

// 우체국 13, 롯데 12 and 로젠 11 digits; CJ 10 to 12; 한진 10 to 14; 경동 9 to 16.
const FormCase kForms[] = {
    {"CjTwelve", "CJ대한통운", "630012345678", "630012345678", "CJGLS"},
    {"CjTen", "CJ대한통운", "6300123456", "6300123456", "CJGLS"},
    {"CjTooShort", "CJ대한통운", "630012345", "", "CJGLS"},
    {"CjTooLong", "CJ대한통운", "6300123456789", "", "CJGLS"},
    {"CjLetters", "CJ대한통운", "63001234567A", "", "CJGLS"},
    {"CjHyphens", "CJ대한통운", "6300-1234-5678", "630012345678", "CJGLS"},
    {"EpostThirteen", "우체국택배", "6012345678901", "6012345678901", "EPOST"},
    {"EpostTooShort", "우체국택배", "601234567890", "", "EPOST"},
    {"EpostLetters", "우체국택배", "60123456789O1", "", "EPOST"},
    {"EpostSpaces", "우체국택배", "60123 45678 901", "6012345678901", "EPOST"},
    {"LotteTwelve", "롯데택배", "244012345678", "244012345678", "HYUNDAI"},
    {"LotteTooShort", "롯데택배", "24401234567", "", "HYUNDAI"},
    {"LotteLetters", "롯데택배", "2440-1234-567X", "", "HYUNDAI"},
    {"LotteHyphens", "롯데택배", "2440-1234-5678", "244012345678", "HYUNDAI"},
    {"HanjinTen", "한진택배", "5012345678", "5012345678", "HANJIN"},
    {"HanjinFourteen", "한진택배", "50123456789012", "50123456789012", "HANJIN"},
    {"HanjinTooShort", "한진택배", "501234567", "", "HANJIN"},
    {"HanjinTooLong", "한진택배", "501234567890123", "", "HANJIN"},
    {"LogenEleven", "로젠택배", "30123456789", "30123456789", "KGB"},
    {"LogenTooShort", "로젠택배", "3012345678", "", "KGB"},
    {"LogenHyphens", "로젠택배", "301-2345-6789", "30123456789", "KGB"},
    {"KyungdongNine", "경동택배", "401234567", "401234567", "KDEXP"},
    {"KyungdongTooShort", "경동택배", "40123456", "", "KDEXP"},
    {"KyungdongSymbols", "경동택배", "4012345678#", "", "KDEXP"},
    {"OnlyHyphens", "CJ대한통운", "---", "", "CJGLS"},
};

class TrackingForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(TrackingForm, DigitsOnceHyphensAndSpacesAreOut) {
    const FormCase& c = GetParam();
    const server::Courier* courier = server::courierNamed(c.courier);
    ASSERT_NE(courier, nullptr);
    EXPECT_STREQ(courier->naverCode, c.naverCode);
    std::string problem;
    const auto digits = server::trackingNumber(*courier, c.written, &problem);
    if (*c.digits) {
        EXPECT_EQ(digits.value_or("(refused: " + problem + ")"), c.digits);
    } else {
        EXPECT_FALSE(digits) << *digits;
        EXPECT_FALSE(problem.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TrackingForm, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Couriers, OnlyTheSixKnownNames) {
    for (const char* name : {"CJ대한통운", "롯데택배", "한진택배", "우체국택배", "로젠택배", "경동택배"})
        EXPECT_NE(server::courierNamed(name), nullptr) << name;
    for (const char* name : {"", "CJ 대한통운", "cj대한통운", "대한통운", "CU편의점택배"})
        EXPECT_EQ(server::courierNamed(name), nullptr) << name;
}

// --- the request on the demo service ---------------------------------------------------------------

// The sandbox stands in for Naver: lines of the seed fixture, an Ably and a Zigzag line beside them.
class DemoDispatch : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
        svc.emplace(GetParam());
        tokenA = svc->addUser("seller-a");
        tokenB = svc->addUser("seller-b");
        a = SellerFixture::create(*svc, "seller-a");
        const SellerFixture b = SellerFixture::create(*svc, "seller-b");
        addLine("seller-a", "ably", "AO-1", "A-1", a.optionIvory);
        addLine("seller-a", "zigzag", "ZO-1", "Z-1", a.optionBlackS);
        addLine("seller-b", "naver", "BO-1", "B-1", b.optionBlackS);
    }
    void addLine(const std::string& login, const std::string& platform, const std::string& orderNo,
                 const std::string& lineNo, std::int64_t option) {
        const std::int64_t user = svc->userId(login);
        svc->service().database().writeFor(user, [&](soci::session& s) {
            server::OrderRepository o(s, user);
            const auto order = o.upsertOrder(platform, orderNo, "2026-03-02T02:00:00.000Z", "박하늘");
            server::OrderLineRecord line;
            line.productOrderNo = lineNo;
            line.status = "PAYED";
            line.optionId = option;
            line.quantity = 1;
            line.remainQuantity = 1;
            line.amount = 45000;
            o.upsertLine(order, platform, line);
            server::rows::changed(server::kOrders | server::kSales);
        });
    }
    HttpResult dispatch(const json& b, const httplib::Headers& headers = {}) {
        return svc->post("/service/order/dispatch", b, tokenA, headers);
    }

    std::optional<TestService> svc;
    std::string tokenA, tokenB;
    SellerFixture a;
};

TEST_P(DemoDispatch, EachLineAnsweredInOrderOnlyTakenLinesShip) {
    const HttpResult r = dispatch(body({
        item("naver", "2026030100001-1", "CJ대한통운", "6300-1234-5678"),
        item("naver", "2026030100001-2", "CJ대한통운", "630012345679"), // cancelled
        item("ably", "A-1", "우체국택배", "6012345678901"),
        item("zigzag", "Z-1", "롯데택배", "244012345678"),
        item("naver", "B-1", "CJ대한통운", "630012345670"), // seller B's line
        item("coupang", "2026030100001-1", "CJ대한통운", "630012345671"),
        item("naver", "2026030100001-1", "CJ대한통운", "630012345672"), // the same line again
        item("zigzag", "Z-1", "대한통운", "630012345673"),
        item("ably", "A-1", "로젠택배", "3012345678"), // 10 digits
        item("ably", "A-1", "로젠택배", "301234567AB"),
    }));
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["result"], true);
    const json& data = r.body["data"];
    ASSERT_EQ(data.size(), 10u) << r.raw;
    const std::vector<std::pair<bool, std::string>> expected = {
        {true, ""},
        {false, "발송할 수 없는 주문 상태입니다."},
        {true, "에이블리는 송장 엑셀로 등록해 주세요."},
        {true, "지그재그는 파트너센터에서 송장을 등록해 주세요."},
        {false, "주문을 찾을 수 없습니다."},
        {false, "알 수 없는 마켓입니다."},
        {false, "같은 주문이 두 번 들어 있습니다."},
        {false, "지원하지 않는 택배사입니다: 대한통운"},
        {false, "로젠택배 송장번호는 11자리 숫자입니다."},
        {false, "송장번호는 숫자만 입력해 주세요."},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(data[i]["ok"], expected[i].first) << i << ": " << data[i].dump();
        EXPECT_EQ(data[i]["message"], expected[i].second) << i;
    }
    EXPECT_EQ(data[4]["productOrderNo"], "B-1");

    auto lines = linesOf(*svc, tokenA);
    EXPECT_EQ(lines["2026030100001-1"]["product_order_status"], "DELIVERING");
    EXPECT_EQ(lines["2026030100001-1"]["remain_quantity"], 0);
    EXPECT_EQ(lines["2026030100001-1"]["courier"], "CJ대한통운");
    EXPECT_EQ(lines["2026030100001-1"]["tracking_no"], "630012345678") << "kept as digits";
    EXPECT_EQ(lines["2026030100001-2"]["product_order_status"], "CANCELED");
    EXPECT_TRUE(lines["2026030100001-2"]["tracking_no"].is_null());
    EXPECT_EQ(lines["A-1"]["product_order_status"], "DELIVERING");
    EXPECT_EQ(lines["A-1"]["tracking_no"], "6012345678901");
    EXPECT_EQ(lines["Z-1"]["courier"], "롯데택배");
    const auto theirs = linesOf(*svc, tokenB);
    EXPECT_EQ(theirs.at("B-1")["product_order_status"], "PAYED");
    EXPECT_TRUE(theirs.at("B-1")["courier"].is_null());

    // A line with its number sent takes no second one.
    const HttpResult again = dispatch(body({item("naver", "2026030100001-1", "CJ대한통운", "630012345699")}));
    ASSERT_EQ(again.status, 200) << again.raw;
    EXPECT_EQ(again.body["data"][0]["ok"], false);
    EXPECT_EQ(again.body["data"][0]["message"], "이미 송장번호가 등록된 주문입니다.");
    EXPECT_EQ(linesOf(*svc, tokenA)["2026030100001-1"]["tracking_no"], "630012345678");
}

// Packed at the desk, a line waits for its tracking number until one is taken; lines sent without the
// desk never wait.
TEST_P(DemoDispatch, PackedLinesWaitForTheirNumberUntilOneIsTaken) {
    ASSERT_EQ(svc->post("/service/stock/inventory/update-bulk",
                        {{"items", {{{"optionId", a.optionIvory}, {"quantity", 3}}}}}, tokenA)
                  .status,
              200);
    const HttpResult packed =
        svc->post("/service/order/complete-delivery",
                  {{"items", {{{"platform", "ably"}, {"productOrderNo", "A-1"}}}}}, tokenA);
    ASSERT_EQ(packed.status, 200) << packed.raw;
    auto lines = linesOf(*svc, tokenA);
    EXPECT_EQ(lines["A-1"]["product_order_status"], "DELIVERING");
    EXPECT_EQ(lines["A-1"]["awaiting_tracking"], true);
    EXPECT_EQ(lines["Z-1"]["awaiting_tracking"], false);

    // A refused number leaves it waiting; a taken one ends the wait.
    ASSERT_EQ(dispatch(body({item("ably", "A-1", "우체국택배", "601234")})).body["data"][0]["ok"], false);
    EXPECT_EQ(linesOf(*svc, tokenA)["A-1"]["awaiting_tracking"], true);
    ASSERT_EQ(dispatch(body({item("ably", "A-1", "우체국택배", "6012345678901"),
                             item("zigzag", "Z-1", "롯데택배", "244012345678")}))
                  .body["data"][0]["ok"],
              true);
    lines = linesOf(*svc, tokenA);
    EXPECT_EQ(lines["A-1"]["awaiting_tracking"], false);
    EXPECT_EQ(lines["A-1"]["tracking_no"], "6012345678901");
    EXPECT_EQ(lines["Z-1"]["awaiting_tracking"], false);
}

TEST_P(DemoDispatch, OneNumberForTwoOrdersRefusesTheSecond) {
    addLine("seller-a", "ably", "AO-1", "A-2", a.optionIvory); // the same order: one parcel
    addLine("seller-a", "ably", "AO-2", "A-3", a.optionIvory);
    const HttpResult r = dispatch(body({
        item("ably", "A-1", "CJ대한통운", "630012345678"),
        item("ably", "A-3", "CJ대한통운", "6300-1234-5678"),
        item("ably", "A-2", "CJ대한통운", "630012345678"),
    }));
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["data"][0]["ok"], true);
    EXPECT_EQ(r.body["data"][1]["ok"], false);
    EXPECT_EQ(r.body["data"][1]["message"], "같은 송장번호가 다른 주문에 이미 쓰였습니다.");
    EXPECT_EQ(r.body["data"][2]["ok"], true) << "another line of the first order's parcel";
    auto lines = linesOf(*svc, tokenA);
    EXPECT_EQ(lines["A-3"]["product_order_status"], "PAYED");
    EXPECT_EQ(lines["A-2"]["tracking_no"], "630012345678");
}

TEST_P(DemoDispatch, ARepeatWithTheSameKeyGetsTheFirstAnswerAndChangesNothing) {
    const json request = body({item("naver", "2026030100001-1", "CJ대한통운", "630012345678"),
                               item("ably", "A-1", "우체국택배", "6012345678901")});
    const httplib::Headers key = {{"Idempotency-Key", "dispatch-1"}};
    const HttpResult first = dispatch(request, key);
    ASSERT_EQ(first.status, 200) << first.raw;
    const json after = snapshot(*svc, tokenA);
    const HttpResult repeat = dispatch(request, key);
    EXPECT_EQ(repeat.status, 200);
    EXPECT_EQ(repeat.raw, first.raw) << "not 이미 송장번호가 등록된 주문입니다";
    EXPECT_EQ(snapshot(*svc, tokenA), after);
    const HttpResult other = dispatch(body({item("ably", "A-1", "우체국택배", "6012345678902")}), key);
    EXPECT_EQ(other.status, 422) << other.raw;
    EXPECT_EQ(dispatch(request, {{"Idempotency-Key", "키"}}).status, 400);
}

struct MalformedCase {
    const char* name;
    std::string body;
};

const MalformedCase kMalformed[] = {
    {"NotJson", "items"},
    {"AList", R"([{"platform":"naver"}])"},
    {"NoItems", R"({})"},
    {"EmptyItems", R"({"items":[]})"},
    {"ItemsNotAList", R"({"items":{"platform":"naver"}})"},
    {"ItemNotAnObject", R"({"items":["2026030100001-1"]})"},
    {"MissingCourier",
     R"({"items":[{"platform":"naver","productOrderNo":"2026030100001-1","trackingNo":"630012345678"}]})"},
    {"TrackingAsNumber",
     R"({"items":[{"platform":"naver","productOrderNo":"2026030100001-1","courier":"CJ대한통운","trackingNo":630012345678}]})"},
    {"PlatformNull",
     R"({"items":[{"platform":null,"productOrderNo":"2026030100001-1","courier":"CJ대한통운","trackingNo":"630012345678"}]})"},
    {"EmptyNumber",
     R"({"items":[{"platform":"naver","productOrderNo":"","courier":"CJ대한통운","trackingNo":"630012345678"}]})"},
};

TEST_P(DemoDispatch, MalformedBodiesAreRefusedWithAKoreanMessageAndChangeNothing) {
    const json before = snapshot(*svc, tokenA);
    for (const MalformedCase& c : kMalformed) {
        const HttpResult r = svc->post("/service/order/dispatch", c.body, tokenA);
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.raw;
        const std::string message = r.body.value("message", "");
        EXPECT_FALSE(message.empty()) << c.name << ": " << r.raw;
        const bool hangul = std::any_of(message.begin(), message.end(), [](char ch) {
            return static_cast<unsigned char>(ch) >= 0xEA && static_cast<unsigned char>(ch) <= 0xED;
        });
        EXPECT_TRUE(hangul) << c.name << ": " << message;
    }
    EXPECT_EQ(snapshot(*svc, tokenA), before);
    EXPECT_EQ(svc->post("/service/order/dispatch",
                        body({item("naver", "2026030100001-1", "CJ대한통운", "630012345678")}))
                  .status,
              401);
}

INSTANTIATE_TEST_SUITE_P(Backends, DemoDispatch, kBackends, backendLabel);

// --- Naver ------------------------------------------------------------------------------------------

const std::string kAppId = "aaaabbbbcccc";
const std::string kSecret = "$2a$10$abcdefghijklmnopqrstuv";

std::string naverNo(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "2026041%09d", n);
    return text;
}

std::string cjNumber(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "6300%08d", n);
    return text;
}

// The whole service in live mode against the Naver fake: 31 paid lines, each its own order.
class NaverDispatch : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
        fake.addApplication(kAppId, kSecret);
        fake.addProduct(
            {"5772780227", "5794310811", "린넨 오버핏 셔츠", "SALE", 29000, {{"18274716221", "블랙", "M"}}});
        for (int i = 1; i <= 31; ++i)
            fake.addChange({naverNo(i), "ORD-" + std::to_string(i), now.load() - 5 * kHour, "PAYED", "", "",
                            "5794310811", "18274716221", "색상: 블랙 / 사이즈: M"});
        svc.emplace(GetParam(), [this](server::Config& c) {
            c.markets.live = true;
            c.markets.naverApiUrl = fake.baseUrl();
        });
        token = svc->addUser("seller");
        svc->service().markets().setClock([this] { return now.load(); });
        ASSERT_EQ(svc->post("/api/register-naver",
                            json{{"config", {{"applicationId", kAppId}, {"applicationSecret", kSecret}}}},
                            token)
                      .body["result"],
                  true);
        svc->service().markets().setConnector(
            "naver", std::make_shared<server::NaverConnector>(server::NaverConnector::Options{
                         fake.baseUrl(), {}, std::chrono::milliseconds(20), server::RateLimit{1000, 1000}}));
        sync();
        ASSERT_EQ(linesOf(*svc, token).size(), 31u);
    }
    void sync() {
        const SyncTranscript t = readSync(*svc, token, "?market=naver");
        ASSERT_EQ(t.count("done"), 1) << t.lines.back();
    }
    json allLines(const std::string& courier = "CJ대한통운") {
        std::vector<json> items;
        for (int i = 1; i <= 31; ++i)
            items.push_back(item("naver", naverNo(i), courier, cjNumber(i)));
        return body(items);
    }

    FakeNaver fake;
    std::atomic<std::int64_t> now{server::isotime::nowMillis()};
    std::optional<TestService> svc;
    std::string token;
};

TEST_P(NaverDispatch, ThirtyLinesACallARefusedNumberKeepsItsLineAndAKeyedRepeatSendsNothing) {
    fake.failTracking(cjNumber(7), "104122");
    const json request = allLines();
    const httplib::Headers key = {{"Idempotency-Key", "naver-dispatch-1"}};
    const HttpResult r = svc->post("/service/order/dispatch", request, token, key);
    ASSERT_EQ(r.status, 200) << r.raw;
    const json& data = r.body["data"];
    ASSERT_EQ(data.size(), 31u);
    for (int i = 1; i <= 31; ++i) {
        const json& d = data[i - 1];
        EXPECT_EQ(d["productOrderNo"], naverNo(i));
        if (i == 7) {
            EXPECT_EQ(d["ok"], false);
            EXPECT_EQ(d["message"], "유효하지 않은 송장번호입니다.");
        } else {
            EXPECT_EQ(d["ok"], true) << d.dump();
        }
    }
    FakeNaver::Stats stats = fake.stats();
    EXPECT_EQ(stats.dispatchCalls, (std::vector<std::size_t>{30, 1}));
    ASSERT_EQ(stats.dispatched.size(), 30u);
    EXPECT_EQ(stats.dispatched[0].deliveryCompanyCode, "CJGLS");
    EXPECT_EQ(stats.dispatched[0].trackingNumber, cjNumber(1));
    EXPECT_TRUE(stats.refusals.empty()) << stats.refusals.front();

    auto lines = linesOf(*svc, token);
    EXPECT_EQ(lines[naverNo(7)]["product_order_status"], "PAYED");
    EXPECT_EQ(lines[naverNo(7)]["remain_quantity"], 1) << "still on the packing desk";
    EXPECT_TRUE(lines[naverNo(7)]["tracking_no"].is_null());
    for (const int i : {1, 30, 31}) {
        EXPECT_EQ(lines[naverNo(i)]["product_order_status"], "DELIVERING") << i;
        EXPECT_EQ(lines[naverNo(i)]["tracking_no"], cjNumber(i)) << i;
    }

    // The answer lost on the way: the same request again gets the same answer, and Naver hears nothing.
    const json before = snapshot(*svc, token);
    const HttpResult repeat = svc->post("/service/order/dispatch", request, token, key);
    EXPECT_EQ(repeat.status, 200);
    EXPECT_EQ(repeat.raw, r.raw);
    EXPECT_EQ(fake.stats().dispatchCalls.size(), 2u);
    EXPECT_EQ(snapshot(*svc, token), before);

    // The refused line goes with a corrected number.
    const HttpResult fixed = svc->post("/service/order/dispatch",
                                       body({item("naver", naverNo(7), "CJ대한통운", cjNumber(77))}), token);
    ASSERT_EQ(fixed.status, 200) << fixed.raw;
    EXPECT_EQ(fixed.body["data"][0]["ok"], true) << fixed.raw;
    EXPECT_EQ(linesOf(*svc, token)[naverNo(7)]["product_order_status"], "DELIVERING");
}

TEST_P(NaverDispatch, ALaterSyncKeepsDispatchedLinesShipped) {
    const HttpResult r = svc->post("/service/order/dispatch", allLines("한진택배"), token);
    ASSERT_EQ(r.status, 200) << r.raw;
    ASSERT_EQ(fake.stats().dispatched.size(), 31u);
    EXPECT_EQ(fake.stats().dispatched[0].deliveryCompanyCode, "HANJIN");

    // Naver's feed lags: the lines come again (a changed address, say) still paid.
    for (int i = 1; i <= 31; ++i)
        fake.addChange({naverNo(i), "ORD-" + std::to_string(i), now.load() - 60 * 1000, "PAYED", "", "",
                        "5794310811", "18274716221", "색상: 블랙 / 사이즈: M"});
    now += kHour;
    sync();
    auto lines = linesOf(*svc, token);
    for (const int i : {1, 31}) {
        EXPECT_EQ(lines[naverNo(i)]["product_order_status"], "DELIVERING") << i;
        EXPECT_EQ(lines[naverNo(i)]["remain_quantity"], 0) << i;
        EXPECT_EQ(lines[naverNo(i)]["tracking_no"], cjNumber(i)) << i;
    }
    // Then it reports them in transit, one already delivered.
    for (int i = 1; i <= 31; ++i)
        fake.addChange({naverNo(i), "ORD-" + std::to_string(i), now.load() - 60 * 1000,
                        i == 31 ? "DELIVERED" : "DELIVERING", "", "", "5794310811", "18274716221",
                        "색상: 블랙 / 사이즈: M"});
    now += kHour;
    sync();
    lines = linesOf(*svc, token);
    EXPECT_EQ(lines[naverNo(1)]["product_order_status"], "DELIVERING");
    EXPECT_EQ(lines[naverNo(1)]["courier"], "한진택배");
    EXPECT_EQ(lines[naverNo(31)]["product_order_status"], "DELIVERED");
    EXPECT_EQ(lines[naverNo(31)]["tracking_no"], cjNumber(31));
}

TEST_P(NaverDispatch, AnUnlinkedMarketplaceRefusesItsLines) {
    svc->service().database().write(
        [](soci::session& s) { s << "UPDATE market_accounts SET is_linked = 0"; });
    const HttpResult r = svc->post("/service/order/dispatch",
                                   body({item("naver", naverNo(1), "CJ대한통운", cjNumber(1))}), token);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["data"][0]["ok"], false);
    EXPECT_EQ(r.body["data"][0]["message"],
              "네이버 연동이 되어 있지 않아 송장을 보낼 수 없습니다. 설정에서 연동해주세요.");
    EXPECT_TRUE(fake.stats().dispatchCalls.empty());
    EXPECT_EQ(linesOf(*svc, token)[naverNo(1)]["product_order_status"], "PAYED");
}

TEST_P(NaverDispatch, ARepeatWhileTheFirstIsUnderWayIsRefusedNotSentTwice) {
    // Another instance's run holds Naver for this seller, so the first request waits for it.
    const std::int64_t user = svc->userId("seller");
    auto& db = svc->service().database();
    const std::int64_t at = server::isotime::nowMillis();
    ASSERT_TRUE(db.write([&](soci::session& s) {
        return server::SyncClaims(s).claim(user, "naver", "elsewhere", "elsewhere-1", at, at + 60'000);
    }));
    const json request = body({item("naver", naverNo(1), "CJ대한통운", cjNumber(1))});
    const httplib::Headers key = {{"Idempotency-Key", "naver-dispatch-2"}};
    auto first = std::async(std::launch::async,
                            [&] { return svc->post("/service/order/dispatch", request, token, key); });
    // Once the first holds the key, the repeat is turned away.
    for (int i = 0; i < 100 && db.read([&](soci::session& s) {
             long long n = 0;
             s << "SELECT COUNT(*) FROM request_keys WHERE user_id = :u", soci::use(user), soci::into(n);
             return n;
         }) == 0;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const HttpResult repeat = svc->post("/service/order/dispatch", request, token, key);
    EXPECT_EQ(repeat.status, 409) << repeat.raw;
    EXPECT_EQ(repeat.body.value("message", ""), "같은 요청을 처리하고 있습니다. 잠시 후 다시 시도해주세요.");

    db.write([&](soci::session& s) { server::SyncClaims(s).release(user, "naver", "elsewhere-1"); });
    const HttpResult done = first.get();
    ASSERT_EQ(done.status, 200) << done.raw;
    EXPECT_EQ(done.body["data"][0]["ok"], true) << done.raw;
    EXPECT_EQ(fake.stats().dispatchCalls.size(), 1u);
    EXPECT_EQ(svc->post("/service/order/dispatch", request, token, key).raw, done.raw);
}

TEST_P(NaverDispatch, AServerErrorIsAnUnknownOutcomeNotRetried) {
    fake.failNext("product-orders/dispatch", 500, FakeNaver::gatewayError("GW.PROXY.01"));
    const HttpResult r = svc->post("/service/order/dispatch",
                                   body({item("naver", naverNo(1), "CJ대한통운", cjNumber(1))}), token);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["data"][0]["ok"], false) << "a second try would have gone through";
    EXPECT_EQ(r.body["data"][0]["message"],
              "네이버 응답을 받지 못해 처리 결과를 알 수 없습니다. 네이버에서 처리 여부를 확인해주세요.");
    EXPECT_TRUE(fake.stats().dispatched.empty());
    EXPECT_EQ(linesOf(*svc, token)[naverNo(1)]["product_order_status"], "PAYED");
}

INSTANTIATE_TEST_SUITE_P(Backends, NaverDispatch, kBackends, backendLabel);

// --- Cafe24 -----------------------------------------------------------------------------------------

json cafe24Order(const std::string& id, int items) {
    json o = {{"order_id", id}, {"items", json::array()}};
    for (int i = 1; i <= items; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "-%02d", i);
        o["items"].push_back({{"order_item_code", id + code}, {"order_status", "N20"}});
    }
    return o;
}

class Cafe24Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        const json documented = marketFixture("cafe24/carriers.json"); // held: the loop reads its member
        for (json carrier : documented["carriers"]) {
            fake.addCarrier(carrier);
            carrier["carrier_id"] = 7;
            carrier["shipping_carrier_code"] = "0006";
            carrier["shipping_carrier"] = "CJ대한통운";
            fake.addCarrier(carrier);
            carrier["carrier_id"] = 8;
            carrier["shipping_carrier_code"] = "0018";
            carrier["shipping_carrier"] = "롯데택배(구 현대택배)";
            fake.addCarrier(carrier);
        }
        const auto tokens = server::cafe24::tokensFrom(fake.issueTokens());
        ASSERT_TRUE(tokens);
        context.userId = 1;
        context.nowMs = fake.now();
        context.credentials = server::cafe24::credentialsWith({{"mallId", fake.options().mallId}}, *tokens);
    }
    server::Shipment shipment(const std::string& order, int item, const std::string& courier,
                              const std::string& tracking) {
        char code[8];
        std::snprintf(code, sizeof code, "-%02d", item);
        return {order + code, order, courier, tracking, fake.now()};
    }

    Cafe24Fake fake;
    server::Cafe24Connector connector{
        server::Cafe24Settings{fake.url(), "zorvClientId0001", "zorv-client-secret-0001"}};
    server::SyncContext context;
};

TEST_F(Cafe24Dispatch, CarrierCodeFromTheMallOneRequestPerParcelAndAMissingCarrierRefused) {
    fake.addOrder(cafe24Order("20190320-0000024", 2));
    fake.addOrder(cafe24Order("20190320-0000019", 1));
    const auto results =
        connector.dispatch(context, {shipment("20190320-0000024", 1, "CJ대한통운", "630012345678"),
                                     shipment("20190320-0000019", 1, "우체국택배", "6012345678901"),
                                     shipment("20190320-0000024", 2, "CJ대한통운", "630012345678"),
                                     shipment("20190320-0000019", 1, "롯데택배", "244012345678")});
    ASSERT_EQ(results.size(), 4u);
    EXPECT_TRUE(results[0].ok) << results[0].message;
    EXPECT_FALSE(results[1].ok);
    EXPECT_EQ(results[1].message, "카페24 쇼핑몰에 우체국택배 배송업체가 등록되어 있지 않습니다. 카페24 "
                                  "관리자의 배송업체 설정을 확인해 주세요.");
    EXPECT_TRUE(results[2].ok) << results[2].message;
    EXPECT_TRUE(results[3].ok) << results[3].message << " (the mall's name carries a note in brackets)";

    const std::vector<json> sent = fake.shipments();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["order_id"], "20190320-0000024");
    EXPECT_EQ(sent[0]["order_item_code"], json({"20190320-0000024-01", "20190320-0000024-02"}));
    EXPECT_EQ(sent[0]["shipping_company_code"], "0006");
    EXPECT_EQ(sent[0]["tracking_no"], "630012345678");
    EXPECT_EQ(sent[0]["status"], "shipping");
    EXPECT_EQ(sent[1]["shipping_company_code"], "0018");
    EXPECT_TRUE(fake.refusals().empty()) << fake.refusals().front();

    // The mall's carriers are read once for a while.
    fake.addOrder(cafe24Order("20190320-0000030", 1));
    EXPECT_TRUE(
        connector.dispatch(context, {shipment("20190320-0000030", 1, "CJ대한통운", "630012345600")})[0].ok);
    EXPECT_EQ(fake.count("/api/v2/admin/carriers"), 1);
}

TEST_F(Cafe24Dispatch, AHundredRequestsACallAndARefusedCallRefusesOnlyItsLines) {
    std::vector<server::Shipment> shipments;
    for (int i = 1; i <= 101; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "20190321-%07d", i);
        fake.addOrder(cafe24Order(id, 1));
        shipments.push_back(shipment(id, 1, "CJ대한통운", cjNumber(i)));
    }
    fake.refuseTracking(cjNumber(101)); // the mall refuses the second call
    const auto results = connector.dispatch(context, shipments);
    EXPECT_EQ(fake.shipmentCalls(), (std::vector<std::size_t>{100, 1}));
    ASSERT_EQ(results.size(), 101u);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(results[i].ok) << i << ": " << results[i].message;
    EXPECT_FALSE(results[100].ok);
    EXPECT_NE(results[100].message.find("카페24 API가 요청을 거부했습니다"), std::string::npos)
        << results[100].message;
}

} // namespace
