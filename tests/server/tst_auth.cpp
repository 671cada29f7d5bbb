// Sign-up, sign-in and the bearer-token filter, over HTTP against the real service.

#include "support/backend_param.h"
#include "support/test_service.h"

#include <auth/base64_url.h>
#include <auth/jwt_codec.h>
#include <auth/key_file.h>
#include <auth/password_hasher.h>
#include <config.h>
#include <service.h>
#include <store/database.h>
#include <store/user_repository.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace zorv::test;
using zorv::server::HashLimits;
using zorv::server::JwtCodec;
using zorv::server::KeyFile;
using zorv::server::PasswordHasher;
namespace base64url = zorv::server::base64url;
using nlohmann::json;

namespace {

// Hundreds of sign-ups: each hashes with the cheapest limits (the limits themselves are tested below).
void cheapHashing(zorv::server::Config& c) {
    c.testHashLimits = true;
}

// One fresh service per test, on the backend named by the parameter; PostgreSQL cases skip
// themselves when the test run has no cluster.
template <class Param> class ServiceTest : public ::testing::TestWithParam<Param> {
protected:
    // The skip returns from here with svc still empty, and gtest then leaves out the test body, so
    // a body may use svc without checking it.
    void SetUp() override {
        const Backend backend = backendOf(this->GetParam());
        if (backend == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
        svc.emplace(backend, cheapHashing);
    }

    // Optional because the backend is known only in SetUp, and because a test may reset it and
    // build another service with other settings.
    std::optional<TestService> svc;
};

// The ASSERT lines leave only this helper, not the calling test. They stop it before it reads a
// message that is not there.
void expectMessage(const HttpResult& r) {
    ASSERT_TRUE(r.body.is_object()) << r.raw;
    ASSERT_TRUE(r.body.contains("message")) << r.raw;
    EXPECT_TRUE(r.body["message"].is_string()) << r.raw;
    EXPECT_FALSE(r.body["message"].get<std::string>().empty());
}

std::string storedHash(TestService& svc, const std::string& login) {
    const auto user = svc.service().database().read(
        [&](soci::session& s) { return zorv::server::UserRepository(s).findByLogin(login); });
    return user ? user->passwordHash : std::string();
}

// The limits an argon2id string names: "$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$salt$hash".
std::string limitsOf(const std::string& hash) {
    const auto start = hash.find("$m=");
    if (start == std::string::npos)
        return {};
    // For "$argon2id$v=19$m=65536,t=2,p=1$salt$hash" start is 14 and the next '$' is at 30, so 15
    // characters are cut out: "m=65536,t=2,p=1".
    return hash.substr(start + 1, hash.find('$', start + 1) - start - 1);
}

// Cuts out the part between the two dots and decodes it without checking the signature. A payload
// that does not decode gives null, and one that is not JSON gives a discarded value, so
// is_object() tells whether it was readable.
json tokenPayload(const std::string& token) {
    const auto first = token.find('.');
    const auto second = token.find('.', first + 1);
    const auto payload = base64url::decode(token.substr(first + 1, second - first - 1));
    return payload ? json::parse(*payload, nullptr, false) : json();
}

} // namespace

// --- sign-up and sign-in --------------------------------------------------------------------------

using AuthFlow = ServiceTest<Backend>;

TEST_P(AuthFlow, RegisteredUserSignsInAndTheTokenCarriesTheUser) {
    const HttpResult reg = svc->regist("seller01", "pass1234");
    ASSERT_EQ(reg.status, 200) << reg.raw;
    EXPECT_EQ(reg.body, json({{"result", true}}));

    const HttpResult login = svc->login("seller01", "pass1234");
    ASSERT_EQ(login.status, 200) << login.raw;
    ASSERT_TRUE(login.body["token"].is_string());
    const std::string token = login.body["token"];

    const json payload = tokenPayload(token);
    ASSERT_TRUE(payload.is_object()) << token;
    EXPECT_TRUE(payload["sub"].is_number_integer());
    EXPECT_EQ(payload["username"], "seller01");
    ASSERT_TRUE(payload["iat"].is_number_integer());
    // The difference is compared, not the times themselves, so the clock does not matter: a token
    // lives 43200 seconds.
    EXPECT_EQ(payload["exp"].get<std::int64_t>() - payload["iat"].get<std::int64_t>(), 12 * 60 * 60);

    const HttpResult me = svc->get("/api/me", token);
    ASSERT_EQ(me.status, 200) << me.raw;
    EXPECT_EQ(me.body["username"], "seller01");
}

TEST_P(AuthFlow, PasswordIsStoredAsArgon2idHashOnly) {
    ASSERT_EQ(svc->regist("seller01", "pass1234").status, 200);
    const auto user = svc->service().database().read(
        [](soci::session& s) { return zorv::server::UserRepository(s).findByLogin("seller01"); });
    ASSERT_TRUE(user.has_value());
    // rfind with position 0 can match only at the start, so the hash must begin with the argon2id
    // tag; the next check looks for the password anywhere in it.
    EXPECT_EQ(user->passwordHash.rfind("$argon2id$", 0), 0u) << user->passwordHash;
    EXPECT_EQ(user->passwordHash.find("pass1234"), std::string::npos);
}

TEST_P(AuthFlow, TakenIdIsRefusedWithConflictAndTheFirstAccountStays) {
    ASSERT_EQ(svc->regist("seller01", "first123").status, 200);

    // The second password is itself acceptable, so only the taken id can cause the refusal.
    const HttpResult again = svc->regist("seller01", "second12");
    EXPECT_EQ(again.status, 409) << again.raw;
    EXPECT_EQ(again.body["errorCode"], "USER_ALREADY_EXISTS");
    expectMessage(again);

    EXPECT_EQ(svc->userCount(), 1);
    // Signing in with both passwords shows that the refused attempt did not replace the stored
    // hash.
    EXPECT_EQ(svc->login("seller01", "first123").status, 200);
    EXPECT_EQ(svc->login("seller01", "second12").status, 400);
}

// 401 is what the token filter answers. A failed sign-in stays apart from it, so a client can tell
// a mistyped password from an expired token.
TEST_P(AuthFlow, WrongPasswordIs400NotUnauthorized) {
    ASSERT_EQ(svc->regist("seller01", "pass1234").status, 200);
    const HttpResult r = svc->login("seller01", "pass1235");
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body["errorCode"], "WRONG_PASSWORD");
    expectMessage(r);
    EXPECT_FALSE(r.body.contains("token"));
}

TEST_P(AuthFlow, UnknownIdIs404) {
    ASSERT_EQ(svc->regist("seller01", "pass1234").status, 200);
    const HttpResult r = svc->login("seller02", "pass1234");
    EXPECT_EQ(r.status, 404) << r.raw;
    EXPECT_EQ(r.body["errorCode"], "USER_NOT_FOUND");
    expectMessage(r);
}

TEST_P(AuthFlow, IdsDifferingOnlyInCaseAreDifferentAccounts) {
    ASSERT_EQ(svc->regist("Seller01", "upper123").status, 200);
    ASSERT_EQ(svc->regist("seller01", "lower123").status, 200);
    // Each spelling has its own password, so the wrong-password answer shows that "Seller01" was
    // not matched to the "seller01" row. The all-capitals spelling was never registered and must
    // not be found.
    EXPECT_EQ(svc->login("Seller01", "lower123").body["errorCode"], "WRONG_PASSWORD");
    EXPECT_EQ(svc->login("SELLER01", "upper123").body["errorCode"], "USER_NOT_FOUND");
}

TEST_P(AuthFlow, SimultaneousSignUpsOfOneIdCreateOneAccount) {
    constexpr int kClients = 6;
    // Sized up front: each thread writes only its own element and the vector never reallocates, so
    // no lock is needed. The statuses are read only after every join.
    std::vector<int> statuses(kClients);
    std::vector<std::thread> clients;
    // i is captured by value because the loop goes on changing it. The passwords are pass100 to
    // pass105, each 7 characters and acceptable.
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back(
            [&, i] { statuses[i] = svc->regist("seller01", "pass10" + std::to_string(i)).status; });
    for (auto& c : clients)
        c.join();

    // Which client wins is not fixed, so the answers are counted: one 200 and five 409, with no
    // other status such as 500 for the losers.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), kClients - 1);
    EXPECT_EQ(svc->userCount(), 1);
}

TEST_P(AuthFlow, SimultaneousSignUpsOfDifferentIdsAllSucceed) {
    constexpr int kClients = 6;
    std::vector<int> statuses(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back(
            [&, i] { statuses[i] = svc->regist("seller0" + std::to_string(i), "pass1234").status; });
    for (auto& c : clients)
        c.join();

    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), kClients);
    EXPECT_EQ(svc->userCount(), kClients);
}

TEST_P(AuthFlow, UnknownPathsAndMethodsAnswerJson) {
    const std::string token = svc->signUp("seller01");

    const HttpResult unknown = svc->get("/nothing/here");
    EXPECT_EQ(unknown.status, 404);
    expectMessage(unknown);

    const HttpResult unknownService = svc->get("/service/nothing", token);
    EXPECT_EQ(unknownService.status, 404);
    expectMessage(unknownService);

    // Protected areas do not reveal which paths exist to a caller without a token.
    EXPECT_EQ(svc->get("/service/nothing").status, 401);

    // The path is known but not for this method, so the answer is 405 and not 404.
    const HttpResult wrongMethod = svc->get("/auth/login");
    EXPECT_EQ(wrongMethod.status, 405);
    expectMessage(wrongMethod);

    const HttpResult del = svc->send("DELETE", "/auth/login");
    EXPECT_EQ(del.status, 405);
    expectMessage(del);
}

INSTANTIATE_TEST_SUITE_P(Backends, AuthFlow, kBackends, backendLabel);

// --- what /auth/regist accepts --------------------------------------------------------------------

struct Credentials {
    const char* name;
    std::string id;
    std::string password;
    bool accepted;
};

// The rows fix the rules at their edges: an id is 4 to 12 ASCII letters or digits, a password 6 to
// 12 characters, spaces included. Each row breaks one rule at most, so a refusal has one possible
// cause. IdNulByte gives its length of 7, because a plain literal would end at the NUL and become
// the acceptable "abcd".
const Credentials kCredentials[] = {
    {"Id3Chars", "abc", "pass1234", false},
    {"Id4Chars", "abcd", "pass1234", true},
    {"Id12Chars", "abcdefghij12", "pass1234", true},
    {"Id13Chars", "abcdefghij123", "pass1234", false},
    {"IdMixedCaseAndDigits", "AbC9xY", "pass1234", true},
    {"IdEmpty", "", "pass1234", false},
    {"IdHangul", "판매자1234", "pass1234", false},
    {"IdSpace", "ab cd", "pass1234", false},
    {"IdLeadingSpace", " abcd", "pass1234", false},
    {"IdUnderscore", "ab_cd", "pass1234", false},
    {"IdHyphen", "ab-cd", "pass1234", false},
    {"IdTrailingNewline", "abcd\n", "pass1234", false},
    {"IdFullwidthLetters", "ａｂｃｄ", "pass1234", false},
    {"IdNulByte", std::string("abcd\0ef", 7), "pass1234", false},
    {"Password5Chars", "seller01", "12345", false},
    {"Password6Chars", "seller01", "123456", true},
    {"Password12Chars", "seller01", "123456789012", true},
    {"Password13Chars", "seller01", "1234567890123", false},
    {"PasswordEmpty", "seller01", "", false},
    {"PasswordSpacesCount", "seller01", "      ", true},
    // Multi-byte characters count once each: 5 Hangul syllables are 15 bytes but 5 characters.
    {"PasswordHangul5Chars", "seller01", "가나다라마", false},
    {"PasswordHangul6Chars", "seller01", "가나다라마바", true},
    {"PasswordHangul12Chars", "seller01", "가나다라마바사아자차카타", true},
    {"PasswordHangul13Chars", "seller01", "가나다라마바사아자차카타파", false},
    {"PasswordEmoji6Chars", "seller01", "😀😀😀😀😀😀", true},
    {"PasswordEmoji13Chars", "seller01", "😀😀😀😀😀😀😀😀😀😀😀😀😀", false},
};

// gtest finds PrintTo by argument type and prints a failing case by its name; without it the
// struct would be shown as raw bytes.
void PrintTo(const Credentials& c, std::ostream* os) {
    *os << c.name;
}

using RegistValidation = ServiceTest<std::tuple<Backend, Credentials>>;

TEST_P(RegistValidation, AcceptsOnlyValidIdsAndPasswords) {
    const Credentials& c = std::get<1>(GetParam());
    const HttpResult r = svc->regist(c.id, c.password);
    if (c.accepted) {
        EXPECT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(svc->userCount(), 1);
        EXPECT_EQ(svc->login(c.id, c.password).status, 200);
    } else {
        EXPECT_EQ(r.status, 400) << r.raw;
        expectMessage(r);
        EXPECT_FALSE(r.body.contains("errorCode"));
        EXPECT_EQ(svc->userCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RegistValidation,
                         ::testing::Combine(kBackends, ::testing::ValuesIn(kCredentials)),
                         caseLabel<Credentials>);

// --- bodies the sign-in routes refuse -------------------------------------------------------------

struct BadBody {
    const char* name;
    std::string body;
    int status;
};

std::string oversizedBody() {
    // Valid JSON with acceptable credentials, one byte over the 1 MiB limit.
    std::string body = R"({"id":"seller01","password":"pass1234","pad":")";
    const std::string tail = "\"}";
    // The text before the padding is 46 bytes and the tail 2, so 1048529 'x' characters bring the
    // whole to 1048577, one more than 1048576.
    body.append(1024 * 1024 + 1 - body.size() - tail.size(), 'x');
    return body + tail;
}

std::string deeplyNested() {
    // The JSON is well formed and the credentials are acceptable; only the 200 nested arrays under
    // an extra key can cause the refusal.
    return R"({"id":"seller01","password":"pass1234","x":)" + std::string(200, '[') + std::string(200, ']') +
           "}";
}

// These go out byte for byte through the string overload of post(), as several of them could not
// be produced by dumping a json value. In InvalidUtf8 the literal is split after \xfe because the
// digits 12 would otherwise be read as part of the hex escape.
const BadBody kBadBodies[] = {
    {"Empty", "", 400},
    {"NotJson", "id=seller01&password=pass1234", 400},
    {"Truncated", R"({"id":"seller01","password":"pass1234")", 400},
    {"TrailingGarbage", R"({"id":"seller01","password":"pass1234"} x)", 400},
    {"Array", R"([{"id":"seller01","password":"pass1234"}])", 400},
    {"String", R"("seller01")", 400},
    {"Null", "null", 400},
    {"IdNumber", R"({"id":12345678,"password":"pass1234"})", 400},
    {"IdNull", R"({"id":null,"password":"pass1234"})", 400},
    {"IdObject", R"({"id":{"v":"seller01"},"password":"pass1234"})", 400},
    {"PasswordNumber", R"({"id":"seller01","password":12345678})", 400},
    {"PasswordArray", R"({"id":"seller01","password":["pass1234"]})", 400},
    {"MissingId", R"({"password":"pass1234"})", 400},
    {"MissingPassword", R"({"id":"seller01"})", 400},
    {"WrongKeyCase", R"({"ID":"seller01","Password":"pass1234"})", 400},
    {"InvalidUtf8",
     "{\"id\":\"seller01\",\"password\":\"pass\xff\xfe"
     "12\"}",
     400},
    {"DeeplyNested", deeplyNested(), 400},
    {"Oversized", oversizedBody(), 413},
};

enum class AuthRoute { Regist, Login };

struct BodyCase {
    BadBody body;
    AuthRoute route;
    std::string name;
};

// Turns the 18 bodies into 36 cases, one per route, and puts the route in front of the name so
// that both stay distinct, as in RegistEmpty and LoginEmpty.
std::vector<BodyCase> bodyCases() {
    std::vector<BodyCase> cases;
    for (const BadBody& b : kBadBodies) {
        cases.push_back({b, AuthRoute::Regist, std::string("Regist") + b.name});
        cases.push_back({b, AuthRoute::Login, std::string("Login") + b.name});
    }
    return cases;
}

void PrintTo(const BodyCase& c, std::ostream* os) {
    *os << c.name;
}

using BadBodies = ServiceTest<std::tuple<Backend, BodyCase>>;

TEST_P(BadBodies, AreRefusedWithMessageAndChangeNothing) {
    const BodyCase& c = std::get<1>(GetParam());
    // For sign-in the account exists, so a refusal cannot be mistaken for "unknown id".
    if (c.route == AuthRoute::Login)
        ASSERT_EQ(svc->regist("seller01", "pass1234").status, 200);
    // 0 for sign-up and 1 for sign-in, where the account was just made; either way the refused
    // body must not change it.
    const std::int64_t before = svc->userCount();

    const HttpResult r =
        svc->post(c.route == AuthRoute::Regist ? "/auth/regist" : "/auth/login", c.body.body);
    EXPECT_EQ(r.status, c.body.status) << r.raw;
    expectMessage(r);
    EXPECT_FALSE(r.body.contains("token"));
    EXPECT_EQ(svc->userCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, BadBodies, ::testing::Combine(kBackends, ::testing::ValuesIn(bodyCases())),
                         caseLabel<BodyCase>);

// --- the bearer-token filter ----------------------------------------------------------------------

struct TokenContext {
    std::string valid; // issued by the service to "seller01"
    std::string key;   // the service's signing key
    std::int64_t userId = 0;
};

struct TokenCase {
    const char* name;
    // A function rather than a string, because the token, key and user id exist only once the
    // test's own service has started and signed the user up.
    std::function<std::string(const TokenContext&)> header;
    int status;
};

// A token signed here with HMAC-SHA256, whatever its header claims.
std::string handSigned(const std::string& headerJson, const std::string& payloadJson,
                       const std::string& key) {
    // A JWT is signed over its first two parts as sent, in base64url with the dot between them;
    // the raw digest is then encoded as the third part.
    const std::string input = base64url::encode(headerJson) + "." + base64url::encode(payloadJson);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &length);
    return input + "." + base64url::encode(std::string(reinterpret_cast<const char*>(mac), length));
}

// exp is one hour after iat, so a token made with the current time has not expired when it is
// sent, and a refusal must come from something else in the case.
std::string payloadFor(std::int64_t userId, const std::string& username, std::int64_t iat) {
    return json({{"sub", userId}, {"username", username}, {"iat", iat}, {"exp", iat + 3600}}).dump();
}

const TokenCase kTokenCases[] = {
    {"NoHeader", [](const TokenContext&) { return std::string(); }, 401},
    {"BearerAlone", [](const TokenContext&) { return std::string("Bearer"); }, 401},
    {"BearerSpace", [](const TokenContext&) { return std::string("Bearer "); }, 401},
    {"BearerGarbage", [](const TokenContext&) { return std::string("Bearer garbage"); }, 401},
    {"BearerThreeDots", [](const TokenContext&) { return std::string("Bearer a.b.c"); }, 401},
    {"BasicScheme", [](const TokenContext& t) { return "Basic " + t.valid; }, 401},
    {"TokenWithoutScheme", [](const TokenContext& t) { return t.valid; }, 401},
    {"WrongSignature",
     [](const TokenContext&) {
         return "Bearer " + JwtCodec(std::string(32, 'k')).issue(1, "seller01", JwtCodec::now());
     },
     401},
    {"Expired",
     [](const TokenContext& t) {
         // Tokens live 12 hours, so one issued 13 hours ago ran out an hour ago although its
         // signature is right.
         return "Bearer " + JwtCodec(t.key).issue(t.userId, "seller01", JwtCodec::now() - 13 * 60 * 60);
     },
     401},
    {"AlgNone",
     [](const TokenContext& t) {
         // The trailing dot leaves the third part empty, which is the form of an unsigned JWT;
         // accepting it would let the header switch the signature check off.
         return "Bearer " + base64url::encode(R"({"alg":"none","typ":"JWT"})") + "." +
                base64url::encode(payloadFor(t.userId, "seller01", JwtCodec::now())) + ".";
     },
     401},
    {"AlgHS512SignedWithTheKey",
     [](const TokenContext& t) {
         // The signature is a correct HMAC-SHA256 under the service's key, so only the algorithm
         // named in the header can cause the refusal.
         return "Bearer " + handSigned(R"({"alg":"HS512","typ":"JWT"})",
                                       payloadFor(t.userId, "seller01", JwtCodec::now()), t.key);
     },
     401},
    {"TypNotJwt",
     [](const TokenContext& t) {
         return "Bearer " + handSigned(R"({"alg":"HS256","typ":"XYZ"})",
                                       payloadFor(t.userId, "seller01", JwtCodec::now()), t.key);
     },
     401},
    {"SubAsString",
     [](const TokenContext& t) {
         // The id is right but written as a string. The service's own tokens carry a number, and
         // the filter must not convert.
         const std::int64_t now = JwtCodec::now();
         const json payload = {
             {"sub", std::to_string(t.userId)}, {"username", "seller01"}, {"iat", now}, {"exp", now + 60}};
         return "Bearer " + handSigned(R"({"alg":"HS256","typ":"JWT"})", payload.dump(), t.key);
     },
     401},
    {"NoExpiry",
     [](const TokenContext& t) {
         // Without exp the token would never run out, so the claim is required even when the
         // signature is right.
         const json payload = {{"sub", t.userId}, {"username", "seller01"}, {"iat", JwtCodec::now()}};
         return "Bearer " + handSigned(R"({"alg":"HS256","typ":"JWT"})", payload.dump(), t.key);
     },
     401},
    {"PayloadTampered",
     [](const TokenContext& t) {
         // The genuine signature on a payload with a later expiry.
         const std::string forged = base64url::encode(R"({"alg":"HS256","typ":"JWT"})") + "." +
                                    base64url::encode(payloadFor(t.userId, "seller01", JwtCodec::now()));
         // rfind finds the last dot and substr keeps it, so the issued token's signature lands as
         // the third part behind a payload it was not made for.
         return "Bearer " + forged + t.valid.substr(t.valid.rfind('.'));
     },
     401},
    {"UnknownUser",
     [](const TokenContext& t) {
         // The database is new and holds one account, so an id 100 higher belongs to nobody. A
         // good signature is not enough; the user must exist.
         return "Bearer " + JwtCodec(t.key).issue(t.userId + 100, "ghost01", JwtCodec::now());
     },
     401},
    {"UsernameNotTheUsers",
     [](const TokenContext& t) {
         // The id exists, but under the name seller01: a token must match the stored account in
         // both claims.
         return "Bearer " + JwtCodec(t.key).issue(t.userId, "other01", JwtCodec::now());
     },
     401},
    {"Valid", [](const TokenContext& t) { return "Bearer " + t.valid; }, 200},
    {"LowercaseScheme", [](const TokenContext& t) { return "bearer " + t.valid; }, 200},
    {"HandSignedHS256",
     [](const TokenContext& t) {
         // A control for handSigned: with nothing altered its token is accepted, so the refusals
         // above come from what each case changed and not from the helper.
         return "Bearer " + handSigned(R"({"alg":"HS256","typ":"JWT"})",
                                       payloadFor(t.userId, "seller01", JwtCodec::now()), t.key);
     },
     200},
    {"FreshlySignedWithTheKey",
     [](const TokenContext& t) {
         return "Bearer " + JwtCodec(t.key).issue(t.userId, "seller01", JwtCodec::now());
     },
     200},
};

void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << c.name;
}

using TokenFilter = ServiceTest<std::tuple<Backend, TokenCase>>;

TEST_P(TokenFilter, GuardsProtectedRoutes) {
    const TokenCase& c = std::get<1>(GetParam());
    TokenContext t;
    t.valid = svc->signUp("seller01");
    // The key is read back from the file that the service wrote, which lets a case sign tokens the
    // service accepts.
    t.key = KeyFile::load(svc->dataDir() / "jwt.key", 32);
    t.userId = tokenPayload(t.valid)["sub"].get<std::int64_t>();

    const HttpResult r = svc->getWithAuthorization("/api/me", c.header(t));
    EXPECT_EQ(r.status, c.status) << r.raw;
    if (c.status == 200) {
        EXPECT_EQ(r.body["username"], "seller01");
    } else {
        expectMessage(r);
        EXPECT_FALSE(r.body.contains("username"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TokenFilter, ::testing::Combine(kBackends, ::testing::ValuesIn(kTokenCases)),
                         caseLabel<TokenCase>);

// --- the signing key ------------------------------------------------------------------------------

using SigningKey = ServiceTest<Backend>;

TEST_P(SigningKey, IsGeneratedPrivateAndSurvivesARestart) {
    struct stat dirInfo{};
    ASSERT_EQ(::stat(svc->dataDir().c_str(), &dirInfo), 0);
    // The mask drops the file-type bits and keeps the permissions: the owner alone may enter the
    // directory and, below, read or write the key.
    EXPECT_EQ(dirInfo.st_mode & 0777, 0700u);

    const auto keyPath = svc->dataDir() / "jwt.key";
    struct stat keyInfo{};
    ASSERT_EQ(::stat(keyPath.c_str(), &keyInfo), 0);
    EXPECT_EQ(keyInfo.st_mode & 0777, 0600u);
    EXPECT_EQ(keyInfo.st_size, 64) << "32 random bytes as hex";
    const std::string key = KeyFile::load(keyPath, 32);

    const std::string token = svc->signUp("seller01");
    svc->restart();

    EXPECT_EQ(KeyFile::load(keyPath, 32), key);
    // The token was issued before the restart, so it is accepted only if the new service loaded
    // the old key instead of making another. The sign-in below shows that the accounts are kept
    // too; secret12 is signUp()'s default password.
    const HttpResult me = svc->get("/api/me", token);
    EXPECT_EQ(me.status, 200) << me.raw;
    EXPECT_EQ(svc->login("seller01", "secret12").status, 200);
}

// Raw random bytes would end in a line break now and then, which the loader trims: that key would come
// back short, and the service would refuse to start again.
TEST(GeneratedKey, IsHexTextThatReadsBackAsWritten) {
    TempDir dir;
    // A random last byte is a line feed in one key of 256, so 64 rounds would meet one only about
    // one time in five. The hex check below does not depend on that luck.
    for (int i = 0; i < 64; ++i) {
        const auto path = dir.path() / ("key" + std::to_string(i));
        const std::string made = KeyFile::loadOrCreate(path, 32);
        EXPECT_EQ(made.size(), 64u);
        EXPECT_EQ(made.find_first_not_of("0123456789abcdef"), std::string::npos) << made;
        EXPECT_EQ(KeyFile::load(path, 32), made);
        // An existing file is returned as it is; a new key here would invalidate tokens already
        // issued.
        EXPECT_EQ(KeyFile::loadOrCreate(path, 32), made);
    }
}

TEST_P(SigningKey, ComesFromTheSecretFileWhenOneIsGiven) {
    // Ends the service from SetUp. The next one gets its own temporary directory, so a jwt.key
    // found there at the end could only be one it made itself.
    svc.reset();
    TempDir secrets;
    const std::string secret = "a configured secret of at least thirty-two bytes";
    {
        // The unnamed stream is flushed and closed at the end of the statement, so the file is
        // complete before the service reads it. The added line break must be trimmed on loading,
        // because verify() below uses the secret without it.
        std::ofstream(secrets.path() / "secret") << secret << "\n";
    }
    svc.emplace(backendOf(GetParam()), [&](zorv::server::Config& c) {
        cheapHashing(c);
        c.jwtSecretFile = secrets.path() / "secret";
    });

    const std::string token = svc->signUp("seller01");
    EXPECT_NO_THROW(JwtCodec(secret).verify(token, JwtCodec::now()));
    EXPECT_FALSE(std::filesystem::exists(svc->dataDir() / "jwt.key"));
}

INSTANTIATE_TEST_SUITE_P(Backends, SigningKey, kBackends, backendLabel);

// --- the hash limits ------------------------------------------------------------------------------

const std::string kInteractiveLimits = "m=65536,t=2,p=1"; // 64 MiB, two passes
const std::string kTestLimits = "m=8,t=1,p=1";            // libsodium's minimum

TEST(HashLimits, InteractiveUnlessToldAndEitherHashVerifiesUnderEither) {
    PasswordHasher hasher;
    EXPECT_EQ(hasher.limits(), HashLimits::interactive);
    const std::string strong = hasher.hash("pass1234");
    EXPECT_EQ(strong.rfind("$argon2id$", 0), 0u) << strong;
    EXPECT_EQ(limitsOf(strong), kInteractiveLimits) << strong;
    hasher.setLimits(HashLimits::testing);
    const std::string cheap = hasher.hash("pass1234");
    EXPECT_EQ(cheap.rfind("$argon2id$", 0), 0u) << cheap;
    EXPECT_EQ(limitsOf(cheap), kTestLimits) << cheap;

    // A stored hash names its own limits, so accounts outlive a change of the setting.
    for (const HashLimits limits : {HashLimits::interactive, HashLimits::testing}) {
        hasher.setLimits(limits);
        EXPECT_TRUE(hasher.verify(strong, "pass1234"));
        EXPECT_TRUE(hasher.verify(cheap, "pass1234"));
        EXPECT_FALSE(hasher.verify(strong, "pass1235"));
        EXPECT_FALSE(hasher.verify(cheap, "pass1235"));
    }
}

struct LimitsSetting {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::optional<bool> testLimits; // none: refused
};

void PrintTo(const LimitsSetting& c, std::ostream* os) {
    *os << c.name;
}

// The flag takes no value and the variable takes 0 or 1, with empty counting as unset. A value
// such as "yes" is refused rather than read as off.
const LimitsSetting kLimitsSettings[] = {
    {"Default", {}, {}, false},
    {"Flag", {"--test-hash-limits"}, {}, true},
    {"FlagAmongOthers",
     {"--listen", "127.0.0.1:0", "--test-hash-limits", "--db", "sqlite:/tmp/x.db"},
     {},
     true},
    {"Variable1", {}, {{"ZORV_TEST_HASH_LIMITS", "1"}}, true},
    {"Variable0", {}, {{"ZORV_TEST_HASH_LIMITS", "0"}}, false},
    {"VariableEmptyIsUnset", {}, {{"ZORV_TEST_HASH_LIMITS", ""}}, false},
    {"VariableWord", {}, {{"ZORV_TEST_HASH_LIMITS", "yes"}}, std::nullopt},
    {"FlagWithValue", {"--test-hash-limits=0"}, {}, std::nullopt},
};

class LimitsConfig : public ::testing::TestWithParam<LimitsSetting> {};

TEST_P(LimitsConfig, IsASwitchThatIsOffByDefault) {
    const LimitsSetting& c = GetParam();
    std::map<std::string, std::string> env = c.env;
    env.emplace("HOME", "/home/seller");
    // Takes the place of the process environment, so a case does not depend on what the machine
    // has set. An empty value is returned as unset, which makes VariableEmptyIsUnset parse like
    // Default.
    const auto lookup = [env](const std::string& name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end() || it->second.empty())
            return std::nullopt;
        return it->second;
    };
    // An empty optional means the setting must be refused. parse() then gives no config to look
    // at, so the case ends here.
    if (!c.testLimits) {
        EXPECT_THROW(zorv::server::Config::parse(c.args, lookup), zorv::server::ConfigError);
        return;
    }
    EXPECT_EQ(zorv::server::Config::parse(c.args, lookup).testHashLimits, *c.testLimits);
}

INSTANTIATE_TEST_SUITE_P(Table, LimitsConfig, ::testing::ValuesIn(kLimitsSettings),
                         [](const ::testing::TestParamInfo<LimitsSetting>& info) {
                             return std::string(info.param.name);
                         });

TEST(LimitsConfig, UsageNamesTheSwitch) {
    EXPECT_NE(zorv::server::Config::usage().find("--test-hash-limits"), std::string::npos);
    EXPECT_NE(zorv::server::Config::usage().find("ZORV_TEST_HASH_LIMITS"), std::string::npos);
}

using ServiceHashLimits = ServiceTest<Backend>;

// The service as started without the switch hashes at full strength; with it, at the minimum.
TEST_P(ServiceHashLimits, FollowTheSetting) {
    // SetUp built the service with cheap limits; the next one gets no callback, so testHashLimits
    // keeps its default. The ASSERT below stops the test if that default is not the strong one.
    svc.reset();
    svc.emplace(backendOf(GetParam()));
    ASSERT_FALSE(svc->config().testHashLimits);
    ASSERT_EQ(svc->regist("seller01", "pass1234").status, 200);
    EXPECT_EQ(limitsOf(storedHash(*svc, "seller01")), kInteractiveLimits);
    EXPECT_EQ(svc->login("seller01", "pass1234").status, 200);

    svc.reset();
    // A new service with a new database, so seller01 can be registered again. The limits are read
    // from the stored hash, because both sign-ups answer alike.
    svc.emplace(backendOf(GetParam()), cheapHashing);
    ASSERT_EQ(svc->regist("seller01", "pass1234").status, 200);
    EXPECT_EQ(limitsOf(storedHash(*svc, "seller01")), kTestLimits);
    EXPECT_EQ(svc->login("seller01", "pass1234").status, 200);
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceHashLimits, kBackends, backendLabel);

// Standard base64 for HTTP Basic and signatures: RFC 4648's test vectors, and the two characters where it
// differs from the token alphabet.
TEST(Base64Standard, PadsAndUsesPlusAndSlash) {
    // One leftover byte gives two characters and "==", two give three and "=". In the last row the
    // bits fall into the values 62, 63, 62, 63, which are '+' and '/' here but '-' and '_' in the
    // token alphabet.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [raw, encoded] : cases)
        EXPECT_EQ(base64url::encodeStandard(raw), encoded) << raw;
}
