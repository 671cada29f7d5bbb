/*
 * Runs the real service inside the test process and talks to it over HTTP. The constructor fills
 * the config and calls start(), which builds the service, binds it and runs it on a background
 * thread; stop() undoes this, and start() may follow again. Each request helper ends in convert(),
 * which flattens the httplib outcome into an HttpResult. Account helpers go through HTTP or
 * straight to the service's database and token issuer, and the direct ones need a running service.
 */
#include "support/test_service.h"

#include <auth/jwt_codec.h>
#include <service.h>
#include <store/database.h>
#include <store/user_repository.h>

#include <gtest/gtest.h>

#include <csignal>

namespace zorv::test {

TestService::TestService(Backend backend, const std::function<void(server::Config&)>& adjust)
    : db_(backend, dir_.path()) {
    // A client that vanishes mid-answer must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    config_.listenHost = "127.0.0.1";
    // Port 0 lets the system pick a free port, so test processes can run side by side; start()
    // learns the number from bind().
    config_.listenPort = 0;
    config_.dataDir = dir_.path() / "data";
    config_.databaseUrl = db_.url();
    // Runs after the defaults and before start(), so a test can override them.
    if (adjust)
        adjust(config_);
    start();
}

TestService::~TestService() {
    stop();
}

void TestService::start() {
    service_ = std::make_unique<server::Service>(config_);
    port_ = service_->bind();
    // The thread holds a raw pointer, so stop() must join it before the service is destroyed.
    runner_ = std::thread([s = service_.get()] { s->run(); });
}

void TestService::stop() {
    // A second call does nothing, as when the destructor follows an explicit stop().
    if (!service_)
        return;
    // join() waits for run() to return, so the service is told to stop first.
    service_->stop();
    runner_.join();
    service_.reset();
}

// config_ still asks for port 0, so the port may differ afterwards; client() reads port_ anew for
// each request.
void TestService::restart() {
    stop();
    start();
}

httplib::Client TestService::client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_keep_alive(false);
    return c;
}

HttpResult TestService::convert(const httplib::Result& result) {
    HttpResult out;
    if (!result)
        return out;
    out.status = result->status;
    out.raw = result->body;
    out.headers = result->headers;
    // With exceptions off, a parse failure gives a discarded value; null replaces it so that tests
    // can compare and print the body normally.
    out.body = nlohmann::json::parse(result->body, nullptr, false);
    if (out.body.is_discarded())
        out.body = nullptr;
    return out;
}

HttpResult TestService::get(const std::string& path, const std::string& token) {
    return getWithAuthorization(path, token.empty() ? std::string() : "Bearer " + token);
}

HttpResult TestService::getWithAuthorization(const std::string& path, const std::string& authorization) {
    httplib::Headers headers;
    if (!authorization.empty())
        headers.emplace("Authorization", authorization);
    return convert(client().Get(path.c_str(), headers));
}

HttpResult TestService::post(const std::string& path, const std::string& body, const std::string& token,
                             const httplib::Headers& extra) {
    httplib::Headers headers = extra;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    return convert(client().Post(path.c_str(), headers, body, "application/json"));
}

HttpResult TestService::post(const std::string& path, const nlohmann::json& body, const std::string& token,
                             const httplib::Headers& headers) {
    return post(path, body.dump(), token, headers);
}

HttpResult TestService::send(const std::string& method, const std::string& path, const std::string& body) {
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.body = body;
    if (!body.empty())
        request.set_header("Content-Type", "application/json");
    return convert(client().send(request));
}

HttpResult TestService::regist(const std::string& id, const std::string& password) {
    return post("/auth/regist", nlohmann::json{{"id", id}, {"password", password}});
}

HttpResult TestService::login(const std::string& id, const std::string& password) {
    return post("/auth/login", nlohmann::json{{"id", id}, {"password", password}});
}

std::string TestService::signUp(const std::string& id, const std::string& password) {
    const HttpResult r = regist(id, password);
    EXPECT_EQ(r.status, 200) << r.raw;
    const HttpResult l = login(id, password);
    EXPECT_EQ(l.status, 200) << l.raw;
    // EXPECT lets execution go on after a failure, so the shape is checked before the token is
    // read; operator[] on a const object needs the key to be there.
    if (!l.body.is_object() || !l.body.contains("token") || !l.body["token"].is_string()) {
        ADD_FAILURE() << "no token in " << l.raw;
        return {};
    }
    return l.body["token"].get<std::string>();
}

std::string TestService::addUser(const std::string& login) {
    const auto id = service_->database().write([&](soci::session& s) {
        return server::UserRepository(s).create(login, "$unusable$", server::JwtCodec::now());
    });
    if (!id) {
        ADD_FAILURE() << "user " << login << " exists already";
        return {};
    }
    return service_->tokens().issue(*id, login, server::JwtCodec::now());
}

std::int64_t TestService::userId(const std::string& login) {
    const auto user = service_->database().read(
        [&](soci::session& s) { return server::UserRepository(s).findByLogin(login); });
    return user ? user->id : 0;
}

std::int64_t TestService::userCount() {
    return service_->database().read([](soci::session& s) { return server::UserRepository(s).count(); });
}

} // namespace zorv::test
