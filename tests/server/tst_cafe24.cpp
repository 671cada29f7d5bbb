// The Cafe24 connector against a strict fake of the mall's Admin API on loopback: the status table and
// the mapping of the documentation's examples, the OAuth code and its rotating refresh tokens, the list
// limits and the call bucket; then the whole service in live mode linking and synchronising a mall.

#include "support/backend_param.h"
#include "support/cafe24_fake.h"
#include "support/sync_stream.h"
#include "support/temp_dir.h"
#include "support/test_service.h"

#include <config.h>
#include <http/market_routes.h>
#include <market/cafe24_connector.h>
#include <market/cafe24_mapping.h>
#include <service.h>
#include <util/iso_time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

using namespace zorv::test;
using nlohmann::json;
namespace server = zorv::server;
namespace cafe24 = zorv::server::cafe24;
namespace isotime = zorv::server::isotime;

namespace {

// Times here are epoch milliseconds as 64-bit integers; 24 * 3,600,000 = 86,400,000 for a day.
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 24 * kHourMs;
const std::string kPublicUrl = "https://zorv.example";
// Built from kPublicUrl because link() cuts exactly that prefix off the mall's redirect to get the
// path it sends to the local service.
const std::string kRedirect = kPublicUrl + "/cafe24/callback";
// Compared as a whole string in two places: as the text of the connector's exception and as the
// message of the service's last sync event.
const char* const kReauthorize = "카페24 재인증이 필요합니다.";

// "2026-12-01T10:00:00+09:00": the mall's way of writing an instant.
std::string mallTime(std::int64_t ms) {
    // Adding nine hours before formatting in UTC makes the digits read as Korean wall clock:
    // 01:00:00Z becomes 10:00:00. The 19 characters kept end at the seconds, so a fraction is
    // dropped and the offset takes the place of the zone.
    const std::string utc = isotime::format(ms + 9 * kHourMs);
    return utc.substr(0, 19) + "+09:00";
}

// Returns the decoded value, so "s t/1" comes back as it was before encoding. A URL without a
// query, a missing key and an empty value all give the empty string.
std::string queryValue(const std::string& url, const std::string& key) {
    const auto q = url.find('?');
    if (q == std::string::npos)
        return {};
    httplib::Params params;
    httplib::detail::parse_query_text(url.substr(q + 1), params);
    const auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

// A failed request gives the empty string, so a caller's prefix check fails with a readable
// message instead of touching a missing response.
std::string locationOf(const httplib::Result& r) {
    return r ? r->get_header_value("Location") : std::string();
}

// Builds a product on sale at 39,000 won. Each variant is a code and a size, the colour being the
// same throughout; an empty list sets has_option to "F".
json product(int no, const std::string& name,
             const std::vector<std::pair<std::string, std::string>>& variants) {
    json p = {{"shop_no", 1},
              {"product_no", no},
              {"product_name", name},
              {"price", "39000.00"},
              {"display", "T"},
              {"selling", "T"},
              {"has_option", variants.empty() ? "F" : "T"},
              {"list_image", "https://zorvmall.cafe24.com/web/product/" + std::to_string(no) + ".jpg"},
              {"created_date", "2026-01-05T10:00:00+09:00"}};
    p["variants"] = json::array();
    for (const auto& [code, size] : variants)
        p["variants"].push_back(
            {{"variant_code", code},
             {"options", {{{"name", "색상"}, {"value", "블랙"}}, {{"name", "사이즈"}, {"value", size}}}}});
    // A product without options still has one variant, its options null. For product 24 the code
    // comes out as "P000024000A".
    if (variants.empty())
        p["variants"].push_back(
            {{"variant_code", "P0000" + std::to_string(no) + "000A"}, {"options", nullptr}});
    return p;
}

// One order of one line of product 24's variant M.
json order(const std::string& id, std::int64_t placedMs, const std::string& status = "N20",
           const json& itemExtras = json::object()) {
    // The defaults give a line with 39,000 won as its price and 36,000 as its payment. The item
    // code is the order number plus "-01", which is how the service tests look the line up again.
    json item = {{"order_item_code", id + "-01"},
                 {"product_no", 24},
                 {"variant_code", "P000000X000A"},
                 {"option_value", "색상=블랙, 사이즈=M"},
                 {"quantity", 1},
                 {"product_price", "39000.00"},
                 {"option_price", "0.00"},
                 {"payment_amount", "36000.00"},
                 {"order_status", status}};
    // update() replaces keys that exist and adds the others, so a test can override a default or
    // attach claim dates without another builder.
    item.update(itemExtras);
    // Both lists hold a single object, so json::array is spelled out: braces alone around one
    // element may not give an array in nlohmann json.
    return {{"order_id", id},
            {"order_date", mallTime(placedMs)},
            {"payment_date", mallTime(placedMs)},
            {"billing_name", "홍길동"},
            {"items", json::array({item})},
            {"receivers", json::array({{{"name", "홍길동"},
                                        {"cellphone", "010-1234-5678"},
                                        {"zipcode", "06253"},
                                        {"address1", "서울특별시 강남구 강남대로 298"},
                                        {"address2", "10층"},
                                        {"shipping_message", "문앞"}}})}};
}

// The documentation's examples, moved to `at` so that they fall inside the windows a sync asks for.
void seedFromDocumentation(Cafe24Fake& fake, std::int64_t at) {
    const json products = marketFixture("cafe24/products.json"), orders = marketFixture("cafe24/orders.json"),
               boards = marketFixture("cafe24/boards.json"), articles = marketFixture("cafe24/articles.json");
    for (const json& p : products["products"])
        fake.addProduct(p);
    // Taken by value since the dates are rewritten. The order lands two days before `at` and a
    // cancel request one day before, which keeps the request after the order; items without a
    // request date do not gain one.
    for (json o : orders["orders"]) {
        o["order_date"] = mallTime(at - 2 * kDayMs);
        for (json& item : o["items"])
            if (item.contains("cancel_request_date"))
                item["cancel_request_date"] = mallTime(at - kDayMs);
        fake.addOrder(o);
    }
    for (const json& b : boards["boards"])
        fake.addBoard(b);
    for (json a : articles["articles"]) {
        // Three days back puts the posts before `at` as well. The board number is read from the
        // article itself, so each post goes to the board it names.
        a["created_date"] = mallTime(at - 3 * kDayMs);
        fake.addArticle(a["board_no"].get<int>(), a);
    }
}

// Takes a token pair directly from the fake, without the consent round trip, and packs it with the
// mall id as a finished link would. EXPECT is used because an ASSERT cannot return from a function
// with a result; a failed parse continues with empty tokens.
server::MarketCredentials linkedCredentials(Cafe24Fake& fake) {
    const auto tokens = cafe24::tokensFrom(fake.issueTokens());
    EXPECT_TRUE(tokens);
    return cafe24::credentialsWith({{"mallId", fake.options().mallId}}, tokens.value_or(cafe24::Tokens{}));
}

} // namespace

// --- the item status table --------------------------------------------------------------------------

struct StatusCase {
    const char* code;
    // The item's status from before the claim, "" when the mall gives none. It matters for open
    // and refused claims, which fall back on it.
    const char* beforeCs;
    const char* status;
    const char* claim; // "" none
};

class Cafe24Status : public ::testing::TestWithParam<StatusCase> {};

TEST_P(Cafe24Status, MapsToStatusAndClaim) {
    const StatusCase c = GetParam();
    const cafe24::LineState s = cafe24::lineState(c.code, c.beforeCs);
    EXPECT_EQ(s.status, c.status);
    // value_or makes "no claim" and the table's "" compare equal.
    EXPECT_EQ(s.claim.value_or(""), c.claim);
}

// A function, not a constant table, so that families of codes sharing one outcome can be appended
// in loops.
std::vector<StatusCase> statusCases() {
    // Two rows are easy to misread. C36 after C00 gives PAYED, because a status before that is
    // itself a claim says nothing about delivery. Lower-case "n20" comes back unchanged, so codes
    // are matched with their case.
    std::vector<StatusCase> t = {
        {"N00", "", "PAYMENT_WAITING", ""},
        {"N01", "", "PAYED", ""},
        {"N02", "", "PAYMENT_WAITING", ""},
        {"N03", "", "PAYMENT_WAITING", ""},
        {"N10", "", "PAYED", ""},
        {"N20", "", "PAYED", ""},
        {"N21", "", "PAYED", ""},
        {"N22", "", "PAYED", ""},
        {"N30", "", "DELIVERING", ""},
        {"N40", "", "DELIVERED", ""},
        {"N50", "", "PURCHASE_DECIDED", ""},
        // A cancellation requested keeps the status before it; without one the line counts as paid.
        {"C00", "N40", "DELIVERED", "CANCEL_REQUEST"},
        {"C00", "", "PAYED", "CANCEL_REQUEST"},
        {"C10", "N20", "PAYED", "CANCEL_REQUEST"},
        {"C34", "N10", "PAYED", "CANCEL_REQUEST"},
        {"C35", "N30", "DELIVERING", "CANCEL_REQUEST"},
        {"C36", "C00", "PAYED", "CANCEL_REQUEST"},
        // Refusals go back to where the line was, the claim cleared.
        {"C11", "N20", "PAYED", ""},
        {"R11", "N40", "DELIVERED", ""},
        {"E11", "N50", "PURCHASE_DECIDED", ""},
        {"C47", "", "CANCELED_BY_NOPAYMENT", ""},
        {"C48", "", "CANCELED_BY_NOPAYMENT", ""},
        {"C49", "", "CANCELED_BY_NOPAYMENT", ""},
        {"E40", "", "EXCHANGED", ""},
        // Codes the mall may add later stay as they are.
        {"X99", "", "X99", ""},
        {"", "", "", ""},
        {"n20", "", "n20", ""}};
    // A finished cancellation ends the line as CANCELED whatever it was before, and leaves no open
    // claim.
    for (const char* c : {"C40", "C41", "C42", "C43"})
        t.push_back({c, "N20", "CANCELED", ""});
    // Returns under way keep the status before them, here N40 as DELIVERED, and show only in the
    // claim. R11 is absent because a refusal clears the claim; it has its own row above.
    for (const char* c : {"R00", "R10", "R12", "R13", "R20", "R30", "R31", "R34", "R36"})
        t.push_back({c, "N40", "DELIVERED", "RETURN_REQUEST"});
    // Once finished, the return becomes the status itself and replaces the DELIVERED that N40
    // would give.
    for (const char* c : {"R40", "R41", "R42", "R43"})
        t.push_back({c, "N40", "RETURNED", ""});
    // Exchanges follow the same pattern as returns. In this table only E40 ends as EXCHANGED,
    // while the other E3x codes are still open requests.
    for (const char* c : {"E00", "E10", "E12", "E13", "E20", "E30", "E31", "E32", "E33", "E34", "E35", "E36"})
        t.push_back({c, "N40", "DELIVERED", "EXCHANGE_REQUEST"});
    return t;
}

INSTANTIATE_TEST_SUITE_P(Codes, Cafe24Status, ::testing::ValuesIn(statusCases()),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                             // GoogleTest wants names that are unique and made of letters, digits
                             // and underscores. Empty strings are spelled out and the index
                             // separates rows with equal codes, so the first row is "N00_none_0".
                             return std::string(*info.param.code ? info.param.code : "empty") + "_" +
                                    (*info.param.beforeCs ? info.param.beforeCs : "none") + "_" +
                                    std::to_string(info.index);
                         });

// --- the documentation's examples -------------------------------------------------------------------

TEST(Cafe24Mapping, DocumentationOrderBecomesLinesReceiverAndClaim) {
    const json example = marketFixture("cafe24/orders.json")["orders"][0];
    // The map goes from variant code to the option text of the catalogue, which takes precedence
    // over the text in the order.
    const server::OrderData o =
        cafe24::orderFrom(example, {{"P000000X000A", "블랙 / M"}, {"P000000X000B", "블랙 / L"}});
    EXPECT_EQ(o.orderNo, "20170710-0000013");
    EXPECT_EQ(o.orderDate, "2017-07-10T02:07:13.000Z");
    EXPECT_EQ(o.buyerName, "홍길동");
    EXPECT_EQ(o.receiver.name, "홍길동");
    EXPECT_EQ(o.receiver.phone, "010-0000-0000");
    EXPECT_EQ(o.receiver.zipCode, "06253");
    EXPECT_EQ(o.receiver.address, "서울특별시 강남구 강남대로 298 푸르덴셜타워 10층");
    EXPECT_EQ(o.receiver.memo, "부재시 문앞에 놓아주세요.");
    ASSERT_EQ(o.lines.size(), 2u);
    EXPECT_EQ(o.lines[0].productOrderNo, "20170710-0000013-01");
    EXPECT_EQ(o.lines[0].platformNo, "24");
    EXPECT_EQ(o.lines[0].platformOptionId, "P000000X000A");
    // The catalogue's text, not the order's "색상=블랙, 사이즈=M".
    EXPECT_EQ(o.lines[0].optionConfig, "블랙 / M");
    EXPECT_EQ(o.lines[0].amount, 36000);
    EXPECT_EQ(o.lines[0].status, "PAYED");
    // payment_amount null: (39000 + 1000) × 2 − 3000 coupon.
    EXPECT_EQ(o.lines[1].amount, 77000);
    EXPECT_EQ(o.lines[1].quantity, 2);
    // The second line has a cancellation pending, yet its status stays PAYED. The request travels
    // separately, through claimFrom below.
    EXPECT_EQ(o.lines[1].status, "PAYED");

    // A line without a claim gives no result at all, so callers must test the optional before
    // reading it.
    EXPECT_FALSE(cafe24::claimFrom(example["items"][0]));
    const auto claim = cafe24::claimFrom(example["items"][1]);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->productOrderNo, "20170710-0000013-02");
    EXPECT_EQ(claim->claimStatus.value_or(""), "CANCEL_REQUEST");
    // An open request carries no status, because it does not move the line; only the claim is
    // reported.
    EXPECT_FALSE(claim->status);

    // A variant the catalogue did not give keeps the mall's own option text.
    EXPECT_EQ(cafe24::orderFrom(example, {}).lines[0].optionConfig, "색상=블랙, 사이즈=M");
}

TEST(Cafe24Mapping, DocumentationProductsAndTokens) {
    const json products = marketFixture("cafe24/products.json")["products"];
    const server::ListingData shirt = cafe24::listingFrom(products[0]);
    EXPECT_EQ(shirt.platformNo, "24");
    EXPECT_EQ(shirt.name, "린넨 오버핏 셔츠");
    EXPECT_EQ(shirt.price, 39000);
    EXPECT_EQ(shirt.regDate, "2018-07-10T02:07:13.000Z");
    ASSERT_EQ(shirt.options.size(), 2u);
    // Values are joined with " / ", and the option names on the next line are joined in the same
    // order, so both strings split into matching parts.
    EXPECT_EQ(shirt.options[1].config, "블랙 / L");
    EXPECT_EQ(shirt.options[1].name, "색상 / 사이즈");
    EXPECT_EQ(shirt.options[1].platformOptionId, "P000000X000B");
    // Hidden and not selling, without options: still listed, as a single option.
    const server::ListingData pants = cafe24::listingFrom(products[1]);
    EXPECT_EQ(pants.platformNo, "25");
    EXPECT_TRUE(pants.options.empty());

    // Token times are Korean wall clock without a zone.
    const auto tokens = cafe24::tokensFrom(marketFixture("cafe24/token.json"));
    ASSERT_TRUE(tokens);
    // 05:00Z is 14:00 on the Korean clock, and the refresh token's 03:00Z is 12:00. Reading these
    // times as UTC would make each token seem valid nine hours too long.
    EXPECT_EQ(tokens->accessExpiresAt, *isotime::parse("2021-03-01T05:00:00Z"));
    EXPECT_EQ(tokens->refreshExpiresAt, *isotime::parse("2021-03-15T03:00:00Z"));
    // An access token with its expiry alone is refused as a whole: without the refresh half the
    // link could not be renewed later.
    EXPECT_FALSE(cafe24::tokensFrom(json{{"access_token", "a"}, {"expires_at", "2021-03-01T14:00:00.000"}}));
    const auto refreshed = cafe24::tokensFrom(marketFixture("cafe24/refresh.json"));
    ASSERT_TRUE(refreshed);
    // The answer to a refresh replaces both tokens, so keeping the old refresh token would leave a
    // spent one in the store.
    EXPECT_NE(refreshed->refreshToken, tokens->refreshToken);
}

// --- the connector against the fake mall ------------------------------------------------------------

class Cafe24Connection : public ::testing::Test {
protected:
    // The connector is pointed at the fake's loopback address and given the app id and secret that
    // the fake expects.
    Cafe24Connection()
        : connector({fake.url(), fake.options().clientId, fake.options().clientSecret}) {}

    // Builds what the service would hand to a sync. The caller passes the time, which has to agree
    // with the fake's clock, or the two sides would judge token expiry differently. The context
    // must not outlive the fixture, because its callback captures it.
    server::SyncContext context(const server::MarketCredentials& credentials, std::int64_t nowMs) {
        server::SyncContext c;
        c.userId = 7;
        c.credentials = credentials;
        c.nowMs = nowMs;
        // Appends instead of overwriting, so a test can count the stores as well as read the last
        // pair.
        c.saveCredentials = [this](const server::MarketCredentials& changed) { saved.push_back(changed); };
        return c;
    }
    // What the consent screen hands the browser back: the code, after the redirect.
    std::string consent(const std::string& state = "state-1") {
        const auto url = connector.authorizationUrl(kPublicUrl, state, fake.options().mallId);
        EXPECT_TRUE(url);
        httplib::Client client(fake.url());
        const std::string location = locationOf(client.Get(url->substr(fake.url().size())));
        EXPECT_EQ(location.rfind(kRedirect + "?", 0), 0u) << location;
        EXPECT_EQ(queryValue(location, "state"), state);
        return queryValue(location, "code");
    }

    // Declared before the connector because the connector's initialiser reads the fake's address
    // and options, and members are built in declaration order. It is also destroyed after the
    // connector.
    Cafe24Fake fake;
    server::Cafe24Connector connector;
    std::vector<server::MarketCredentials> saved;
};

TEST_F(Cafe24Connection, AuthorizeUrlNamesMallAppScopesStateAndRedirect) {
    // The {mall_id} in the address is replaced per mall, here giving zorvmall.cafe24api.com. The
    // test only builds URLs and sends nothing.
    server::Cafe24Connector live({"https://{mall_id}.cafe24api.com", "zorvClientId0001", "secret"});
    // The state holds a space and a slash on purpose: it has to be encoded in the URL and come
    // back unchanged, since the callback is matched by it.
    const auto url = live.authorizationUrl(kPublicUrl, "s t/1", "zorvmall");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->rfind("https://zorvmall.cafe24api.com/api/v2/oauth/authorize?", 0), 0u) << *url;
    EXPECT_EQ(queryValue(*url, "response_type"), "code");
    EXPECT_EQ(queryValue(*url, "client_id"), "zorvClientId0001");
    EXPECT_EQ(queryValue(*url, "state"), "s t/1");
    EXPECT_EQ(queryValue(*url, "redirect_uri"), kRedirect);
    // Each scope is looked for as a substring, so their order and separator are left open.
    const std::string scope = queryValue(*url, "scope");
    for (const char* s : {"mall.read_product", "mall.write_product", "mall.read_order", "mall.write_order",
                          "mall.read_community", "mall.write_community", "mall.read_shipping",
                          "mall.read_store", "mall.read_salesreport"})
        EXPECT_NE(scope.find(s), std::string::npos) << s;
    // No app, no consent.
    EXPECT_FALSE(server::Cafe24Connector({"https://{mall_id}.cafe24api.com", "", ""})
                     .authorizationUrl(kPublicUrl, "s", "zorvmall"));
}

struct ExchangeCase {
    const char* name;
    std::string redirect; // the one sent with the code
    // Exchanges the code once successfully before the exchange under test, so that the second
    // attempt presents a spent code.
    bool reuseCode;
    std::string secret; // the app's secret as the service holds it
    // Whether the exchange under test succeeds; for a reused code the first one succeeds in any
    // case.
    bool linked;
};

class Cafe24Exchange : public ::testing::TestWithParam<ExchangeCase> {};

// Each case builds its own fake and connector, because the connector's secret is itself a
// parameter.
TEST_P(Cafe24Exchange, CodeForTokens) {
    const ExchangeCase c = GetParam();
    Cafe24Fake fake;
    server::Cafe24Connector connector({fake.url(), fake.options().clientId, c.secret});
    const auto url = connector.authorizationUrl(kPublicUrl, "st", fake.options().mallId);
    ASSERT_TRUE(url);
    httplib::Client client(fake.url());
    const std::string code = queryValue(locationOf(client.Get(url->substr(fake.url().size()))), "code");
    ASSERT_FALSE(code.empty());
    // The first exchange always uses the right redirect, so the refusal that follows can only come
    // from the code being used again.
    if (c.reuseCode)
        ASSERT_TRUE(connector.completeAuthorization(code, kRedirect, "zorvmall").verdict.linked);
    const server::AuthorizationResult r = connector.completeAuthorization(code, c.redirect, "zorvmall");
    EXPECT_EQ(r.verdict.linked, c.linked) << r.verdict.message;
    // A refused exchange must return no credentials, not even the mall id, so that nothing
    // half-filled can be stored. The fake's refusal list shows that the mall itself said no.
    if (!c.linked) {
        EXPECT_TRUE(r.credentials.empty());
        EXPECT_FALSE(fake.refusals().empty());
        return;
    }
    EXPECT_EQ(r.credentials.at("mallId"), "zorvmall");
    // Reads the tokens back out of the credentials map, which also checks that what is stored can
    // be parsed again.
    const auto tokens = cafe24::tokensOf(r.credentials);
    ASSERT_TRUE(tokens);
    EXPECT_TRUE(fake.refreshTokenValid(tokens->refreshToken));
    // Two hours for the access token and fourteen days for the refresh token. The 2,000 ms of
    // tolerance covers the time that passes between issue and check.
    EXPECT_NEAR(static_cast<double>(tokens->accessExpiresAt - fake.now()), 2.0 * kHourMs, 2000);
    EXPECT_NEAR(static_cast<double>(tokens->refreshExpiresAt - fake.now()), 14.0 * kDayMs, 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Cafe24Exchange,
    ::testing::Values(ExchangeCase{"valid", kRedirect, false, "zorv-client-secret-0001", true},
                      ExchangeCase{"other_redirect", "https://evil.example/cafe24/callback", false,
                                   "zorv-client-secret-0001", false},
                      ExchangeCase{"code_used_twice", kRedirect, true, "zorv-client-secret-0001", false},
                      ExchangeCase{"wrong_client_secret", kRedirect, false, "not-the-secret", false}),
    [](const ::testing::TestParamInfo<ExchangeCase>& info) { return std::string(info.param.name); });

TEST_F(Cafe24Connection, ExpiredAccessTokenRotatesRefreshTokenOnceAndStoresThePairFirst) {
    const auto credentials = linkedCredentials(fake);
    const std::string oldRefresh = credentials.at("refreshToken");
    fake.addProduct(product(24, "린넨 셔츠", {{"P000000X000A", "M"}}));
    // Three hours on: the access token is over, the refresh token good for two weeks.
    const std::int64_t later = fake.now() + 3 * kHourMs;
    fake.setNow(later);
    // One constant context serves three fetches, so it holds the old pair throughout. After the
    // first fetch has spent that refresh token, the connector itself must remember the new pair,
    // or the second fetch would present the old one and be refused.
    const server::SyncContext c = context(credentials, later);
    EXPECT_EQ(connector.fetchCatalogue(c).size(), 1u);
    EXPECT_TRUE(connector.fetchOrders(c).empty());
    EXPECT_TRUE(connector.fetchReviews(c).empty());

    EXPECT_EQ(fake.refreshes(), 1); // the later fetches of the run use the new pair
    EXPECT_EQ(fake.maxConcurrentRefreshes(), 1);
    // Exactly one store for one rotation; the mall id must survive it, since the saved map is
    // checked as a complete replacement.
    ASSERT_EQ(saved.size(), 1u);
    const std::string newRefresh = saved[0].at("refreshToken");
    EXPECT_NE(newRefresh, oldRefresh);
    EXPECT_EQ(saved[0].at("mallId"), "zorvmall");
    EXPECT_TRUE(fake.refreshTokenValid(newRefresh));
    EXPECT_FALSE(fake.refreshTokenValid(oldRefresh)); // spent: rotation
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list. The same form is used further down.
    EXPECT_TRUE(fake.refusals().empty()) << fake.refusals().front();
}

struct ReauthorizeCase {
    const char* name;
    std::int64_t laterMs; // how far the clocks move after linking
    bool spendRefresh;    // the refresh token was used elsewhere meanwhile
    bool revokeAccess;    // the mall revoked the access tokens
};

class Cafe24Reauthorize : public Cafe24Connection, public ::testing::WithParamInterface<ReauthorizeCase> {};

TEST_P(Cafe24Reauthorize, EndsTheSyncWithTheReauthorizationMessage) {
    const ReauthorizeCase c = GetParam();
    const auto credentials = linkedCredentials(fake);
    if (c.spendRefresh) {
        // A second connector with the same credentials rotates the refresh token. The connector
        // under test learns nothing of it and still holds the spent one, because the pair saved
        // here is not put back into `credentials`.
        server::Cafe24Connector elsewhere({fake.url(), fake.options().clientId, fake.options().clientSecret});
        // Three hours exceed the access token's two, which forces the refresh. The time is
        // computed before the fake's clock moves; reading fake.now() afterwards would put the
        // context six hours ahead.
        server::SyncContext other = context(credentials, fake.now() + 3 * kHourMs);
        other.userId = 99;
        fake.setNow(fake.now() + 3 * kHourMs);
        elsewhere.fetchCatalogue(other);
        fake.setNow(0);
    }
    // With laterMs at 0 the access token has not run out by the clock, so the connector can learn
    // of the revocation only from the mall's refusal.
    if (c.revokeAccess)
        fake.revokeAccessTokens();
    const std::int64_t later = fake.now() + c.laterMs;
    fake.setNow(later);
    // Another exception type is not caught here and fails the test, so an ordinary sync error
    // cannot pass for the request to link again.
    try {
        connector.fetchCatalogue(context(credentials, later));
        FAIL() << "no error";
    } catch (const server::ReauthorizationRequired& e) {
        EXPECT_STREQ(e.what(), kReauthorize);
    }
}

// Fifteen days is one more than the refresh token's fourteen; three hours is one more than the
// access token's two.
INSTANTIATE_TEST_SUITE_P(
    Cases, Cafe24Reauthorize,
    ::testing::Values(ReauthorizeCase{"refresh_token_expired", 15 * kDayMs, false, false},
                      ReauthorizeCase{"refresh_token_spent", 3 * kHourMs, true, false},
                      ReauthorizeCase{"access_revoked_refresh_spent", 0, true, true}),
    [](const ::testing::TestParamInfo<ReauthorizeCase>& info) { return std::string(info.param.name); });

struct PagingCase {
    const char* name;
    int orders;
    // Also the divisor that deals orders out over days, so it must not be 0.
    int spreadDays; // placed over the last n days
};

class Cafe24Paging : public Cafe24Connection, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(Cafe24Paging, PassesLimitSplitsWindowsAndNeverPassesTheOffsetCeiling) {
    const PagingCase c = GetParam();
    const auto credentials = linkedCredentials(fake);
    const std::int64_t now = fake.now();
    for (int i = 0; i < c.orders; ++i) {
        char id[32];
        // Seven padded digits keep the numbers unique, and the text fits the buffer easily. The
        // date in the number is fixed and unrelated to the day the order is placed.
        std::snprintf(id, sizeof id, "20261201-%07d", i);
        // Orders go round the days in turn: with 40 days, i = 39 lies 39 days and an hour back,
        // and i = 40 is an hour back again. The extra hour keeps each order before `now`.
        fake.addOrder(order(id, now - (static_cast<std::int64_t>(i) % c.spreadDays) * kDayMs - kHourMs));
    }
    const auto orders = connector.fetchOrders(context(credentials, now));
    std::set<std::string> ids;
    for (const auto& o : orders)
        ids.insert(o.orderNo);
    // The set shows that no order is lost and the list size that none comes twice, as could happen
    // where two date windows meet.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(c.orders));
    EXPECT_EQ(orders.size(), static_cast<std::size_t>(c.orders)); // each once, whatever the windows
    EXPECT_TRUE(fake.refusals().empty()) << fake.refusals().front();
    EXPECT_EQ(fake.tooMany(), 0);
    int lists = 0;
    for (const Cafe24Fake::Call& call : fake.calls()) {
        if (call.path != "/api/v2/admin/orders")
            continue;
        ++lists;
        // Never the default of 10.
        ASSERT_EQ(call.params.count("limit"), 1u);
        EXPECT_EQ(call.params.find("limit")->second, "1000");
        EXPECT_EQ(call.params.find("embed")->second, "items,receivers");
        // At 1,000 a page, 16,500 orders in a single query would need offset 16,000, past the
        // ceiling. The connector therefore has to split the period into windows and start the
        // offset afresh.
        EXPECT_LE(std::stoi(call.params.find("offset")->second), 15000);
    }
    // Rounds up to the fewest pages possible: 3 for 2,345 orders and 17 for 16,500. It is a lower
    // bound because windows add partly filled pages.
    EXPECT_GE(lists, (c.orders + 999) / 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Cafe24Paging,
    ::testing::Values(PagingCase{"one_window_three_pages", 2345, 30},
                      PagingCase{"more_than_the_offset_ceiling_in_one_window", 16500, 40}),
    [](const ::testing::TestParamInfo<PagingCase>& info) { return std::string(info.param.name); });

TEST_F(Cafe24Connection, NeverOverrunsTheFortyDeepBucket) {
    const auto credentials = linkedCredentials(fake);
    // 45 pages of 100 products: more calls than the bucket holds.
    for (int i = 0; i < 4500; ++i)
        fake.addProduct(product(1000 + i, "상품 " + std::to_string(i), {}));
    // Measured in real time, since the connector really waits and moving the fake's clock would
    // not show it. Only a minimum is checked, so a slow machine cannot fail the test.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(connector.fetchCatalogue(context(credentials, fake.now())).size(), 4500u);
    // 4,500 products fill 45 pages exactly. The last page is full and so does not reveal the end,
    // hence one more call that finds nothing.
    EXPECT_EQ(fake.count("/api/v2/admin/products"), 46); // the last one finds the list's end
    EXPECT_EQ(fake.tooMany(), 0);
    // Five calls past the bucket at two a second.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
}

TEST_F(Cafe24Connection, CancelDuringABucketWaitStopsWithinASecond) {
    const auto credentials = linkedCredentials(fake);
    // 6,000 products make 60 pages. The canceller returns only after 42 product calls, so a
    // catalogue that needed fewer would leave its thread looping and join() waiting.
    for (int i = 0; i < 6000; ++i)
        fake.addProduct(product(1000 + i, "상품 " + std::to_string(i), {}));
    std::atomic<bool> cancelled{false};
    server::SyncContext c = context(credentials, fake.now());
    // The context holds only a pointer, so the flag must live until the fetch has returned.
    c.cancelled = &cancelled;
    // Written by the canceller before it raises the flag and read here only after join(), so it
    // needs no lock.
    std::chrono::steady_clock::time_point asked;
    std::thread canceller([&] {
        // Past the first 40 calls the connector waits for the bucket.
        while (fake.count("/api/v2/admin/products") < 42)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        asked = std::chrono::steady_clock::now();
        cancelled = true;
    });
    EXPECT_THROW(connector.fetchCatalogue(c), server::SyncCancelled);
    // Taken before join(), so that the time the thread needs to finish does not count towards the
    // delay.
    const auto stopped = std::chrono::steady_clock::now();
    canceller.join();
    EXPECT_LT(stopped - asked, std::chrono::seconds(1));
    // A complete run would need about 60 calls; staying below 50 shows that the fetch stopped and
    // did not merely throw at its end.
    EXPECT_LT(fake.count("/api/v2/admin/products"), 50);
}

TEST_F(Cafe24Connection, ListingsFetchedByNumberWhateverTheirState) {
    seedFromDocumentation(fake, fake.now());
    // Product 25 is the hidden one that is not selling. Asking by number must still find it, or a
    // linked product would seem to vanish when the seller hides it.
    const auto listings =
        connector.fetchListings(context(linkedCredentials(fake), fake.now()), {"25", "404"});
    ASSERT_EQ(listings.size(), 1u); // a number the mall does not know is left out
    EXPECT_EQ(listings[0].platformNo, "25");
    const auto calls = fake.calls();
    ASSERT_FALSE(calls.empty());
    // Both numbers go out in one request, joined by a comma, which costs the call bucket one call
    // instead of two.
    EXPECT_EQ(calls.back().params.find("product_no")->second, "25,404");
}

TEST_F(Cafe24Connection, NoSettlementsForCafe24) {
    EXPECT_TRUE(connector.fetchSettlements(context(linkedCredentials(fake), fake.now())).empty());
    EXPECT_TRUE(fake.calls().empty()); // nothing invented, nothing asked
}

// --- the service in live mode ----------------------------------------------------------------------

class Cafe24Service : public ::testing::TestWithParam<Backend> {
public:
    // Skipping returns before start(), so no service is built, and GoogleTest does not run the
    // test body.
    void SetUp() override {
        if (GetParam() == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
        start();
    }

    // May be called again within a test: emplace destroys the running service and builds another,
    // and the user, token and clocks are then set up for the new one. An empty client id leaves
    // out both app settings.
    void start(const std::string& clientId = "zorvClientId0001") {
        const std::filesystem::path secretFile = secrets.path() / "cafe24-secret";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is parsed. Its final newline must not become part of the secret, or the mall would
        // refuse the exchange.
        std::ofstream(secretFile) << fake.options().clientSecret << "\n";
        std::vector<std::string> args = {"--data-dir", secrets.path().string(), "--markets",
                                         "live",       "--cafe24-api-url",      fake.url()};
        if (!clientId.empty())
            args.insert(args.end(),
                        {"--cafe24-client-id", clientId, "--cafe24-client-secret-file", secretFile.string()});
        // The lookup gives no value for any name, so the parsed configuration rests on these
        // arguments alone.
        const server::Config flags =
            server::Config::parse(args, [](const std::string&) { return std::nullopt; });
        // Only the market settings are taken from the parsed flags, which tests the real option
        // parsing while TestService keeps control of the rest.
        svc.emplace(GetParam(), [&](server::Config& c) {
            c.publicUrl = kPublicUrl;
            c.markets = flags.markets;
        });
        token = svc->addUser("seller");
        setClocks(fake.now());
    }
    // Moves the test's time, the mall and the service together, as token expiry is judged on both
    // sides. The clock is installed on every call because the service may have been replaced or
    // restarted. The lambda copies the shared pointer, so it stays valid even though `now` is
    // destroyed before the service.
    void setClocks(std::int64_t at) {
        now->store(at);
        fake.setNow(at);
        svc->service().markets().setClock([n = now] { return n->load(); });
    }
    void advance(std::int64_t ms) { setClocks(now->load() + ms); }

    // register-cafe24 → the mall's consent screen → the callback; the final address.
    std::string link() {
        const HttpResult r =
            svc->post("/api/register-cafe24",
                      json{{"config", {{"mallId", fake.options().mallId}, {"platform", "windows"}}}}, token);
        EXPECT_EQ(r.body.value("success", false), true) << r.raw;
        const std::string authUrl = r.body.value("authUrl", "");
        EXPECT_EQ(authUrl.rfind(fake.url() + "/api/v2/oauth/authorize?", 0), 0u) << authUrl;
        httplib::Client mall(fake.url());
        const std::string back = locationOf(mall.Get(authUrl.substr(fake.url().size())));
        EXPECT_EQ(back.rfind(kRedirect + "?", 0), 0u) << back;
        // The redirect names the public address, which nothing serves here. Only the path and
        // query are kept and sent to the service on loopback.
        return callback(back.substr(kPublicUrl.size()));
    }
    std::string callback(const std::string& pathAndQuery) {
        httplib::Client client(svc->service().url());
        // The callback answers with a redirect to an app scheme, which an HTTP client cannot
        // follow; the Location header is itself the result.
        client.set_follow_location(false);
        return locationOf(client.Get(pathAndQuery));
    }
    // '-' means no entry for the mall, 'R' an entry that is not linked and needs the consent, 'L'
    // linked but not yet synchronised, 'S' synchronised. The link is tested first, so a lost link
    // shows as 'R' even after earlier syncs.
    char cafe24State() {
        const json m = svc->get("/api/status", token).body["linkedMarkets"];
        if (!m.contains("cafe24"))
            return '-';
        if (!m["cafe24"]["isLinked"].get<bool>())
            return 'R';
        return m["cafe24"]["isSynced"].get<bool>() ? 'S' : 'L';
    }
    // The payloads of one synchronisation's events.
    std::vector<json> sync() { return readSync(*svc, token, "?market=cafe24").events; }
    // Joins status and message with a space, so a run that ends without a message reads "done "
    // with the space kept. No events give the empty string.
    static std::string last(const std::vector<json>& events) {
        return events.empty() ? ""
                              : events.back().value("status", "") + " " + events.back().value("message", "");
    }
    // Searches from the end, so the last save event counts; a run without one gives the empty
    // string.
    static std::string saved(const std::vector<json>& events) {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->value("type", "") == "save")
                return it->value("message", "");
        return {};
    }
    json cafe24Orders() { return svc->get("/service/order", token).body["data"]["cafe24"]; }
    // Gives JSON null when no order holds the line, so a comparison with an expected status cannot
    // pass by accident.
    json lineOf(const std::string& productOrderNo) {
        for (const json& o : cafe24Orders())
            for (const json& l : o["products"])
                if (l["product_order_no"] == productOrderNo)
                    return l;
        return nullptr;
    }

    // The fake knows the redirect of this service's public address. It and the temporary directory
    // are declared before the service, so the service is shut down first.
    Cafe24Fake fake{
        Cafe24Fake::Options{"zorvClientId0001", "zorv-client-secret-0001", "zorvmall", kRedirect}};
    TempDir secrets;
    std::optional<TestService> svc;
    std::string token;
    // Shared and atomic: the service holds its own reference through the clock lambda and may read
    // the time while the test changes it.
    std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(0);
};

TEST_P(Cafe24Service, LinksThroughTheConsentAndPullsTheMall) {
    seedFromDocumentation(fake, fake.now());
    EXPECT_EQ(link(), "myapp://cafe24-success?status=success");
    // Linking alone does not pull data, so the state is 'L' here and becomes 'S' only after the
    // sync below.
    EXPECT_EQ(cafe24State(), 'L');

    const auto events = sync();
    ASSERT_EQ(last(events), "done ") << events.back().dump();
    EXPECT_EQ(cafe24State(), 'S');
    EXPECT_TRUE(fake.refusals().empty()) << fake.refusals().front();

    const json products = svc->get("/service/product", token).body["data"];
    std::set<std::string> configs, numbers;
    for (const json& p : products) {
        // dump() keeps the quotes of a JSON string, so the check for "\"24\"" also proves that the
        // number is delivered as text.
        numbers.insert(p["cafe24_no"].dump());
        for (const json& o : p["options"])
            configs.insert(o["option_config"].get<std::string>());
    }
    EXPECT_TRUE(numbers.count("\"24\"")) << products.dump();
    EXPECT_TRUE(configs.count("블랙 / M") && configs.count("블랙 / L")) << products.dump();

    const json orders = cafe24Orders();
    ASSERT_EQ(orders.size(), 1u) << orders.dump();
    EXPECT_EQ(orders[0]["order_no"], "20170710-0000013");
    EXPECT_EQ(orders[0]["receiver_phone"], "010-0000-0000");
    const json first = lineOf("20170710-0000013-01"), second = lineOf("20170710-0000013-02");
    EXPECT_EQ(first["product_order_status"], "PAYED");
    // The order's own text would be "색상=블랙, 사이즈=M". Getting the catalogue's form shows that the
    // products were available when the order was mapped.
    EXPECT_EQ(first["option_config"], "블랙 / M");
    EXPECT_EQ(second["claim_status"], "CANCEL_REQUEST");
    EXPECT_EQ(second["option_config"], "블랙 / L");

    const std::string inquiries = svc->get("/service/inquiry", token).raw;
    EXPECT_NE(inquiries.find("사이즈 문의"), std::string::npos) << inquiries;
    const std::string reviews = svc->get("/service/review", token).raw;
    EXPECT_NE(reviews.find("재구매 의사"), std::string::npos) << reviews;
    EXPECT_NE(reviews.find("김**"), std::string::npos) << reviews;
    EXPECT_EQ(reviews.find("RE: "), std::string::npos) << reviews; // the seller's reply is no review
    // Cafe24 has no payouts: none shown rather than invented ones.
    EXPECT_EQ(svc->get("/service/finance", token).raw.find("cafe24"), std::string::npos);

    // A second pull changes nothing.
    advance(kHourMs);
    // One hour on, the access token still has an hour left, so this run repeats the pull without a
    // rotation.
    const auto again = sync();
    ASSERT_EQ(last(again), "done ");
    // The same orders and products come back from the mall and must be matched to the stored ones:
    // no new product, no new order, no changed line.
    EXPECT_EQ(saved(again), "저장 완료: 새 상품 0개, 새 주문 0건, 변경된 상품주문 0건");
}

struct CallbackCase {
    const char* name;
    bool deny;         // the admin refuses on the consent screen
    // "-" is a third choice: the callback is then sent without a state parameter at all.
    std::string state; // "" keeps the real one; otherwise replaces it
    bool replay;       // the same callback a second time
};

// A suite of its own that inherits the whole setup; it therefore needs its own instantiation
// below.
class Cafe24Callback : public Cafe24Service {};

TEST_P(Cafe24Callback, RefusalsEndInTheFailureStatusAndStoreNothing) {
    // The cases share one service and run in order. The replay stands last because its first
    // callback links the mall, and the earlier cases expect 'R'.
    for (const CallbackCase& c :
         {CallbackCase{"wrong_state", false, "not-the-state", false},
          CallbackCase{"no_state", false, "-", false}, CallbackCase{"access_denied", true, "", false},
          CallbackCase{"replayed", false, "", true}}) {
        SCOPED_TRACE(c.name);
        // Set in each round, so the refusal of the third case is lifted again before the replay
        // needs a consent.
        fake.denyConsent(c.deny);
        const HttpResult r =
            svc->post("/api/register-cafe24",
                      json{{"config", {{"mallId", fake.options().mallId}, {"platform", "windows"}}}}, token);
        httplib::Client mall(fake.url());
        std::string back = locationOf(mall.Get(r.body.value("authUrl", "").substr(fake.url().size())));
        ASSERT_EQ(back.rfind(kRedirect + "?", 0), 0u) << back;
        std::string path = back.substr(kPublicUrl.size());
        // The code is genuine in both altered callbacks, so only the state can be the reason for
        // the refusal.
        if (c.state == "-")
            path = "/cafe24/callback?code=" + queryValue(back, "code");
        else if (!c.state.empty())
            path = "/cafe24/callback?code=" + queryValue(back, "code") + "&state=" + c.state;
        // A state is good for one callback. The second use fails but must not undo the link made
        // by the first, hence 'L' and not 'R' below.
        if (c.replay)
            EXPECT_EQ(callback(path), "myapp://cafe24-success?status=success");
        EXPECT_EQ(callback(path), "myapp://cafe24-success?status=fail");
        EXPECT_EQ(cafe24State(), c.replay ? 'L' : 'R');
    }
}

TEST_P(Cafe24Service, RefusesRegistrationWithoutTheApp) {
    // Replaces the service from SetUp with one that has no app id or secret.
    start("");
    const HttpResult r = svc->post(
        "/api/register-cafe24", json{{"config", {{"mallId", "zorvmall"}, {"platform", "windows"}}}}, token);
    // The default is true, so an answer without the field fails the check instead of passing as a
    // refusal.
    EXPECT_EQ(r.body.value("success", true), false);
    EXPECT_NE(r.body.value("message", "").find("카페24 앱이 설정되지 않아"), std::string::npos) << r.raw;
}

TEST_P(Cafe24Service, RestartedServiceHoldsTheLatestRefreshToken) {
    fake.addProduct(product(24, "린넨 셔츠", {{"P000000X000A", "M"}}));
    ASSERT_EQ(link(), "myapp://cafe24-success?status=success");
    ASSERT_EQ(last(sync()), "done ");
    advance(3 * kHourMs); // access token over: this run rotates the refresh token
    ASSERT_EQ(last(sync()), "done ");
    EXPECT_EQ(fake.refreshes(), 1);

    // Whatever the connector held in memory is gone, so the next run depends on the pair written
    // to the store.
    svc->restart();
    // The restarted service needs its clock installed again. Three more hours outlast the rotated
    // access token too, which forces a second refresh with the stored refresh token.
    setClocks(now->load() + 3 * kHourMs);
    // Only the rotated refresh token works at the mall now.
    ASSERT_EQ(last(sync()), "done ");
    EXPECT_EQ(fake.refreshes(), 2);
    EXPECT_TRUE(fake.refusals().empty()) << fake.refusals().front();
    EXPECT_EQ(cafe24State(), 'S');
}

TEST_P(Cafe24Service, ExpiredRefreshTokenAsksForReauthorizationAndUnlinks) {
    ASSERT_EQ(link(), "myapp://cafe24-success?status=success");
    ASSERT_EQ(last(sync()), "done ");
    advance(15 * kDayMs); // the seller was away longer than the refresh token lives
    // The run ends in an error event carrying the message for the seller, and the mall's entry
    // stays in the status list as unlinked.
    EXPECT_EQ(last(sync()), std::string("error ") + kReauthorize);
    EXPECT_EQ(cafe24State(), 'R');
    // Linking again works.
    EXPECT_EQ(link(), "myapp://cafe24-success?status=success");
    EXPECT_EQ(cafe24State(), 'L');
}

TEST_P(Cafe24Service, FinishedReturnOnAnOldOrderIsApplied) {
    fake.addProduct(product(24, "린넨 셔츠", {{"P000000X000A", "M"}}));
    // Sixty days back on the test's clock, so that the order is old by the time its return is
    // finished.
    const std::int64_t placed = now->load() - 60 * kDayMs;
    fake.addOrder(
        order("20261001-0000001", placed, "N40", {{"shipend_date", mallTime(placed + 2 * kDayMs)}}));
    // A control order of the same age that does not change; it must keep its status and not be
    // counted in the summary.
    fake.addOrder(order("20261001-0000002", placed, "N40"));
    ASSERT_EQ(link(), "myapp://cafe24-success?status=success");
    ASSERT_EQ(last(sync()), "done ");
    EXPECT_EQ(lineOf("20261001-0000001-01")["product_order_status"], "DELIVERED");

    // Weeks after the order, the return is finished today.
    advance(kDayMs);
    // The order date stays where it was and only the return dates are recent: the request a day
    // ago, the completion an hour ago. The sync has to find the order by such dates, since its age
    // alone would not bring it up.
    fake.replaceOrder(order("20261001-0000001", placed, "R40",
                            {{"return_request_date", mallTime(now->load() - kDayMs)},
                             {"return_complete_date", mallTime(now->load() - kHourMs)}}));
    const auto events = sync();
    ASSERT_EQ(last(events), "done ");
    EXPECT_EQ(lineOf("20261001-0000001-01")["product_order_status"], "RETURNED");
    EXPECT_EQ(lineOf("20261001-0000002-01")["product_order_status"], "DELIVERED");
    // One changed line: the control order was not rewritten, and the old order was updated in
    // place, not added as new.
    EXPECT_EQ(saved(events), "저장 완료: 새 상품 0개, 새 주문 0건, 변경된 상품주문 1건");
}

INSTANTIATE_TEST_SUITE_P(Backends, Cafe24Service, kBackends, backendLabel);
// GoogleTest instantiates by suite name, so the tests of the derived class would not run from the
// instantiation of Cafe24Service.
INSTANTIATE_TEST_SUITE_P(Backends, Cafe24Callback, kBackends, backendLabel);
