// Request bodies, against the parser and the real service: a body of any size and shape is answered
// after work that grows with the bytes read (never with their square), anything but exactly one JSON
// document is refused, and a handler past its time budget answers 503 with its work dropped.

#include "support/backend_param.h"
#include "support/seller_fixture.h"
#include "support/test_service.h"

#include <config.h>
#include <http/http_error.h>
#include <http/json_body.h>
#include <http/order_routes.h>
#include <http/request_budget.h>
#include <service.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

using namespace zorv::test;
using namespace std::string_literals;
using nlohmann::json;
namespace server = zorv::server;

namespace {

constexpr std::size_t KB = 1024, MB = 1024 * 1024;
const char* const kMalformed = "잘못된 요청입니다.";
const char* const kTooLong = "요청 처리 시간이 너무 깁니다. 잠시 후 다시 시도해 주세요.";

// `{}` repeated between `open` and `close`, the whole within 3 bytes under `bytes`.
std::string flat(std::size_t bytes, const std::string& open, const std::string& close) {
    std::string s = open;
    s.reserve(bytes);
    while (s.size() + 3 + close.size() <= bytes)
        s += s.size() == open.size() ? "{}" : ",{}";
    return s + close;
}

std::size_t containers(const std::string& body) {
    return static_cast<std::size_t>(
        std::count_if(body.begin(), body.end(), [](char c) { return c == '{' || c == '['; }));
}

server::ParseStats since(const server::ParseStats& before) {
    const server::ParseStats now = server::parsedTotals();
    return {now.bytes - before.bytes, now.steps - before.steps, now.values - before.values};
}

// What a parse may cost. maxRead 0: the whole body, exactly; maxKept kAll: every container of the body.
constexpr std::size_t kAll = SIZE_MAX;
struct Work {
    std::size_t maxRead;
    std::size_t maxKept;
};

void expectWork(const server::ParseStats& done, const Work& allowed, const std::string& body) {
    EXPECT_LE(done.steps, done.bytes) << "more parser steps than bytes read";
    if (allowed.maxRead == 0)
        EXPECT_EQ(done.bytes, body.size());
    else
        EXPECT_LE(done.bytes, allowed.maxRead) << "of " << body.size();
    if (allowed.maxKept == kAll)
        EXPECT_EQ(done.values, containers(body));
    else
        EXPECT_LE(done.values, allowed.maxKept);
}

// Stops at the first byte; stops at item limit + 1 of a list opened within the first `head` bytes.
constexpr Work atOnce{1, 0};
constexpr Work atItem(std::size_t limit, std::size_t head = 1) {
    return {head + 3 * (limit + 1), limit + 3};
}

struct Outcome {
    int status = 200;
    std::string message;
    server::ParseStats stats;
    json value;
};

Outcome parse(const std::string& body, const server::BodyShape& shape) {
    Outcome o;
    try {
        o.value = server::parseBody(body, shape, &o.stats);
    } catch (const server::HttpError& e) {
        o.status = e.status();
        o.message = e.message();
    }
    return o;
}

} // namespace

// --- the parser -------------------------------------------------------------------------------------

namespace {

struct ParseCase {
    const char* name;
    bool upload; // the upload's shape; else a body route's
    const char* open;
    const char* close;
    std::size_t bytes;
    const char* refusal; // nullptr: accepted
    Work work;
};

const ParseCase kParseCases[] = {
    {"Object1K", false, "{\"x\":[", "]}", 1 * KB, nullptr, {0, kAll}},
    {"Object64K", false, "{\"x\":[", "]}", 64 * KB, nullptr, {0, kAll}},
    {"Object1M", false, "{\"x\":[", "]}", 1 * MB, nullptr, {0, kAll}},
    {"Object4M", false, "{\"x\":[", "]}", 4 * MB, nullptr, {0, kAll}},
    {"ListWhereAnObjectIs1K", false, "[", "]", 1 * KB, kMalformed, atOnce},
    {"ListWhereAnObjectIs48M", false, "[", "]", 48 * MB, kMalformed, atOnce},
    {"UploadList1K", true, "[", "]", 1 * KB, nullptr, {0, kAll}},
    {"UploadList64K", true, "[", "]", 64 * KB, "한 번에 올릴 수 있는 주문은 20000건까지입니다.",
     atItem(20000)},
    {"UploadList48M", true, "[", "]", 48 * MB, "한 번에 올릴 수 있는 주문은 20000건까지입니다.",
     atItem(20000)},
    {"UploadObject1K", true, "{\"x\":[", "]}", 1 * KB, "주문 목록(배열)이 필요합니다.", {0, 0}},
    {"UploadObject48M", true, "{\"x\":[", "]}", 48 * MB, "주문 목록(배열)이 필요합니다.", {0, 0}},
};

} // namespace

class ParseWork : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseWork, GrowsWithTheBytesReadAndStopsAtTheFirstRefusal) {
    const ParseCase& c = GetParam();
    const std::string body = flat(c.bytes, c.open, c.close);
    const Outcome o = parse(body, c.upload ? server::ablyUploadShape() : server::BodyShape{});
    if (c.refusal) {
        EXPECT_EQ(o.status, 400);
        EXPECT_EQ(o.message, c.refusal);
    } else {
        EXPECT_EQ(o.status, 200) << o.message;
    }
    expectWork(o.stats, c.work, body);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseWork, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BodyParser, AcceptsExactlyOneDocument) {
    const std::pair<std::string, bool> cases[] = {
        {R"({"a":1})", true},
        {"{\"a\":1} \t\r\n", true},
        {"\xEF\xBB\xBF{\"a\":1}", true}, // a byte-order mark, as before
        {R"({"a":"x\u0000y"})", true},   // an escaped NUL is text (the field readers refuse it)
        {"{\"a\":1}\0garbage"s, false},
        {"{\"a\":1}\0"s, false},
        {"{\"a\":1}\0{\"b\":2}"s, false},
        {"{\"a\":\0 1}"s, false},
        {"{\"a\":\"x\0\"}"s, false},
        {R"({"a":1}{"b":2})", false},
        {"{\"a\":1}\n{\"b\":2}", false},
        {R"({"a":1} x)", false},
        {"", false},
        {" ", false},
    };
    for (const auto& [body, accepted] : cases) {
        const Outcome o = parse(body, {});
        EXPECT_EQ(o.status, accepted ? 200 : 400)
            << json(body).dump(-1, ' ', true, json::error_handler_t::replace);
        if (!accepted)
            EXPECT_EQ(o.message, kMalformed);
    }
}

TEST(BodyParser, NestingIsLimitedExactlyAsByTheFilteringParser) {
    // k objects, each the member "a" of the one around it, the innermost `inner`.
    auto nest = [](int k, const std::string& inner) {
        std::string s;
        for (int i = 1; i < k; ++i)
            s += "{\"a\":";
        return s + inner + std::string(static_cast<std::size_t>(k - 1), '}');
    };
    auto oldAccepts = [](const std::string& text, int maxDepth, bool list) {
        const json::parser_callback_t limit = [maxDepth](int depth, json::parse_event_t, json&) {
            if (depth > maxDepth)
                throw std::runtime_error("too deep");
            return true;
        };
        try {
            const json v = json::parse(text, limit);
            return list ? v.is_array() : v.is_object();
        } catch (const std::exception&) {
            return false;
        }
    };
    for (const bool list : {false, true}) {
        const server::BodyShape shape = list ? server::ablyUploadShape() : server::BodyShape{};
        for (int k = shape.maxDepth - 2; k <= shape.maxDepth + 3; ++k)
            for (const std::string inner : {"{}", "{\"a\":1}", "{\"a\":[]}", "{\"a\":[1]}"}) {
                const std::string body = list ? "[" + nest(k - 1, inner) + "]" : nest(k, inner);
                EXPECT_EQ(parse(body, shape).status == 200, oldAccepts(body, shape.maxDepth, list))
                    << (list ? "list " : "object ") << body;
            }
    }
}

TEST(BodyParser, TheLongListIsCountedAndItsRecordsKeepOnlyTheColumnsRead) {
    server::BodyShape items;
    items.listKey = "items";
    items.maxItems = 3;
    items.tooMany = "'items' 항목이 너무 많습니다.";
    const std::pair<std::string, const char*> cases[] = {
        {R"({"items":[1,2,3],"other":[1,2,3,4]})", nullptr},
        {R"({"items":[1,2,3,4]})", "'items' 항목이 너무 많습니다."},
        {R"({"items":[[1,2,3,4],{"items":[1,2,3,4]}]})", nullptr}, // only the document's own member
        {R"({"a":{"items":[1,2,3,4]}})", nullptr},
        {R"({"items":"1234"})", nullptr}, // not a list: the route's reader refuses it
    };
    for (const auto& [body, refusal] : cases) {
        const Outcome o = parse(body, items);
        EXPECT_EQ(o.status, refusal ? 400 : 200) << body;
        EXPECT_EQ(o.message, refusal ? refusal : "") << body;
        if (!refusal)
            EXPECT_EQ(o.value, json::parse(body)) << "kept whole";
    }

    const Outcome records = parse(R"([{"상품명":"x","수량":[1,[2]],"결제일":{"d":1},"쿠폰지원금":"dropped",)"
                                  R"("z":[1,2,3],"상품명":"last"},["emptied",{"z":1}],"A-1"])",
                                  server::ablyUploadShape());
    ASSERT_EQ(records.status, 200) << records.message;
    EXPECT_EQ(records.value, json::parse(R"([{"상품명":"last","수량":[],"결제일":{}},[],"A-1"])"));
}

TEST(BodyParser, ASpentBudgetStopsTheParseAtItsFirstLook) {
    const server::budget::Scope scope(std::chrono::milliseconds(0));
    const std::string body = flat(4 * MB, "{\"x\":[", "]}");
    const Outcome o = parse(body, {});
    EXPECT_EQ(o.status, 503);
    EXPECT_EQ(o.message, kTooLong);
    EXPECT_LE(o.stats.steps, 4096u);
    EXPECT_LT(o.stats.bytes, 8 * KB);
}

// --- the service ------------------------------------------------------------------------------------

namespace {

struct BodyCase {
    const char* name;
    const char* path;
    std::function<std::string()> body;
    int status;
    const char* message; // the answer's message; nullptr when accepted
    Work work;
};

const std::string kMemo = R"({"category":"FILM","memo":"x"})";

std::vector<BodyCase> bodyCases() {
    const char* delivery = "/service/order/complete-delivery";
    const char* upload = "/service/ably/upload-order";
    const char* memo = "/service/todo/update";
    const char* tooMany = "한 번에 올릴 수 있는 주문은 20000건까지입니다.";
    const char* notAList = "주문 목록(배열)이 필요합니다.";
    return {
        {"DeliveryList1K", delivery, [] { return flat(1 * KB, "[", "]"); }, 400, kMalformed, atOnce},
        {"DeliveryList498K", delivery, [] { return flat(498 * KB, "[", "]"); }, 400, kMalformed, atOnce},
        {"DeliveryObject1K",
         delivery,
         [] { return flat(1 * KB, "{\"x\":[", "]}"); },
         400,
         "'items' 값이 필요합니다.",
         {0, kAll}},
        {"DeliveryObject498K",
         delivery,
         [] { return flat(498 * KB, "{\"x\":[", "]}"); },
         400,
         "'items' 값이 필요합니다.",
         {0, kAll}},
        {"DeliveryItems1K",
         delivery,
         [] { return flat(1 * KB, "{\"items\":[", "]}"); },
         400,
         "1번째 항목: 'platform' 값이 필요합니다.",
         {0, kAll}},
        {"DeliveryItems498K", delivery, [] { return flat(498 * KB, "{\"items\":[", "]}"); }, 400,
         "'items' 항목이 너무 많습니다.", atItem(5000, 10)},
        {"UploadList1K",
         upload,
         [] { return flat(1 * KB, "[", "]"); },
         400,
         "1번째 행: '상품주문번호' 값이 필요합니다.",
         {0, kAll}},
        {"UploadList64K", upload, [] { return flat(64 * KB, "[", "]"); }, 400, tooMany, atItem(20000)},
        {"UploadList1M", upload, [] { return flat(1 * MB, "[", "]"); }, 400, tooMany, atItem(20000)},
        {"UploadList16M", upload, [] { return flat(16 * MB, "[", "]"); }, 400, tooMany, atItem(20000)},
        {"UploadList48M", upload, [] { return flat(48 * MB, "[", "]"); }, 400, tooMany, atItem(20000)},
        {"UploadObject1K", upload, [] { return flat(1 * KB, "{\"x\":[", "]}"); }, 400, notAList, {0, 0}},
        {"UploadObject1M", upload, [] { return flat(1 * MB, "{\"x\":[", "]}"); }, 400, notAList, {0, 0}},
        {"UploadObject48M", upload, [] { return flat(48 * MB, "{\"x\":[", "]}"); }, 400, notAList, {0, 0}},
        // What a record holds beyond the columns read is not kept.
        {"UploadListInARecord16M",
         upload,
         [] { return flat(16 * MB, "[{\"상품명\":[", "]}]"); },
         400,
         "1번째 행: '상품주문번호' 값이 필요합니다.",
         {0, 3}},
        {"UploadListAsARecord16M",
         upload,
         [] { return flat(16 * MB, "[[", "]]"); },
         400,
         "1번째 행: 주문 정보가 올바르지 않습니다.",
         {0, 2}},
        {"UploadNulBetweenLists", upload, [] { return "[]\0[]"s; }, 400, kMalformed, {3, 1}},
        {"MemoNulThenGarbage",
         memo,
         [] { return kMemo + "\0garbage"s; },
         400,
         kMalformed,
         {kMemo.size() + 1, 3}},
        {"MemoNulThenDocument",
         memo,
         [] { return kMemo + "\0"s + kMemo; },
         400,
         kMalformed,
         {kMemo.size() + 1, 3}},
        {"MemoTwoDocuments", memo, [] { return kMemo + kMemo; }, 400, kMalformed, {kMemo.size() + 1, 3}},
        {"MemoTwoDocumentsOnTwoLines",
         memo,
         [] { return kMemo + "\n" + kMemo; },
         400,
         kMalformed,
         {kMemo.size() + 2, 3}},
        {"MemoTrailingWhiteSpace", memo, [] { return kMemo + " \r\n\t "; }, 200, nullptr, {0, 3}},
    };
}

struct Seller {
    std::unique_ptr<TestService> svc;
    std::string token;
};

// The large bodies take a while to send; the test client's default waits 5 s.
HttpResult postLong(TestService& svc, const std::string& path, const std::string& body,
                    const std::string& token) {
    httplib::Client client(svc.service().url());
    client.set_read_timeout(120, 0);
    client.set_write_timeout(120, 0);
    const auto r =
        client.Post(path.c_str(), {{"Authorization", "Bearer " + token}}, body, "application/json");
    HttpResult out;
    if (!r)
        return out;
    out.status = r->status;
    out.raw = r->body;
    out.body = json::parse(r->body, nullptr, false);
    return out;
}

} // namespace

// Refusals change nothing, so all cases of a back end share one service.
class BodyService : public ::testing::TestWithParam<std::tuple<Backend, BodyCase>> {
protected:
    void SetUp() override {
        const Backend backend = std::get<0>(GetParam());
        if (backend == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
        auto& slot = sellers()[backend];
        if (!slot.svc) {
            slot.svc = std::make_unique<TestService>(backend);
            slot.token = slot.svc->addUser("seller");
            SellerFixture::create(*slot.svc, "seller");
        }
        seller = &slot;
    }
    static void TearDownTestSuite() { sellers().clear(); }
    static std::map<Backend, Seller>& sellers() {
        static std::map<Backend, Seller> all;
        return all;
    }

    Seller* seller = nullptr;
};

TEST_P(BodyService, IsAnsweredAsBeforeAfterWorkBoundByItsBytes) {
    const BodyCase& c = std::get<1>(GetParam());
    TestService& svc = *seller->svc;
    const std::string body = c.body();
    const json before = snapshot(svc, seller->token);
    const server::ParseStats start = server::parsedTotals();
    const HttpResult r = postLong(svc, c.path, body, seller->token);
    const server::ParseStats done = since(start);
    ASSERT_EQ(r.status, c.status) << r.raw.substr(0, 300);
    if (c.message) {
        EXPECT_EQ(r.body.value("message", ""), c.message);
        EXPECT_EQ(snapshot(svc, seller->token), before) << "a refused body changed something";
    } else {
        EXPECT_NE(r.raw.find("\"memo\":\"x\""), std::string::npos) << r.raw;
    }
    expectWork(done, c.work, body);
}

INSTANTIATE_TEST_SUITE_P(Table, BodyService, ::testing::Combine(kBackends, ::testing::ValuesIn(bodyCases())),
                         caseLabel<BodyCase>);

// --- the time budget --------------------------------------------------------------------------------

namespace {

json uploadRecord(int i) {
    return {{"결제일", "2026-03-02 14:05:09"},
            {"상품주문번호", "T-" + std::to_string(i)},
            {"주문번호", "TO-" + std::to_string(i)},
            {"상품번호", 9000 + i},
            {"상품명", "스트라이프 셔츠"},
            {"판매가", 25000},
            {"옵션 정보", "블루/FREE"},
            {"수량", 1},
            {"결제액", 25000},
            {"주문상태", "결제 완료"}};
}

} // namespace

class TimeBudget : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
    }
};

TEST_P(TimeBudget, AnUploadPastItsBudgetIsAnswered503AndNothingOfItIsStored) {
    TestService svc(GetParam(), [](server::Config& c) {
        c.routeBudgets["/service/ably/upload-order"] = std::chrono::milliseconds(0);
    });
    const std::string token = svc.addUser("seller");
    SellerFixture::create(svc, "seller");
    const json before = snapshot(svc, token);

    const json records = {uploadRecord(1), uploadRecord(2), uploadRecord(3)};
    const HttpResult r = svc.post("/service/ably/upload-order", records, token);
    EXPECT_EQ(r.status, 503) << r.raw;
    EXPECT_EQ(r.body.value("message", ""), kTooLong);
    EXPECT_EQ(snapshot(svc, token), before);

    // A large body is given up at the parse's first look at the clock.
    const std::string large = flat(16 * MB, "{\"x\":[", "]}");
    const server::ParseStats start = server::parsedTotals();
    const HttpResult big = postLong(svc, "/service/ably/upload-order", large, token);
    EXPECT_EQ(big.status, 503) << big.raw;
    EXPECT_LT(since(start).bytes, 8 * KB);

    // Other routes keep their own budget.
    EXPECT_EQ(svc.post("/service/todo/update", kMemo, token).status, 200);
}

TEST_P(TimeBudget, ABudgetForARouteThatDoesNotExistStopsTheStart) {
    EXPECT_THROW(
        TestService(GetParam(),
                    [](server::Config& c) { c.routeBudgets["/service/nowhere"] = std::chrono::seconds(1); }),
        std::exception);
}

INSTANTIATE_TEST_SUITE_P(Backends, TimeBudget, kBackends, backendLabel);
