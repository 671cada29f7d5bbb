#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/navigator.h"
#include "core/global/secure_store.h"
#include "core/ui/modal_host.h"
#include "fake_backend.h"
#include "features/entry/entry_page.h"
#include "features/home/home_page.h"
#include "my_app.h"
#include "test_app.h"

#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QtTest>

using Response = FakeBackend::Response;

namespace {
QString dialogText(MyApp* root)
{
    QWidget* dialog = root->modalHost()->top();
    if (!dialog)
        return {};
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("dialogText"));
    return label ? label->text() : QString();
}

ApiError expectError(QCoro::Task<ApiResponse> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const ApiError& error) {
        return error;
    }
    return ApiError(ApiError::Kind::Http, QStringLiteral("no error"), -1);
}
} // namespace

class TstAuthService : public QObject {
    Q_OBJECT

    FakeBackend* backend = nullptr;
    AuthService& auth = AuthService::instance();

    void signIn(const QString& token = QStringLiteral("tok.en.value"))
    {
        backend->on("POST", "/auth/login", Response::json(200, QJsonObject{{"token", token}}));
        const ApiResponse response = awaitTask(auth.login(QStringLiteral("seller1"), QStringLiteral("secret1")));
        QCOMPARE(response.status, 200);
    }

private slots:
    void initTestCase() { test_app::prepare(); }

    void init()
    {
        backend = new FakeBackend(this);
        backend->on("GET", "/ping", Response::json(200, QJsonObject{{"ok", true}}));
        auth.setInactivityIntervalMs(600 * 1000);
        test_app::resetSession(backend->baseUrl());
    }

    void cleanup()
    {
        delete backend;
        backend = nullptr;
    }

    void bearerHeaderOnlyWithToken()
    {
        awaitTask(auth.client().get(QStringLiteral("/ping")));
        QVERIFY(!backend->requestsTo("/ping").last().headers.contains("authorization"));

        signIn(QStringLiteral("abc.def.ghi"));
        QCOMPARE(backend->requestsTo("/auth/login").last().json().toObject(),
                 (QJsonObject{{"id", "seller1"}, {"password", "secret1"}}));
        awaitTask(auth.client().get(QStringLiteral("/ping")));
        QCOMPARE(backend->requestsTo("/ping").last().header("Authorization"), QByteArray("Bearer abc.def.ghi"));
    }

    void loginKeepsTokenInSecureStoreAndLogoutRemovesIt()
    {
        signIn(QStringLiteral("stored.token.x"));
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

    void restoredTokenSignsInAndArmsTimer()
    {
        awaitTask(auth.secureStore().write(AuthService::tokenKey, QStringLiteral("restored.tok.en")));
        awaitTask(auth.init());
        QVERIFY(auth.isLoggedIn());
        QVERIFY(auth.timerArmed());
        awaitTask(auth.client().get(QStringLiteral("/ping")));
        QCOMPARE(backend->requestsTo("/ping").last().header("Authorization"), QByteArray("Bearer restored.tok.en"));
    }

    void loginAnswerWithoutTokenSendsNoHeader()
    {
        signIn(QStringLiteral("old.tok.en"));
        backend->on("POST", "/auth/login", Response::json(200, QJsonObject{{"user", "x"}}));
        awaitTask(auth.login(QStringLiteral("seller1"), QStringLiteral("secret1")));
        QVERIFY(auth.isLoggedIn());
        QVERIFY(!awaitTask(auth.secureStore().read(AuthService::tokenKey)).has_value());
        awaitTask(auth.client().get(QStringLiteral("/ping")));
        QVERIFY(!backend->requestsTo("/ping").last().headers.contains("authorization"));
    }

    void unauthorizedWriteSignsOutAndCallerStillGetsError()
    {
        QPointer<MyApp> root = test_app::makeRoot();
        signIn();
        root->navigator()->replaceAll(new HomePage());
        backend->on("POST", "/service/todo/update", Response::json(401, QJsonObject{{"message", "expired"}}));

        const ApiError error = expectError(auth.client().post(QStringLiteral("/service/todo/update"), QJsonObject{}));
        QCOMPARE(error.status(), 401);
        QVERIFY(!auth.isLoggedIn());
        QVERIFY(auth.token().isEmpty());
        QTRY_VERIFY(qobject_cast<EntryPage*>(root->navigator()->current()));
        QCOMPARE(root->navigator()->count(), 1);
        QTRY_COMPARE(dialogText(root), QStringLiteral("인증이 만료되었습니다. 다시 로그인해주세요."));
        delete root;
    }

    void failuresReachTheCaller_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addRow("server error carries its body") << 0 << int(ApiError::Kind::Http) << 500;
        QTest::addRow("a silent server times out") << 1 << int(ApiError::Kind::Timeout) << 0;
        QTest::addRow("a closed port is a connection failure") << 2 << int(ApiError::Kind::Connection) << 0;
        QTest::addRow("201 is not an error") << 3 << -1 << 201;
    }

    void failuresReachTheCaller()
    {
        QFETCH(int, mode);
        QFETCH(int, kind);
        QFETCH(int, status);
        Response r = Response::json(status ? status : 200, QJsonObject{{"message", "boom"}});
        if (mode == 1)
            r.hang = true;
        backend->on("GET", "/slow", r);
        QString base = backend->baseUrl();
        if (mode == 2) {
            backend->close();
        }
        auth.client().setBaseUrl(base);
        RequestOptions options;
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
        QVERIFY(!error.hasResponse() || status > 0);
    }

    void baseUrlRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::addRow("https anywhere") << "https://api.zorv.kr" << true;
        QTest::addRow("http to loopback v4") << "http://127.0.0.1:8080" << true;
        QTest::addRow("http to another loopback address") << "http://127.0.0.2:8080" << true;
        QTest::addRow("http to localhost") << "http://localhost:8080" << true;
        QTest::addRow("http to loopback v6") << "http://[::1]:8080" << true;
        QTest::addRow("http elsewhere") << "http://api.zorv.kr" << false;
        QTest::addRow("http to a LAN address") << "http://192.168.0.10" << false;
        QTest::addRow("localhost as a subdomain") << "http://localhost.evil.example" << false;
        QTest::addRow("no scheme") << "127.0.0.1:8080" << false;
        QTest::addRow("ftp") << "ftp://127.0.0.1" << false;
    }

    void baseUrlRule()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(ApiClient::isAllowedBaseUrl(QUrl(url)), allowed);
    }

    void refusedBaseUrlSendsNothing()
    {
        auth.client().setBaseUrl(QStringLiteral("http://example.com"));
        const ApiError error = expectError(auth.client().get(QStringLiteral("/ping")));
        QCOMPARE(error.kind(), ApiError::Kind::InsecureUrl);
        QVERIFY(backend->requests().isEmpty());
    }

    void inactivityTimeoutSignsOut()
    {
        QPointer<MyApp> root = test_app::makeRoot();
        auth.setInactivityIntervalMs(300);
        signIn();
        root->navigator()->replaceAll(new HomePage());
        QTRY_VERIFY_WITH_TIMEOUT(!auth.isLoggedIn(), 3000);
        QTRY_VERIFY(qobject_cast<EntryPage*>(root->navigator()->current()));
        QTRY_COMPARE(dialogText(root), QStringLiteral("장시간 반응이 없어 안전하게 로그아웃되었습니다."));
        delete root;
    }

    void anyInputReArmsTimer_data()
    {
        QTest::addColumn<QString>("input");
        for (const char* input : {"key", "wheel", "touch", "composedText", "pointerMove", "click"})
            QTest::newRow(input) << QString::fromLatin1(input);
    }

    void anyInputReArmsTimer()
    {
        QFETCH(QString, input);
        QPointer<MyApp> root = test_app::makeRoot();
        QVERIFY(QTest::qWaitForWindowExposed(root));
        QWindow* window = root->windowHandle();
        QPointingDevice* touchScreen = QTest::createTouchDevice();
        int moves = 0;
        const auto send = [&] {
            if (input == QLatin1String("key")) {
                QTest::keyClick(window, Qt::Key_A);
            } else if (input == QLatin1String("wheel")) {
                QWheelEvent wheel(QPointF(50, 50), root->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(window, &wheel);
            } else if (input == QLatin1String("touch")) {
                QTest::touchEvent(window, touchScreen).press(0, QPoint(40, 40));
                QTest::touchEvent(window, touchScreen).release(0, QPoint(40, 40));
            } else if (input == QLatin1String("composedText")) {
                QInputMethodEvent composed(QString(), {});
                composed.setCommitString(QStringLiteral("가"));
                QApplication::sendEvent(root->navigator()->current(), &composed);
            } else if (input == QLatin1String("pointerMove")) {
                QTest::mouseMove(window, QPoint(100 + 10 * ++moves, 100));
            } else {
                QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(10, 10));
            }
        };

        // Signed out: input does not start the timer.
        send();
        QVERIFY(!auth.timerArmed());

        auth.setInactivityIntervalMs(60 * 1000);
        signIn();
        QTest::qWait(250);
        const int before = auth.inactivityRemainingMs();
        send();
        QVERIFY2(auth.inactivityRemainingMs() > before, qPrintable(input + QStringLiteral(" re-arms the timer")));
        delete root;
    }

    // Ten minutes scaled down to 1.2 s: typing for the scaled 700 s keeps the session, and once the
    // typing stops the timer still runs out.
    void typingAloneKeepsTheSession()
    {
        QPointer<MyApp> root = test_app::makeRoot();
        QVERIFY(QTest::qWaitForWindowExposed(root));
        auth.setInactivityIntervalMs(1200);
        signIn();
        root->navigator()->replaceAll(new HomePage());
        QElapsedTimer typing;
        typing.start();
        while (typing.elapsed() < 1400) {
            QTest::keyClick(root->windowHandle(), Qt::Key_A);
            QTest::qWait(100);
            QVERIFY2(auth.isLoggedIn(), "signed out while typing");
        }
        QVERIFY(qobject_cast<HomePage*>(root->navigator()->current()));
        QTRY_VERIFY_WITH_TIMEOUT(!auth.isLoggedIn(), 5000);
        delete root;
    }

    void severalUnauthorizedAnswersLeaveOneSignInScreen()
    {
        QPointer<MyApp> root = test_app::makeRoot();
        signIn();
        root->navigator()->replaceAll(new HomePage());
        backend->on("GET", "/a", Response::json(401, QJsonObject{}, 50));
        auto t1 = auth.client().get(QStringLiteral("/a"));
        auto t2 = auth.client().get(QStringLiteral("/a"));
        expectError(std::move(t1));
        expectError(std::move(t2));
        QTRY_COMPARE(root->navigator()->count(), 1);
        QVERIFY(qobject_cast<EntryPage*>(root->navigator()->current()));
        delete root;
    }
};

QTEST_MAIN(TstAuthService)
#include "tst_auth_service.moc"
