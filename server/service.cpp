#include "service.h"

#include "auth/jwt_codec.h"
#include "auth/key_file.h"
#include "auth/password_hasher.h"
#include "auth/secret_box.h"
#include "config.h"
#include "http/answer_cache.h"
#include "http/auth_routes.h"
#include "http/authenticator.h"
#include "http/feedback_routes.h"
#include "http/home_routes.h"
#include "http/http_server.h"
#include "http/idempotency.h"
#include "http/market_routes.h"
#include "http/order_routes.h"
#include "http/picture_routes.h"
#include "http/plan_routes.h"
#include "http/product_routes.h"
#include "http/router.h"
#include "market/connector_factory.h"
#include "store/database.h"
#include "store/migrations.h"
#include "store/migrator.h"

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace zorv::server {

namespace {

constexpr std::size_t kJwtKeyBytes = 32;

std::string loadJwtSecret(const Config& config) {
    if (config.jwtSecretFile)
        return KeyFile::load(*config.jwtSecretFile, kJwtKeyBytes);
    return KeyFile::loadOrCreate(config.dataDir / "jwt.key", kJwtKeyBytes);
}

std::string loadDataKey(const Config& config) {
    if (config.dataKeyFile)
        return SecretBox::keyFromFile(*config.dataKeyFile, false);
    return SecretBox::keyFromFile(config.dataDir / "data.key", true);
}

} // namespace

struct Service::Impl {
    Config config;
    std::unique_ptr<Database> db;
    JwtCodec codec;
    PasswordHasher hasher;
    Authenticator authenticator;
    Router router;
    AuthRoutes authRoutes;
    AnswerCache answers;
    MarketRoutes markets;
    std::unique_ptr<HttpServer> http;
    int port = 0;

    static Config withDataDir(const Config& config) {
        KeyFile::ensurePrivateDirectory(config.dataDir);
        return config;
    }

    static std::unique_ptr<Database> openMigrated(const Config& config) {
        auto db = Database::open(config.databaseUrl);
        Migrator(*db).run(migrations());
        return db;
    }

    explicit Impl(const Config& c)
        : config(withDataDir(c))
        , db(openMigrated(config))
        , codec(loadJwtSecret(config))
        , authenticator(codec, *db)
        , router(authenticator)
        , authRoutes(*db, codec, hasher)
        , answers(*db)
        , markets(*db, loadDataKey(config)) {
        if (config.testHashLimits) {
            hasher.setLimits(HashLimits::testing);
            std::fputs("zorv-server: test hash limits: new passwords get the weakest hashes; never use this "
                       "for real accounts\n",
                       stderr);
        }
        // Each keyed write drops its own user's expired keys; this drops those of users who wrote no more.
        forgetExpiredRequestKeys(*db);
        db->setCommitListener([this](std::int64_t user, unsigned pieces) { answers.refresh(user, pieces); });
        // The two largest answers, in the order a freshly signed-in client waits for them: sales among its
        // first reads, orders after those.
        authRoutes.onSignIn([this](std::int64_t user) {
            answers.prepare(user, kSales);
            answers.prepare(user, kOrders);
        });
        authRoutes.install(router);
        installHomeRoutes(router, *db);
        installFeedbackRoutes(router, answers);
        installProductRoutes(router, *db, answers);
        installOrderRoutes(router, *db, answers);
        installStockRoutes(router, *db, answers);
        installPlanRoutes(router, *db);
        installAblyRoutes(router, *db);
        installPictureRoutes(router, config.dataDir);
        if (config.markets.live)
            for (const char* market : {"naver", "zigzag", "cafe24"})
                markets.setConnector(market, makeConnector(market, config.markets));
        markets.install(router);
        installDispatchRoutes(router, *db, markets);
        for (const auto& [pattern, budget] : config.routeBudgets)
            if (!router.setBudget(pattern, budget))
                throw std::runtime_error("no route " + pattern + " to give a time budget");
        // The demo pictures are stored by `seed`; one missing is drawn when asked for. Drawing all of them
        // at every start cost each start half a second.

        HttpServer::Options o;
        o.host = config.listenHost;
        o.port = config.listenPort;
        o.tlsCert = config.tlsCert;
        o.tlsKey = config.tlsKey;
        o.threads = config.threads;
        o.trustedProxy = config.trustedProxy;
        http = std::make_unique<HttpServer>(router, o);
    }
};

Service::Service(const Config& config)
    : impl_(std::make_unique<Impl>(config)) {}

Service::~Service() {
    // The answers' worker reports to nobody once the service is gone.
    impl_->db->setCommitListener({});
}

int Service::bind() {
    impl_->port = impl_->http->bind();
    impl_->markets.setPublicUrl(publicUrl());
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    impl_->markets.setInstance(std::string(host) + ":" + std::to_string(impl_->port));
    return impl_->port;
}

void Service::run() {
    impl_->http->run();
}

void Service::stop() {
    impl_->markets.cancelRuns();
    impl_->http->stop();
}

std::string Service::url() const {
    const std::string& host = impl_->config.listenHost;
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(impl_->http->tls() ? "https" : "http") + "://" + (v6 ? "[" + host + "]" : host) + ":" +
           std::to_string(impl_->port);
}

std::string Service::publicUrl() const {
    return impl_->config.publicUrl.value_or(url());
}

Database& Service::database() {
    return *impl_->db;
}

const JwtCodec& Service::tokens() const {
    return impl_->codec;
}

MarketRoutes& Service::markets() {
    return impl_->markets;
}

AnswerCache& Service::answers() {
    return impl_->answers;
}

} // namespace zorv::server
