// The Zigzag connector against a fake of 카카오스타일's GraphQL Open API that recomputes every
// request's CEA signature.

#include "support/backend_param.h"
#include "support/cafe24_fake.h"
#include "support/sync_stream.h"
#include "support/temp_dir.h"
#include "support/test_service.h"
#include "support/zigzag_fake.h"

#include <config.h>
#include <service.h>

#include <market/zigzag_connector.h>
#include <util/iso_time.h>

#include <gtest/gtest.h>

using namespace zorv::test;
using nlohmann::json;
namespace server = zorv::server;
namespace zigzag = zorv::server::zigzag;

namespace {

const std::string kAccess = "zz_Access8831";
const std::string kSecret = "Zs9-secret-Zigzag-77";

// Tests pass the clock reading in, so the days they seed and the time the connector works from
// come from the same instant. The secret can be replaced to sign with a wrong key.
server::SyncContext contextAt(std::int64_t nowMs, const std::string& secret = kSecret) {
    server::SyncContext c;
    c.userId = 3;
    c.credentials = {{"accessKey", kAccess}, {"secretKey", secret}};
    c.nowMs = nowMs;
    return c;
}

// Takes characters 0-3, 5-6 and 8-9 of the Korean day, so 2025-12-18 becomes the number 20251218.
// An instant after 15:00 UTC already counts as the next day, because Korea is nine hours ahead.
int ymd(std::int64_t ms) {
    const std::string d = server::isotime::koreanDay(ms);
    return std::stoi(d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2));
}

// The documentation-shaped products and order items, the items on the given steps' days.
void seedFromFixtures(ZigzagFake& fake, const json& dates) {
    // Held in a local because the loop walks a list inside it, which has to outlive the loop.
    const json products = marketFixture("zigzag/product_list.json");
    for (const json& p : products["data"]["product_list"]["item_list"])
        fake.addProduct(p);
    const json items = marketFixture("zigzag/order_item_list.json");
    for (const json& item : items["data"]["order_item_list"]["item_list"])
        fake.addOrderItem(item, dates);
}

} // namespace

TEST(ZigzagSignature, KnownVectorAndHeader) {
    // Computed apart with Python's hmac module (HMAC-SHA1, hex).
    const std::string query = "query { product_list { item_list { id name sales_status display_status } } }";
    EXPECT_EQ(zigzag::signature(kSecret, "1766000000000", query), "e487159945c51316a700d16f6a9935df94e296a6");
    EXPECT_EQ(zigzag::signature("secret", "1", "query { a }"), "26de42bba27f122abc671a46df56e13bffe0cb83");
    EXPECT_EQ(zigzag::authorization(kAccess, kSecret, "1766000000000", query),
              "CEA algorithm=HmacSHA256, access-key=zz_Access8831, signed-date=1766000000000, "
              "signature=e487159945c51316a700d16f6a9935df94e296a6");
}

TEST(ZigzagSignature, QueryNormalisedAsSigned) {
    // Runs of spaces, tabs and newlines become one space and the ends are trimmed. No space is put
    // in where there was none, so query{a} stays as it is, and an empty query stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"query {\n  product_list {\n\titem_list { id }\n  }\n}\n",
         "query { product_list { item_list { id } } }"},
        {"  query   { a }  ", "query { a }"},
        {"query{a}", "query{a}"},
        {"", ""},
    };
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(zigzag::normalisedQuery(raw), expected) << raw;
}

// Each case departs from a good request in one respect, so the recorded reason can be tied to that
// respect.
struct RefusalCase {
    const char* name;
    std::string accessKey;
    std::string secret;
    // Milliseconds added to the current time: -10 * 60'000 is -600000, a date ten minutes old.
    std::int64_t signedShiftMs; // signed-date off the clock
    std::string query;          // as sent and signed
    const char* reason;
};

class ZigzagRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The fake holds the wire format; each wrong request is refused as the Open API does (HTTP 200, errors).
TEST_P(ZigzagRefusal, WrongRequestsAreRefused) {
    const RefusalCase c = GetParam();
    ZigzagFake fake(kAccess, kSecret);
    // Taken from the clock at run time, so the cases with a shift of 0 stay in range whenever the
    // suite runs.
    const std::string date = std::to_string(server::isotime::nowMillis() + c.signedShiftMs);
    // The client takes only scheme, host and port, so the path is cut off the fake's address and
    // given to the post instead.
    httplib::Client client(fake.url().substr(0, fake.url().find("/1/graphql")));
    // Posted by hand instead of through the connector, so that the query goes out exactly as the
    // case spells it, line breaks included.
    const auto r = client.Post(
        "/1/graphql", {{"Authorization", zigzag::authorization(c.accessKey, c.secret, date, c.query)}},
        json{{"query", c.query}, {"variables", json::object()}}.dump(), "application/json");
    // The result is false when no response came back, and reading the status or body would then be
    // invalid, so the test stops here.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    const json body = json::parse(r->body);
    ASSERT_TRUE(body.contains("errors")) << r->body;
    // Exactly one entry must exist before the first is read. Comparing its text shows that the
    // request failed for the intended reason and not for another.
    ASSERT_EQ(fake.refusals().size(), 1u);
    EXPECT_EQ(fake.refusals()[0], c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZigzagRefusal,
    ::testing::Values(RefusalCase{"wrong_secret", kAccess, "not-the-secret", 0,
                                  "query { product_list { item_list { id } } }", "signature mismatch"},
                      RefusalCase{"unknown_access_key", "zz_Other", kSecret, 0,
                                  "query { product_list { item_list { id } } }", "unknown access key"},
                      RefusalCase{"stale_signed_date", kAccess, kSecret, -10 * 60'000,
                                  "query { product_list { item_list { id } } }", "signed-date out of range"},
                      RefusalCase{"query_not_normalised", kAccess, kSecret, 0,
                                  "query {\n  product_list { item_list { id } } }", "query not normalised"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(ZigzagConnection, WrongKeysAreNotLinkedAndFailTheSync) {
    ZigzagFake fake(kAccess, kSecret);
    server::ZigzagConnector connector(fake.url());
    // The right pair is accepted first, so the refusal that follows can only come from the changed
    // secret.
    EXPECT_TRUE(connector.verify({{"accessKey", kAccess}, {"secretKey", kSecret}}).linked);
    const server::CredentialVerdict wrong =
        connector.verify({{"accessKey", kAccess}, {"secretKey", "nope-nope"}});
    EXPECT_FALSE(wrong.linked);
    // The reason given by the fake has to reach the verdict's message.
    EXPECT_NE(wrong.message.find("signature mismatch"), std::string::npos) << wrong.message;
    // A sync with a bad key has to throw; an empty catalogue would look like a shop without
    // products.
    EXPECT_THROW(connector.fetchCatalogue(contextAt(server::isotime::nowMillis(), "nope-nope")),
                 server::ConnectorError);
}

TEST(ZigzagConnection, PullsProductsOrderItemsAndClaims) {
    ZigzagFake fake(kAccess, kSecret);
    // Read once and used for both the seeded days and the sync context, so a midnight passing
    // during the test cannot separate them.
    const std::int64_t now = server::isotime::nowMillis();
    // Placed and paid yesterday: two date filters find them.
    seedFromFixtures(fake, {{"date_ymd", ymd(now - 86'400'000)}, {"date_paid_ymd", ymd(now - 86'400'000)}});
    // 150 more: more than one page of 100.
    for (int i = 0; i < 150; ++i)
        fake.addOrderItem({{"id", std::to_string(10000 + i)},
                           {"total_amount", 20000},
                           {"quantity", 1},
                           {"status", "SHIPPED"},
                           {"order_number", "ZZ-2" + std::to_string(i)},
                           {"product_id", "120000101"},
                           {"product_item_option", "블랙 / M"},
                           {"date_created", now - 5 * 86'400'000LL}},
                          {{"date_ymd", ymd(now - 5 * 86'400'000LL)}});

    server::ZigzagConnector connector(fake.url());
    const server::SyncContext c = contextAt(now);
    const auto listings = connector.fetchCatalogue(c);
    ASSERT_EQ(listings.size(), 2u);
    EXPECT_EQ(listings[1].platformNo, "120000102");
    EXPECT_EQ(listings[1].name, "코튼 와이드 팬츠");

    const auto orders = connector.fetchOrders(c);
    // 150 from the loop plus the fixture's two. Counting those two once per filter would give 154,
    // and stopping after the first page would fall well short.
    ASSERT_EQ(orders.size(), 152u); // each item once, though two date filters found the first two
    // A repeated number would simply overwrite its entry here, so duplicates are caught by the
    // size check above and not by this map. A number that is absent reads as an empty status and
    // fails the comparison.
    std::map<std::string, std::string> statusOf;
    for (const auto& o : orders)
        for (const auto& l : o.lines)
            statusOf[l.productOrderNo] = l.status;
    EXPECT_EQ(statusOf["9001"], "PAYED");
    EXPECT_EQ(statusOf["10000"], "DELIVERED");

    const auto claims = connector.fetchClaims(c);
    // The 150 shipped items must yield no claim; only the fixture item with a cancel request does.
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].productOrderNo, "9002");
    EXPECT_EQ(claims[0].claimStatus.value_or(""), "CANCEL_REQUEST");
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(fake.refusals().empty()) << fake.refusals().front();
    EXPECT_TRUE(connector.fetchSettlements(c).empty());
}

TEST(ZigzagStatus, ProvisionalTableAndUnknownKept) {
    // Columns are the market's code, the line status and the claim, with an empty text for no
    // claim. A request leaves the line where it was and adds a claim: CANCEL_REQUESTED gives PAYED
    // with CANCEL_REQUEST, while the finished CANCELLED gives CANCELED alone.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"NEW_ORDER", "PAYED", ""},
        {"AWAITING_SHIPMENT", "PAYED", ""},
        {"IN_TRANSIT", "DELIVERING", ""},
        {"SHIPPED", "DELIVERED", ""},
        {"CONFIRMED", "PURCHASE_DECIDED", ""},
        {"CANCEL_REQUESTED", "PAYED", "CANCEL_REQUEST"},
        {"CANCELLED", "CANCELED", ""},
        {"REFUNDED", "CANCELED", ""},
        {"RETURN_REQUESTED", "DELIVERED", "RETURN_REQUEST"},
        {"RETURNED", "RETURNED", ""},
        {"EXCHANGE_REQUESTED", "DELIVERED", "EXCHANGE_REQUEST"},
        {"EXCHANGED", "EXCHANGED", ""},
        {"SOMETHING_NEW", "SOMETHING_NEW", ""}};
    for (const auto& [code, status, claim] : cases) {
        const zigzag::LineState s = zigzag::lineState(code);
        EXPECT_EQ(s.status, status) << code;
        EXPECT_EQ(s.claim.value_or(""), claim) << code;
    }
}

class ZigzagService : public ::testing::TestWithParam<Backend> {};

// The service in live mode: the keys the seller types are checked with the Open API and sign the sync.
TEST_P(ZigzagService, KeysLinkAndTheSyncBringsProductsAndOrders) {
    // The database is probed only for the PostgreSQL run; the other backend goes ahead without it.
    if (GetParam() == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
        GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
    // Declared before the service, so it is destroyed after it and stays up for as long as the
    // service may call it.
    ZigzagFake fake(kAccess, kSecret);
    seedFromFixtures(fake, {{"date_ymd", ymd(server::isotime::nowMillis() - 86'400'000)}});
    TempDir dir;
    // The market settings come from parsing real flags. The lookup callback returns nothing for
    // every name, so no outside value can mix in.
    const server::Config flags = server::Config::parse(
        {"--data-dir", dir.path().string(), "--markets", "live", "--zigzag-api-url", fake.url()},
        [](const std::string&) { return std::nullopt; });
    // Only the market settings are copied over; the rest of the test service's configuration stays
    // as it was.
    TestService svc(GetParam(), [&](server::Config& c) { c.markets = flags.markets; });
    const std::string token = svc.addUser("seller");

    const HttpResult wrong =
        svc.post("/api/register-zigzag",
                 json{{"config", {{"accessKey", kAccess}, {"secretKey", "not-the-secret"}}}}, token);
    // The default is true, so a reply lacking the field fails here as well. The accepting check
    // below defaults to false for the same reason.
    EXPECT_EQ(wrong.body.value("result", true), false) << wrong.raw;
    const HttpResult r = svc.post("/api/register-zigzag",
                                  json{{"config", {{"accessKey", kAccess}, {"secretKey", kSecret}}}}, token);
    ASSERT_EQ(r.body.value("result", false), true) << r.raw;

    const SyncTranscript run = readSync(svc, token, "?market=zigzag");
    // Checked before it is dereferenced, since a stream without events has no last one.
    ASSERT_TRUE(run.last());
    EXPECT_EQ(run.last()->value("status", ""), "done") << run.last()->dump();

    const std::string catalogue = svc.get("/service/product", token).raw;
    EXPECT_NE(catalogue.find("120000102"), std::string::npos) << catalogue;
    const json orders = svc.get("/service/order", token).body["data"]["zigzag"];
    ASSERT_EQ(orders.size(), 2u) << orders.dump();
    // Indexed by line number so the checks do not depend on the order of the reply. A missing line
    // or field reads as null and fails the comparison.
    std::map<std::string, json> lines;
    for (const json& o : orders)
        for (const json& l : o["products"])
            lines[l["product_order_no"].get<std::string>()] = l;
    EXPECT_EQ(lines["9001"]["product_order_status"], "PAYED");
    EXPECT_EQ(lines["9002"]["claim_status"], "CANCEL_REQUEST");
}

INSTANTIATE_TEST_SUITE_P(Backends, ZigzagService, kBackends, backendLabel);
