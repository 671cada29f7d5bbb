// The session without a window: the token and its store, the bearer header, failures reaching the
// caller, and which service addresses the client talks to.
#include "auth_session.h"
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/secure_store.h"
#include "domain_test.h"
#include "fake_backend.h"

#include <QJsonObject>
#include <QtTest>

using Response = FakeBackend::Response;
using auth_session::expectError;

// AuthService is a singleton whose token, store and client settings would carry over between
// tests, so init() resets the session against a new backend each time. Tests await each task
// before checking its effect.
class TstAuthServiceLogic : public QObject {
    Q_OBJECT

    FakeBackend* backend = nullptr;
    AuthService& auth = AuthService::instance();

    void signIn(const QString& token) { auth_session::signIn(backend, token); }

private slots:
    void initTestCase() { domain_test::prepare(); }

    void init() {
        backend = new FakeBackend(this);
        // Gives every test a plain endpoint whose recorded requests show which headers the client
        // sent.
        backend->on("GET", "/ping", Response::json(200, QJsonObject{{"ok", true}}));
        auth.setInactivityIntervalMs(600 * 1000);
        domain_test::resetSession(backend->baseUrl());
    }

    void cleanup() {
        delete backend;
        backend = nullptr;
    }

    void bearerHeaderOnlyWithToken() {
        // Sent before any sign-in, so last() below refers to a request made without a token.
        awaitTask(auth.client().get(QStringLiteral("/ping")));
        QVERIFY(!backend->requestsTo("/ping").last().headers.contains("authorization"));

        signIn(QStringLiteral("abc.def.ghi"));
        // The parentheses around the expected object are needed: the preprocessor would otherwise
        // split the macro arguments at the commas inside the braces.
        QCOMPARE(backend->requestsTo("/auth/login").last().json().toObject(),
                 (QJsonObject{{"id", "seller1"}, {"password", "secret1"}}));
        awaitTask(auth.client().get(QStringLiteral("/ping")));
        QCOMPARE(backend->requestsTo("/ping").last().header("Authorization"),
                 QByteArray("Bearer abc.def.ghi"));
    }

    void loginKeepsTokenInSecureStoreAndLogoutRemovesIt() {
        signIn(QStringLiteral("stored.token.x"));
        // read() yields an optional. A missing entry becomes an empty string here, so the
        // comparison fails with a readable message.
        QCOMPARE(awaitTask(auth.secureStore().read(AuthService::tokenKey)).value_or(QString()),
                 QStringLiteral("stored.token.x"));
        QVERIFY(auth.isLoggedIn());
        QVERIFY(auth.timerArmed());

        awaitTask(auth.logout(LogoutReason::user));
        QVERIFY(!awaitTask(auth.secureStore().read(AuthService::tokenKey)).has_value());
        QVERIFY(!auth.isLoggedIn());
        QVERIFY(!auth.timerArmed());
        // A restart finds nothing.
        awaitTask(auth.init());
        QVERIFY(!auth.isLoggedIn());
    }

    void restoredTokenSignsInAndArmsTimer() {
        // Writing to the store directly imitates what an earlier run left behind. It must happen
        // before init(), which looks the token up and signs in without a login request.
        awaitTask(auth.secureStore().write(AuthService::tokenKey, QStringLiteral("restored.tok.en")));
        awaitTask(auth.init());
        QVERIFY(auth.isLoggedIn());
        QVERIFY(auth.timerArmed());
        awaitTask(auth.client().get(QStringLiteral("/ping")));
        QCOMPARE(backend->requestsTo("/ping").last().header("Authorization"),
                 QByteArray("Bearer restored.tok.en"));
    }

    void loginAnswerWithoutTokenSendsNoHeader() {
        signIn(QStringLiteral("old.tok.en"));
        // Has to come after signIn(), which needs an answer that carries a token. This one answers
        // the second login.
        backend->on("POST", "/auth/login", Response::json(200, QJsonObject{{"user", "x"}}));
        awaitTask(auth.login(QStringLiteral("seller1"), QStringLiteral("secret1")));
        // A successful login counts as signed in even without a token. The earlier token must
        // still disappear from the store, or requests would go on under the old session.
        QVERIFY(auth.isLoggedIn());
        QVERIFY(!awaitTask(auth.secureStore().read(AuthService::tokenKey)).has_value());
        awaitTask(auth.client().get(QStringLiteral("/ping")));
        QVERIFY(!backend->requestsTo("/ping").last().headers.contains("authorization"));
    }

    // Mode 1 makes the server hang and mode 2 closes it, while 0 and 3 get a normal answer. Kind
    // is an int so that -1 can stand for "no error expected", and status 0 means that no HTTP
    // answer arrived.
    void failuresReachTheCaller_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addRow("server error carries its body") << 0 << int(ApiError::Kind::Http) << 500;
        QTest::addRow("a silent server times out") << 1 << int(ApiError::Kind::Timeout) << 0;
        QTest::addRow("a closed port is a connection failure") << 2 << int(ApiError::Kind::Connection) << 0;
        QTest::addRow("201 is not an error") << 3 << -1 << 201;
    }

    void failuresReachTheCaller() {
        QFETCH(int, mode);
        QFETCH(int, kind);
        QFETCH(int, status);
        // The hanging and closed rows expect status 0, which is no HTTP status, so their prepared
        // answer uses 200 instead. It never reaches the client.
        Response r = Response::json(status ? status : 200, QJsonObject{{"message", "boom"}});
        if (mode == 1)
            r.hang = true;
        backend->on("GET", "/slow", r);
        // Read before close(), so the client can be pointed at a port where nothing listens any
        // more.
        QString base = backend->baseUrl();
        if (mode == 2) {
            backend->close();
        }
        auth.client().setBaseUrl(base);
        RequestOptions options;
        // Short limits make the hanging row fail after about 300 ms instead of waiting for the
        // client's usual timeout.
        options.receiveTimeoutMs = 300;
        options.connectTimeoutMs = 300;
        if (kind < 0) {
            const ApiResponse ok = awaitTask(auth.client().get(QStringLiteral("/slow"), options));
            QCOMPARE(ok.status, 201);
            return;
        }
        const ApiError error = expectError(auth.client().get(QStringLiteral("/slow"), options));
        QCOMPARE(int(error.kind()), kind);
        QCOMPARE(error.status(), status);
        if (mode == 0)
            QCOMPARE(error.body().toObject().value("message").toString(), QStringLiteral("boom"));
        // Reads as "a response implies a status". For the timeout and connection rows status is 0,
        // so hasResponse() must be false; the 500 row passes either way.
        QVERIFY(!error.hasResponse() || status > 0);
    }

    void baseUrlRule_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::addRow("https anywhere") << "https://api.zorv.kr" << true;
        QTest::addRow("http to loopback v4") << "http://127.0.0.1:8080" << true;
        QTest::addRow("http to another loopback address") << "http://127.0.0.2:8080" << true;
        QTest::addRow("http to localhost") << "http://localhost:8080" << true;
        QTest::addRow("http to loopback v6") << "http://[::1]:8080" << true;
        QTest::addRow("http elsewhere") << "http://api.zorv.kr" << false;
        QTest::addRow("http to a LAN address") << "http://192.168.0.10" << false;
        // The host has to match as a whole; a prefix test for "localhost" would let this one
        // through.
        QTest::addRow("localhost as a subdomain") << "http://localhost.evil.example" << false;
        QTest::addRow("no scheme") << "127.0.0.1:8080" << false;
        // Loopback lifts the https requirement for http only, not for other schemes.
        QTest::addRow("ftp") << "ftp://127.0.0.1" << false;
    }

    void baseUrlRule() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(ApiClient::isAllowedBaseUrl(QUrl(url)), allowed);
    }

    void refusedBaseUrlSendsNothing() {
        // The address is refused when a request is made: the error comes out of get() as
        // InsecureUrl.
        auth.client().setBaseUrl(QStringLiteral("http://example.com"));
        const ApiError error = expectError(auth.client().get(QStringLiteral("/ping")));
        QCOMPARE(error.kind(), ApiError::Kind::InsecureUrl);
        // The backend still listens at the address init() passed on, so an empty list also shows
        // that the client did not fall back to it.
        QVERIFY(backend->requests().isEmpty());
    }
};

QTEST_MAIN(TstAuthServiceLogic)
#include "tst_auth_service_logic.moc"
