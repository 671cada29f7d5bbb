#pragma once

#include "support/scratch_database.h"
#include "support/temp_dir.h"

#include <config.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace zorv::server {
class Service;
}

namespace zorv::test {

struct HttpResult {
    int status = 0; // 0: no answer at all
    std::string raw;
    nlohmann::json body; // discarded (null) when raw is not JSON
    httplib::Headers headers;
};

// The real service in this process on 127.0.0.1 with an ephemeral port, a scratch database and a
// fresh data directory (created by the service itself, so its mode can be checked).
class TestService {
public:
    explicit TestService(Backend backend, const std::function<void(server::Config&)>& adjust = {});
    ~TestService();

    void stop();
    // A new service process image on the same database and data directory.
    void restart();

    HttpResult get(const std::string& path, const std::string& token = {});
    // `authorization` goes out verbatim as the Authorization header (none when empty).
    HttpResult getWithAuthorization(const std::string& path, const std::string& authorization);
    // `headers` go out besides the bearer header.
    HttpResult post(const std::string& path, const std::string& body, const std::string& token = {},
                    const httplib::Headers& headers = {});
    HttpResult post(const std::string& path, const nlohmann::json& body, const std::string& token = {},
                    const httplib::Headers& headers = {});
    HttpResult send(const std::string& method, const std::string& path, const std::string& body = {});

    HttpResult regist(const std::string& id, const std::string& password);
    HttpResult login(const std::string& id, const std::string& password);
    // Registers and signs in; fails the test on any other outcome.
    std::string signUp(const std::string& id, const std::string& password = "secret12");

    // An account made straight in storage (no password hashing) and a token for it: for suites that
    // need users but do not test sign-up.
    std::string addUser(const std::string& login);
    std::int64_t userId(const std::string& login);

    std::int64_t userCount();
    server::Service& service() { return *service_; }
    const server::Config& config() const { return config_; }
    const std::filesystem::path& dataDir() const { return config_.dataDir; }

private:
    void start();
    httplib::Client client() const;
    static HttpResult convert(const httplib::Result& result);

    TempDir dir_;
    ScratchDatabase db_;
    server::Config config_;
    std::unique_ptr<server::Service> service_;
    std::thread runner_;
    int port_ = 0;
};

} // namespace zorv::test
