#pragma once

#include <memory>
#include <string>

namespace zorv::server {

struct Config;
class Database;
class JwtCodec;
class MarketRoutes;
class AnswerCache;

// The whole service assembled from a Config: storage migrated, secrets loaded, routes installed.
// main() and the tests start it the same way: construct, bind(), run() (blocking), stop().
class Service {
public:
    explicit Service(const Config& config); // throws std::exception when it cannot start
    ~Service();

    int bind();  // returns the listening port
    void run();  // serves until stop()
    void stop(); // any thread, any time

    // "http(s)://host:port" once bound.
    std::string url() const;
    // Where clients reach the service: --public-url, or url().
    std::string publicUrl() const;

    Database& database();
    const JwtCodec& tokens() const;
    MarketRoutes& markets();
    AnswerCache& answers();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zorv::server
