#include "config.h"

#include "market/market_http.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace zorv::server {

namespace {

struct Option {
    const char* flag;
    const char* variable;
    const char* placeholder;
    const char* help;
};

const Option kOptions[] = {
    {"--listen", "ZORV_LISTEN", "HOST:PORT",
     "address to listen on (default 127.0.0.1:8080; port 0 picks a free one)"},
    {"--db", "ZORV_DB", "URL", "sqlite:/path/zorv.db or postgresql://... (default sqlite:DATA_DIR/zorv.db)"},
    {"--data-dir", "ZORV_DATA_DIR", "DIR",
     "where generated secrets live (default $XDG_DATA_HOME/zorv-server or ~/.local/share/zorv-server)"},
    {"--tls-cert", "ZORV_TLS_CERT", "FILE", "PEM certificate; with --tls-key, serve HTTPS"},
    {"--tls-key", "ZORV_TLS_KEY", "FILE", "PEM private key for --tls-cert"},
    {"--public-url", "ZORV_PUBLIC_URL", "URL",
     "origin clients reach this service at, for links it hands out"},
    {"--jwt-secret-file", "ZORV_JWT_SECRET_FILE", "FILE",
     "token signing secret, at least 32 bytes (default: DATA_DIR/jwt.key, generated once)"},
    {"--data-key-file", "ZORV_DATA_KEY_FILE", "FILE",
     "32-byte key that encrypts marketplace credentials (default: DATA_DIR/data.key, generated once)"},
    {"--threads", "ZORV_THREADS", "N",
     "HTTP workers; each open connection holds one while it is served (default 512)"},
    {"--trusted-proxy", "ZORV_TRUSTED_PROXY", "ADDRESS",
     "a reverse proxy's address; its X-Real-IP header then names the client (e.g. 127.0.0.1)"},
    {"--markets", "ZORV_MARKETS", "sandbox|live",
     "marketplaces: the built-in sandbox (default) or the real Naver, Cafe24 and Zigzag APIs"},
    {"--naver-api-url", "ZORV_NAVER_API_URL", "URL",
     "Naver Commerce API base (default https://api.commerce.naver.com/external)"},
    {"--cafe24-api-url", "ZORV_CAFE24_API_URL", "URL",
     "Cafe24 Admin API origin, {mall_id} replaced by the mall id (default https://{mall_id}.cafe24api.com)"},
    {"--zigzag-api-url", "ZORV_ZIGZAG_API_URL", "URL",
     "Zigzag Open API endpoint (default https://openapi.zigzag.kr/1/graphql)"},
    {"--cafe24-client-id", "ZORV_CAFE24_CLIENT_ID", "ID",
     "client id of this service's Cafe24 app; without it Cafe24 cannot be linked"},
    {"--cafe24-client-secret-file", "ZORV_CAFE24_CLIENT_SECRET_FILE", "FILE",
     "file holding that app's client secret"},
};

void parseListen(const std::string& value, Config& config) {
    const auto colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == value.size())
        throw ConfigError("--listen needs HOST:PORT, got '" + value + "'");
    std::string host = value.substr(0, colon);
    const std::string port = value.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string::npos)
        throw ConfigError("--listen: write an IPv6 address in brackets, e.g. [::1]:8080");
    if (host.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        throw ConfigError("--listen needs HOST:PORT, got '" + value + "'");
    const int number = std::stoi(port);
    if (number > 65535)
        throw ConfigError("--listen: port " + port + " is out of range");
    config.listenHost = host;
    config.listenPort = number;
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

constexpr const char* kTestHashLimitsFlag = "--test-hash-limits";
constexpr const char* kTestHashLimitsVariable = "ZORV_TEST_HASH_LIMITS";

// A switch, not a value: the flag alone, or the variable set to 1 (0 or unset: off).
bool wantsTestHashLimits(const std::map<std::string, std::string>& given, const Config::Environment& env) {
    if (given.count(kTestHashLimitsFlag))
        return true;
    const auto value = env(kTestHashLimitsVariable);
    if (!value || *value == "0")
        return false;
    if (*value == "1")
        return true;
    throw ConfigError(std::string(kTestHashLimitsVariable) + " must be 1 or 0, got '" + *value + "'");
}

// A marketplace address: https, or http to this machine only (the tests' stand-ins); no trailing slash.
std::string marketUrl(const char* flag, std::string url) {
    std::string probe = url;
    if (const auto at = probe.find("{mall_id}"); at != std::string::npos)
        probe.replace(at, 9, "mall");
    if (MarketHttp::refusal(probe).size()) {
        const bool plain = probe.rfind("http://", 0) == 0;
        throw ConfigError(
            std::string(flag) +
            (plain ? " may use http:// only for a loopback address (127.0.0.1, ::1, localhost), got '"
                   : " needs an https:// URL, got '") +
            url + "'");
    }
    while (url.size() > 8 && url.back() == '/')
        url.pop_back();
    return url;
}

std::string readSecretFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw ConfigError("--cafe24-client-secret-file: cannot read '" + path + "'");
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    if (in)
        text << in.rdbuf();
    if (!in || in.bad())
        throw ConfigError("--cafe24-client-secret-file: cannot read '" + path + "'");
    std::string secret = text.str();
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r' || secret.back() == ' '))
        secret.pop_back();
    if (secret.empty())
        throw ConfigError("--cafe24-client-secret-file: '" + path + "' is empty");
    return secret;
}

std::filesystem::path defaultDataDir(const Config::Environment& env) {
    if (auto xdg = env("XDG_DATA_HOME"); xdg && startsWith(*xdg, "/"))
        return std::filesystem::path(*xdg) / "zorv-server";
    if (auto home = env("HOME"))
        return std::filesystem::path(*home) / ".local" / "share" / "zorv-server";
    throw ConfigError("no data directory: set --data-dir, ZORV_DATA_DIR or HOME");
}

} // namespace

Config Config::parse(const std::vector<std::string>& args, const Environment& env) {
    std::map<std::string, std::string> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            Config help;
            help.showHelp = true;
            return help;
        }
        const auto eq = arg.find('=');
        const std::string flag = startsWith(arg, "--") ? arg.substr(0, eq) : arg;
        if (flag == kTestHashLimitsFlag) {
            if (eq != std::string::npos)
                throw ConfigError(std::string(kTestHashLimitsFlag) + " takes no value");
            given[flag] = "1";
            continue;
        }
        const Option* option = nullptr;
        for (const Option& o : kOptions)
            if (flag == o.flag)
                option = &o;
        if (!option)
            throw ConfigError(startsWith(arg, "-") ? "unknown option '" + flag + "'"
                                                   : "unexpected argument '" + arg + "'");
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else {
            if (i + 1 >= args.size())
                throw ConfigError(flag + " needs a value (" + option->placeholder + ")");
            value = args[++i];
        }
        if (value.empty())
            throw ConfigError(flag + " needs a value (" + option->placeholder + ")");
        given[option->flag] = value;
    }

    auto setting = [&](const Option& o) -> std::optional<std::string> {
        if (auto it = given.find(o.flag); it != given.end())
            return it->second;
        return env(o.variable);
    };

    Config config;
    if (auto v = setting(kOptions[0]))
        parseListen(*v, config);
    if (auto v = setting(kOptions[2]))
        config.dataDir = std::filesystem::absolute(*v);
    else
        config.dataDir = defaultDataDir(env);

    if (auto v = setting(kOptions[1])) {
        if (!startsWith(*v, "sqlite:") && !startsWith(*v, "postgresql://") && !startsWith(*v, "postgres://"))
            throw ConfigError("--db must start with sqlite: or postgresql://, got '" + *v + "'");
        if (*v == "sqlite:" || *v == "sqlite://")
            throw ConfigError("--db sqlite: needs a file path");
        config.databaseUrl = *v;
    } else {
        config.databaseUrl = "sqlite:" + (config.dataDir / "zorv.db").string();
    }

    if (auto v = setting(kOptions[3]))
        config.tlsCert = *v;
    if (auto v = setting(kOptions[4]))
        config.tlsKey = *v;
    if (config.tlsCert.has_value() != config.tlsKey.has_value())
        throw ConfigError("--tls-cert and --tls-key go together");

    if (auto v = setting(kOptions[5])) {
        if (!startsWith(*v, "http://") && !startsWith(*v, "https://"))
            throw ConfigError("--public-url must start with http:// or https://");
        std::string url = *v;
        while (url.size() > 8 && url.back() == '/')
            url.pop_back();
        config.publicUrl = url;
    }
    if (auto v = setting(kOptions[6]))
        config.jwtSecretFile = *v;
    if (auto v = setting(kOptions[7]))
        config.dataKeyFile = *v;
    config.testHashLimits = wantsTestHashLimits(given, env);
    if (auto v = setting(kOptions[8])) {
        if (v->size() > 5 || v->find_first_not_of("0123456789") != std::string::npos || std::stoi(*v) < 1 ||
            std::stoi(*v) > 10000)
            throw ConfigError("--threads needs a number from 1 to 10000, got '" + *v + "'");
        config.threads = static_cast<std::size_t>(std::stoi(*v));
    }
    if (auto v = setting(kOptions[9]))
        config.trustedProxy = *v;

    MarketSettings& m = config.markets;
    if (auto v = setting(kOptions[10])) {
        if (*v != "sandbox" && *v != "live")
            throw ConfigError("--markets must be sandbox or live, got '" + *v + "'");
        m.live = *v == "live";
    }
    if (auto v = setting(kOptions[11]))
        m.naverApiUrl = marketUrl(kOptions[11].flag, *v);
    if (auto v = setting(kOptions[12])) {
        m.cafe24ApiUrl = marketUrl(kOptions[12].flag, *v);
    }
    if (auto v = setting(kOptions[13]))
        m.zigzagApiUrl = marketUrl(kOptions[13].flag, *v);
    const auto clientId = setting(kOptions[14]);
    const auto secretFile = setting(kOptions[15]);
    if (clientId.has_value() != secretFile.has_value())
        throw ConfigError("--cafe24-client-id and --cafe24-client-secret-file go together");
    if (clientId) {
        m.cafe24ClientId = *clientId;
        m.cafe24ClientSecret = readSecretFile(*secretFile);
    }
    return config;
}

Config::Environment Config::processEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value || !*value)
            return std::nullopt;
        return std::string(value);
    };
}

std::string Config::usage() {
    std::string text =
        "usage: zorv-server [options]\n\nOptions (each also read from the environment variable shown):\n";
    for (const Option& o : kOptions) {
        std::string left = std::string("  ") + o.flag + " " + o.placeholder;
        left.resize(std::max<std::size_t>(left.size() + 1, 32), ' ');
        text += left + o.help + " [" + o.variable + "]\n";
    }
    text += std::string("  ") + kTestHashLimitsFlag + "            tests only: cheapest password hashing [" +
            kTestHashLimitsVariable + "=1]\n";
    text += "  --help                        show this text\n";
    text += "\nzorv-server seed --help        fill an account with generated demo data\n";
    return text;
}

} // namespace zorv::server
