#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorv::server {

// A command line or environment value the service cannot start with.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where and how the service reaches the marketplaces.
struct MarketSettings {
    bool live = false; // false: the built-in sandbox stands in for every marketplace
    std::string naverApiUrl = "https://api.commerce.naver.com/external";
    std::string cafe24ApiUrl = "https://{mall_id}.cafe24api.com"; // "{mall_id}": the seller's mall id
    std::string zigzagApiUrl = "https://openapi.zigzag.kr/1/graphql";
    std::string cafe24ClientId;     // empty: Cafe24 cannot be registered
    std::string cafe24ClientSecret; // read from --cafe24-client-secret-file
};

// Start-up settings: each flag, or else its environment variable, or else a default.
struct Config {
    std::string listenHost = "127.0.0.1";
    int listenPort = 8080;
    std::string databaseUrl;       // "sqlite:<dataDir>/zorv.db" unless given
    std::filesystem::path dataDir; // generated secrets live here
    std::optional<std::filesystem::path> tlsCert;
    std::optional<std::filesystem::path> tlsKey;
    std::optional<std::filesystem::path> jwtSecretFile;
    std::optional<std::filesystem::path> dataKeyFile;
    std::optional<std::string> publicUrl;
    // Cheapest password hashing, for test suites only; never a default.
    bool testHashLimits = false;
    std::size_t threads = 512; // HTTP workers
    std::string trustedProxy;  // address of a reverse proxy whose X-Real-IP names the client
    MarketSettings markets;
    bool showHelp = false;
    // Time budgets replacing the routes' own, by route pattern; set by embedders and tests, no flag.
    std::map<std::string, std::chrono::milliseconds> routeBudgets;

    // Looks up an environment variable; an empty value counts as unset.
    using Environment = std::function<std::optional<std::string>(const std::string&)>;

    // args excludes the program name. Throws ConfigError.
    static Config parse(const std::vector<std::string>& args, const Environment& env);
    static Environment processEnvironment();
    static std::string usage();
};

} // namespace zorv::server
