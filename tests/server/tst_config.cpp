// The command line and environment, and the real zorv-server binary started the way the client's
// end-to-end tests start it.

#include "support/server_child.h"
#include "support/temp_dir.h"

#include <config.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

using zorv::server::Config;
using zorv::server::ConfigError;
using zorv::test::portFromListeningLine;
using zorv::test::ServerChild;
using zorv::test::TempDir;

namespace {

using Env = std::map<std::string, std::string>;

// The returned closure holds its own copy of the map, so a caller may pass a temporary such as
// {{"HOME", "/h"}}. A name that is absent and a name with an empty value both come back as
// nullopt, so {"ZORV_LISTEN", ""} reaches Config::parse as unset.
Config::Environment fakeEnvironment(const Env& env) {
    return [env](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end() || it->second.empty())
            return std::nullopt;
        return it->second;
    };
}

} // namespace

// --- settings that parse --------------------------------------------------------------------------

struct Accepted {
    // Becomes the last part of the generated test name, so it must be unique within its table and
    // hold only letters, digits and underscores, or googletest rejects it.
    const char* name;
    // Arguments as Config::parse takes them, without the program name in front.
    std::vector<std::string> args;
    Env env;
    std::string host;
    // Port 0 is a legal setting here: it asks the system for a free port when the socket is bound.
    int port;
    // The whole database URL as parse reports it. When no database is given it is "sqlite:" plus
    // the data directory plus "/zorv.db", so it has to change together with dataDir.
    std::string db;
    std::string dataDir;
};

// HOME alone is enough to settle a data directory: /home/seller gives
// /home/seller/.local/share/zorv-server. Rows that aim at another setting use it so that a missing
// data directory cannot decide their result.
const Env kHome = {{"HOME", "/home/seller"}};

// The rows fix the order of precedence: a flag beats the environment, which beats the default. For
// the data directory, an explicit setting needs no HOME, then an absolute XDG_DATA_HOME counts,
// then HOME. XDG_DATA_HOME=/xdg gives /xdg/zorv-server, while the relative value "rel" is passed
// over and the HOME path stands. Brackets around an IPv6 host are removed, so [::1]:8443 gives
// host ::1 and port 8443.
const Accepted kAccepted[] = {
    {"Defaults",
     {},
     kHome,
     "127.0.0.1",
     8080,
     "sqlite:/home/seller/.local/share/zorv-server/zorv.db",
     "/home/seller/.local/share/zorv-server"},
    {"XdgDataHome",
     {},
     {{"HOME", "/home/seller"}, {"XDG_DATA_HOME", "/xdg"}},
     "127.0.0.1",
     8080,
     "sqlite:/xdg/zorv-server/zorv.db",
     "/xdg/zorv-server"},
    {"RelativeXdgIgnored",
     {},
     {{"HOME", "/home/seller"}, {"XDG_DATA_HOME", "rel"}},
     "127.0.0.1",
     8080,
     "sqlite:/home/seller/.local/share/zorv-server/zorv.db",
     "/home/seller/.local/share/zorv-server"},
    {"ListenFlag",
     {"--listen", "0.0.0.0:9000"},
     kHome,
     "0.0.0.0",
     9000,
     "sqlite:/home/seller/.local/share/zorv-server/zorv.db",
     "/home/seller/.local/share/zorv-server"},
    {"ListenWithEquals",
     {"--listen=127.0.0.1:0"},
     kHome,
     "127.0.0.1",
     0,
     "sqlite:/home/seller/.local/share/zorv-server/zorv.db",
     "/home/seller/.local/share/zorv-server"},
    {"ListenIpv6",
     {"--listen", "[::1]:8443"},
     kHome,
     "::1",
     8443,
     "sqlite:/home/seller/.local/share/zorv-server/zorv.db",
     "/home/seller/.local/share/zorv-server"},
    {"ListenFromEnvironment",
     {},
     {{"HOME", "/h"}, {"ZORV_LISTEN", "localhost:81"}},
     "localhost",
     81,
     "sqlite:/h/.local/share/zorv-server/zorv.db",
     "/h/.local/share/zorv-server"},
    {"FlagBeatsEnvironment",
     {"--listen", "127.0.0.1:82"},
     {{"HOME", "/h"}, {"ZORV_LISTEN", "0.0.0.0:81"}},
     "127.0.0.1",
     82,
     "sqlite:/h/.local/share/zorv-server/zorv.db",
     "/h/.local/share/zorv-server"},
    {"EmptyEnvironmentValueIsUnset",
     {},
     {{"HOME", "/h"}, {"ZORV_LISTEN", ""}},
     "127.0.0.1",
     8080,
     "sqlite:/h/.local/share/zorv-server/zorv.db",
     "/h/.local/share/zorv-server"},
    {"DataDirMovesDefaultDatabase",
     {"--data-dir", "/srv/zorv"},
     kHome,
     "127.0.0.1",
     8080,
     "sqlite:/srv/zorv/zorv.db",
     "/srv/zorv"},
    {"DataDirFromEnvironmentWithoutHome",
     {},
     {{"ZORV_DATA_DIR", "/srv/z"}},
     "127.0.0.1",
     8080,
     "sqlite:/srv/z/zorv.db",
     "/srv/z"},
    {"SqliteUrl",
     {"--db", "sqlite:/var/lib/zorv.db"},
     kHome,
     "127.0.0.1",
     8080,
     "sqlite:/var/lib/zorv.db",
     "/home/seller/.local/share/zorv-server"},
    {"PostgresKeywords",
     {"--db", "postgresql://host=db port=5432 dbname=zorv"},
     kHome,
     "127.0.0.1",
     8080,
     "postgresql://host=db port=5432 dbname=zorv",
     "/home/seller/.local/share/zorv-server"},
    {"PostgresUriFromEnvironment",
     {},
     {{"HOME", "/h"}, {"ZORV_DB", "postgresql://zorv@db/zorv"}},
     "127.0.0.1",
     8080,
     "postgresql://zorv@db/zorv",
     "/h/.local/share/zorv-server"},
};

// googletest finds this overload through the argument's type and prints the row's name in failures
// instead of a dump of its bytes.
void PrintTo(const Accepted& a, std::ostream* os) {
    *os << a.name;
}

class ConfigAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(ConfigAccepted, YieldsTheSettings) {
    const Accepted& a = GetParam();
    // Parsing works on the given arguments and the fake lookup, so the variables of the machine
    // running the tests do not decide the result.
    const Config c = Config::parse(a.args, fakeEnvironment(a.env));
    EXPECT_FALSE(c.showHelp);
    EXPECT_EQ(c.listenHost, a.host);
    EXPECT_EQ(c.listenPort, a.port);
    EXPECT_EQ(c.databaseUrl, a.db);
    EXPECT_EQ(c.dataDir, a.dataDir);
    // No row sets a certificate or a secret file, so a value in either field would mean parse had
    // made one up.
    EXPECT_FALSE(c.tlsCert.has_value());
    EXPECT_FALSE(c.jwtSecretFile.has_value());
}

// The generator turns each row's name into the test name, so a row can be run alone with a filter
// such as Table/ConfigAccepted.ListenIpv6.
INSTANTIATE_TEST_SUITE_P(Table, ConfigAccepted, ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

// Mixes both flag spellings, "--flag value" and "--flag=value", with an environment variable in
// one call, to show that the sources combine and do not replace each other as a whole.
TEST(Config, OptionalSettingsComeFromFlagsOrEnvironment) {
    const Config c =
        Config::parse({"--tls-cert", "/c.pem", "--tls-key=/k.pem", "--public-url", "https://zorv.example/"},
                      fakeEnvironment({{"HOME", "/h"}, {"ZORV_JWT_SECRET_FILE", "/s"}}));
    EXPECT_EQ(c.tlsCert, std::filesystem::path("/c.pem"));
    EXPECT_EQ(c.tlsKey, std::filesystem::path("/k.pem"));
    // The trailing slash given on the command line is dropped, so a path starting with a slash can
    // be appended without doubling it.
    EXPECT_EQ(c.publicUrl, "https://zorv.example");
    EXPECT_EQ(c.jwtSecretFile, std::filesystem::path("/s"));
    // 512 is the default when neither --threads nor ZORV_THREADS is given. The unsigned literal
    // matches the field and avoids a signed comparison.
    EXPECT_EQ(c.threads, 512u);
    EXPECT_TRUE(c.trustedProxy.empty());

    // A second parse shows the same two settings away from their defaults, the thread count from a
    // flag and the proxy from the environment.
    const Config tuned = Config::parse(
        {"--threads=64"}, fakeEnvironment({{"HOME", "/h"}, {"ZORV_TRUSTED_PROXY", "127.0.0.1"}}));
    EXPECT_EQ(tuned.threads, 64u);
    EXPECT_EQ(tuned.trustedProxy, "127.0.0.1");
}

TEST(Config, HelpWinsOverEverythingElse) {
    // Two things here would be refused on their own: "x" has no port, and the empty environment
    // leaves no data directory. Help must therefore be settled before settings are checked, or a
    // user with a broken setup could not read the usage text.
    EXPECT_TRUE(Config::parse({"--listen", "x", "--help"}, fakeEnvironment({})).showHelp);
    EXPECT_NE(Config::usage().find("--listen"), std::string::npos);
    EXPECT_NE(Config::usage().find("ZORV_DB"), std::string::npos);
    // Each market setting has to appear in the usage text under both its flag and its variable.
    // The name is streamed into the failure, because the loop would otherwise not tell which one
    // is absent.
    for (const char* name :
         {"--markets", "ZORV_MARKETS", "--naver-api-url", "ZORV_NAVER_API_URL", "--cafe24-api-url",
          "ZORV_CAFE24_API_URL", "--zigzag-api-url", "ZORV_ZIGZAG_API_URL", "--cafe24-client-id",
          "ZORV_CAFE24_CLIENT_ID", "--cafe24-client-secret-file", "ZORV_CAFE24_CLIENT_SECRET_FILE"})
        EXPECT_NE(Config::usage().find(name), std::string::npos) << name;
}

// With no market settings, live stays false, so reaching the real markets takes an explicit
// --markets=live.
TEST(Config, MarketsDefaultToTheSandboxAndThePublishedAddresses) {
    const Config c = Config::parse({}, fakeEnvironment(kHome));
    EXPECT_FALSE(c.markets.live);
    EXPECT_EQ(c.markets.naverApiUrl, "https://api.commerce.naver.com/external");
    // The {mall_id} marker is part of the setting and is kept as written. Parsing must not fill it
    // in or reject the braces.
    EXPECT_EQ(c.markets.cafe24ApiUrl, "https://{mall_id}.cafe24api.com");
    EXPECT_EQ(c.markets.zigzagApiUrl, "https://openapi.zigzag.kr/1/graphql");
    EXPECT_TRUE(c.markets.cafe24ClientId.empty());
}

TEST(Config, MarketSettingsComeFromFlagsOrEnvironment) {
    TempDir dir;
    const auto secret = dir.path() / "cafe24.secret";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before parse reads it.
    std::ofstream(secret) << "s3cr3t\n";
    const Config c =
        Config::parse({"--markets=live", "--naver-api-url", "http://127.0.0.1:9/external/",
                       "--cafe24-client-id", "zorv-app", "--cafe24-client-secret-file", secret.string()},
                      fakeEnvironment({{"HOME", "/h"},
                                       {"ZORV_CAFE24_API_URL", "http://localhost:8/{mall_id}"},
                                       {"ZORV_ZIGZAG_API_URL", "http://[::1]:7/1/graphql"}}));
    EXPECT_TRUE(c.markets.live);
    EXPECT_EQ(c.markets.naverApiUrl, "http://127.0.0.1:9/external");
    EXPECT_EQ(c.markets.cafe24ApiUrl, "http://localhost:8/{mall_id}");
    EXPECT_EQ(c.markets.zigzagApiUrl, "http://[::1]:7/1/graphql");
    EXPECT_EQ(c.markets.cafe24ClientId, "zorv-app");
    // The setting names a file, and parse puts its content here without the final newline. A
    // newline left in would become part of the secret.
    EXPECT_EQ(c.markets.cafe24ClientSecret, "s3cr3t");
}

// --- settings that are refused --------------------------------------------------------------------

struct Refused {
    const char* name;
    std::vector<std::string> args;
    Env env;
};

// BinaryRefused picks rows from this table by index, so new rows belong at the end; one inserted
// earlier shifts the picks without an error. Several rows sit right at a limit: 65536 is one above
// the highest port, and 127.0.0.1.example.com starts like a loopback address but is another host,
// so comparing only the beginning of the host would let it through.
const Refused kRefused[] = {
    {"UnknownFlag", {"--port", "80"}, kHome},
    {"PositionalArgument", {"serve"}, kHome},
    {"MissingValue", {"--listen"}, kHome},
    {"EmptyValue", {"--listen="}, kHome},
    {"ListenWithoutPort", {"--listen", "127.0.0.1"}, kHome},
    {"ListenWithoutHost", {"--listen", ":8080"}, kHome},
    {"ListenPortNotNumber", {"--listen", "127.0.0.1:http"}, kHome},
    {"ListenPortTooLarge", {"--listen", "127.0.0.1:65536"}, kHome},
    {"ListenNegativePort", {"--listen", "127.0.0.1:-1"}, kHome},
    {"ListenBareIpv6", {"--listen", "::1:8080"}, kHome},
    {"ListenBadFromEnvironment", {}, {{"HOME", "/h"}, {"ZORV_LISTEN", "nonsense"}}},
    {"DatabaseScheme", {"--db", "mysql://db/zorv"}, kHome},
    {"SqliteWithoutPath", {"--db", "sqlite:"}, kHome},
    {"CertWithoutKey", {"--tls-cert", "/c.pem"}, kHome},
    {"KeyWithoutCert", {}, {{"HOME", "/h"}, {"ZORV_TLS_KEY", "/k.pem"}}},
    {"PublicUrlWithoutScheme", {"--public-url", "zorv.example"}, kHome},
    {"NoDataDirAnywhere", {}, {}},
    {"ThreadsZero", {"--threads", "0"}, kHome},
    {"ThreadsNotNumber", {"--threads", "many"}, kHome},
    {"ThreadsTooMany", {"--threads", "100000"}, kHome},
    {"ThreadsNegativeFromEnvironment", {}, {{"HOME", "/h"}, {"ZORV_THREADS", "-4"}}},
    {"MarketsUnknownMode", {"--markets", "real"}, kHome},
    {"NaverUrlPlainHttpElsewhere", {"--naver-api-url", "http://api.example.com/external"}, kHome},
    {"NaverUrlNotAUrl", {"--naver-api-url", "api.commerce.naver.com"}, kHome},
    {"Cafe24UrlOtherScheme", {}, {{"HOME", "/h"}, {"ZORV_CAFE24_API_URL", "ftp://{mall_id}.example"}}},
    {"ZigzagUrlPlainHttpLookalike", {"--zigzag-api-url", "http://127.0.0.1.example.com/1/graphql"}, kHome},
    {"Cafe24IdWithoutSecret", {"--cafe24-client-id", "abc"}, kHome},
    {"Cafe24SecretFileUnreadable",
     {"--cafe24-client-id", "abc", "--cafe24-client-secret-file", "/nonexistent/secret"},
     kHome},
};

// Needed beside the overload for Accepted, since the two row types are unrelated and googletest
// would print this one as raw bytes.
void PrintTo(const Refused& r, std::ostream* os) {
    *os << r.name;
}

class ConfigRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(ConfigRefused, ThrowsConfigError) {
    const Refused& r = GetParam();
    // Only ConfigError, or a type derived from it, passes. Another exception, such as one escaping
    // from a number conversion on "many", fails the row.
    EXPECT_THROW(Config::parse(r.args, fakeEnvironment(r.env)), ConfigError);
}

INSTANTIATE_TEST_SUITE_P(Table, ConfigRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the binary -----------------------------------------------------------------------------------

namespace {

// A file that cannot be opened gives an empty string and no error, so a search for expected text
// in it simply fails.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(Binary, AnnouncesItsPortServesAndStopsOnSigterm) {
    // Declared before the child, so it is destroyed after it and the directory outlives the
    // process that writes there.
    TempDir dir;
    const auto errors = dir.path() / "stderr";
    // Port 0 lets the system pick a free port, so parallel test runs do not collide. The first
    // line on stdout is then how the test learns the number.
    ServerChild server({"--listen", "127.0.0.1:0", "--data-dir", (dir.path() / "data").string()}, errors);

    const auto line = server.readLine();
    ASSERT_TRUE(line.has_value());
    // The expected scheme is passed along. The check below treats a result of 0 or less as a line
    // that did not announce a port.
    const int port = portFromListeningLine(*line, "http");
    ASSERT_GT(port, 0) << *line;

    httplib::Client client("127.0.0.1", port);
    const auto reg =
        client.Post("/auth/regist", R"({"id":"seller01","password":"topsecret1"})", "application/json");
    // The result is false when no response arrived at all. It has to be tested before the arrow
    // operator reads the response.
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->status, 200) << reg->body;
    const auto missing = client.Get("/nothing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    // Parsing with exceptions off turns a body that is not JSON into a discarded value, for which
    // contains() is false, so a plain-text 404 fails the check and does not throw.
    EXPECT_TRUE(nlohmann::json::parse(missing->body, nullptr, false).contains("message"));

    // The order matters: after the signal, wait() confirms a clean exit with code 0, and only then
    // is the rest of stdout complete.
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.readRest(), "") << "stdout carries only the listening line";

    // Default database under the data directory, secrets private.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "zorv.db"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "jwt.key"));

    // Read after the child has exited, so lines written late during shutdown are included.
    const std::string log = readFile(errors);
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(POST /auth/regist 200 \d+ms)"))) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(GET /nothing 404 \d+ms)"))) << log;
    // The password was sent in the registration body above, so finding it here would mean request
    // bodies reach the log.
    EXPECT_EQ(log.find("topsecret1"), std::string::npos) << "the log never carries a body";
}

TEST(Binary, ServesHttpsWithACertificate) {
    // The shell returns 0 only if it finds the command. Without openssl the test is skipped,
    // because it has no other source for a certificate.
    if (std::system("command -v openssl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no openssl command to make a certificate";
    TempDir dir;
    const auto cert = dir.path() / "cert.pem";
    const auto key = dir.path() / "key.pem";
    // -nodes leaves the key without a passphrase, so the server can load it unattended. The single
    // quotes keep the shell from splitting the paths at spaces.
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout '" + key.string() +
        "' -out '" + cert.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);

    ServerChild server({"--listen", "127.0.0.1:0", "--data-dir", (dir.path() / "data").string(), "--tls-cert",
                        cert.string(), "--tls-key", key.string()},
                       dir.path() / "stderr");
    const auto line = server.readLine();
    ASSERT_TRUE(line.has_value());
    const int port = portFromListeningLine(*line, "https");
    ASSERT_GT(port, 0) << *line;

    httplib::SSLClient client("127.0.0.1", port);
    // The certificate is signed by its own key and no authority vouches for it, so verification
    // would end the handshake before any request was sent.
    client.enable_server_certificate_verification(false);
    const auto r =
        client.Post("/auth/login", R"({"id":"nobody1","password":"whatever"})", "application/json");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    // The 404 for an unknown id comes from the sign-in route, which shows that the request passed
    // through TLS and was handled.
    EXPECT_EQ(r->status, 404);
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
}

// Both options are given, so the settings parse; the failure comes later, when the files are
// loaded. That is why the exit code is 1 here and 2 for refused settings.
TEST(Binary, RefusesAnUnreadableCertificate) {
    TempDir dir;
    ServerChild server({"--listen", "127.0.0.1:0", "--data-dir", (dir.path() / "data").string(), "--tls-cert",
                        (dir.path() / "none.pem").string(), "--tls-key", (dir.path() / "none.key").string()},
                       dir.path() / "stderr");
    // An empty stdout proves that the listening line was not printed, so a parent waiting for a
    // port sees the stream end instead.
    EXPECT_EQ(server.readRest(), "");
    EXPECT_EQ(server.wait(), 1);
    EXPECT_NE(readFile(dir.path() / "stderr").find("TLS"), std::string::npos);
}

TEST(Binary, PrintsHelp) {
    TempDir dir;
    ServerChild server({"--help"}, dir.path() / "stderr");
    // Help goes to stdout with exit code 0, whereas refusals go to stderr and leave stdout empty.
    EXPECT_NE(server.readRest().find("--listen HOST:PORT"), std::string::npos);
    EXPECT_EQ(server.wait(), 0);
}

class BinaryRefused : public ::testing::TestWithParam<Refused> {};

// Shows that a ConfigError thrown by parse ends the real process with code 2, nothing on stdout
// and a message on stderr that starts with the program's name.
TEST_P(BinaryRefused, ExitsWithCode2AndSaysWhy) {
    const Refused& r = GetParam();
    TempDir dir;
    ServerChild server(r.args, dir.path() / "stderr");
    EXPECT_EQ(server.readRest(), "");
    EXPECT_EQ(server.wait(), 2);
    EXPECT_NE(readFile(dir.path() / "stderr").find("zorv-server: "), std::string::npos);
}

// The environment is not passed on to the child, so only the command-line rows apply.
INSTANTIATE_TEST_SUITE_P(CommandLine, BinaryRefused,
                         ::testing::Values(kRefused[0], kRefused[1], kRefused[2], kRefused[4], kRefused[7],
                                           kRefused[11], kRefused[13], kRefused[22]),
                         [](const auto& info) { return std::string(info.param.name); });
