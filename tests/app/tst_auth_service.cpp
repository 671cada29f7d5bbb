/*
 * Exercises the signed-in session through a real app window. Each test builds a root, signs in
 * against a fake server and then provokes one event: a 401 answer, an idle period or user input. A
 * forced sign-out is followed through three places: the AuthService state, the navigator, which
 * must end up on EntryPage, and in two of the tests the text of the top dialog. AuthService is a
 * process-wide singleton, so init() gives it a long interval and a fresh backend address before
 * each test. Tests that need another interval set it before signing in.
 */
#include "auth_session.h"
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/navigator.h"
#include "core/ui/modal_host.h"
#include "fake_backend.h"
#include "features/entry/entry_page.h"
#include "features/home/home_page.h"
#include "my_app.h"
#include "test_app.h"

#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QtTest>

using Response = FakeBackend::Response;

namespace {
// Gives an empty string while no dialog, or no label named dialogText, exists, so QTRY_COMPARE can
// poll it until the dialog appears.
QString dialogText(MyApp* root) {
    QWidget* dialog = root->modalHost()->top();
    if (!dialog)
        return {};
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("dialogText"));
    return label ? label->text() : QString();
}
} // namespace

using auth_session::expectError;

class TstAuthService : public QObject {
    Q_OBJECT

    FakeBackend* backend = nullptr;
    AuthService& auth = AuthService::instance();

    void signIn() { auth_session::signIn(backend, QStringLiteral("tok.en.value")); }

private slots:
    void initTestCase() { test_app::prepare(); }

    // Qt Test runs this before each test function and again for each data row. The ten-minute
    // interval keeps the timer from firing in tests that don't shorten it.
    void init() {
        backend = new FakeBackend(this);
        auth.setInactivityIntervalMs(600 * 1000);
        test_app::resetSession(backend->baseUrl());
    }

    void cleanup() {
        // The parent is the test object, which outlives every test, so without this delete the old
        // servers would pile up until the end of the run.
        delete backend;
        backend = nullptr;
    }

    void unauthorizedWriteSignsOutAndCallerStillGetsError() {
        // A QPointer becomes null if the widget is destroyed elsewhere, which makes the closing
        // delete harmless in that case.
        QPointer<MyApp> root = test_app::makeRoot();
        signIn();
        // Starting from a page that is not EntryPage means that finding EntryPage later proves the
        // sign-out navigated.
        root->navigator()->replaceAll(new HomePage());
        backend->on("POST", "/service/todo/update", Response::json(401, QJsonObject{{"message", "expired"}}));

        const ApiError error =
            expectError(auth.client().post(QStringLiteral("/service/todo/update"), QJsonObject{}));
        QCOMPARE(error.status(), 401);
        // Checked without polling: the session must already be cleared when the caller receives
        // the error. The navigation and the dialog below may follow later, hence QTRY.
        QVERIFY(!auth.isLoggedIn());
        QVERIFY(auth.token().isEmpty());
        QTRY_VERIFY(qobject_cast<EntryPage*>(root->navigator()->current()));
        // A single page on the stack means there is no way back to the home page.
        QCOMPARE(root->navigator()->count(), 1);
        QTRY_COMPARE(dialogText(root), QStringLiteral("인증이 만료되었습니다. 다시 로그인해주세요."));
        delete root;
    }

    void inactivityTimeoutSignsOut() {
        QPointer<MyApp> root = test_app::makeRoot();
        // Set ahead of signIn(), because signing in arms the timer.
        auth.setInactivityIntervalMs(300);
        signIn();
        root->navigator()->replaceAll(new HomePage());
        QTRY_VERIFY_WITH_TIMEOUT(!auth.isLoggedIn(), 3000);
        QTRY_VERIFY(qobject_cast<EntryPage*>(root->navigator()->current()));
        QTRY_COMPARE(dialogText(root), QStringLiteral("장시간 반응이 없어 안전하게 로그아웃되었습니다."));
        delete root;
    }

    void anyInputReArmsTimer_data() {
        QTest::addColumn<QString>("input");
        for (const char* input : {"key", "wheel", "touch", "composedText", "pointerMove", "click"})
            QTest::newRow(input) << QString::fromLatin1(input);
    }

    void anyInputReArmsTimer() {
        QFETCH(QString, input);
        QPointer<MyApp> root = test_app::makeRoot();
        // windowHandle() is null until the native window exists, and the simulated input below is
        // delivered to that window.
        QVERIFY(QTest::qWaitForWindowExposed(root));
        QWindow* window = root->windowHandle();
        QPointingDevice* touchScreen = QTest::createTouchDevice();
        // send() runs twice per row. The counter moves the pointer to x = 110 first and x = 120
        // next, so the second call is again a real movement.
        int moves = 0;
        const auto send = [&] {
            if (input == QLatin1String("key")) {
                QTest::keyClick(window, Qt::Key_A);
            } else if (input == QLatin1String("wheel")) {
                // An angle delta of 120 is one notch of an ordinary mouse wheel.
                QWheelEvent wheel(QPointF(50, 50), root->mapToGlobal(QPointF(50, 50)), QPoint(),
                                  QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(window, &wheel);
            } else if (input == QLatin1String("touch")) {
                // The temporary sequence sends its event when it is destroyed at the end of the
                // statement, so press and release arrive as two separate touch events.
                QTest::touchEvent(window, touchScreen).press(0, QPoint(40, 40));
                QTest::touchEvent(window, touchScreen).release(0, QPoint(40, 40));
            } else if (input == QLatin1String("composedText")) {
                // Text committed by an input method arrives without any key press, so it goes
                // straight to the current page as its own kind of event.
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
        // Lets the remaining time fall measurably, from 60,000 ms to about 59,750 ms. Re-arming
        // lifts it back to nearly 60,000, which the strict comparison below detects.
        QTest::qWait(250);
        const int before = auth.inactivityRemainingMs();
        send();
        QVERIFY2(auth.inactivityRemainingMs() > before,
                 qPrintable(input + QStringLiteral(" re-arms the timer")));
        delete root;
    }

    // Ten minutes scaled down to 1.2 s: typing for the scaled 700 s keeps the session, and once the
    // typing stops the timer still runs out.
    void typingAloneKeepsTheSession() {
        QPointer<MyApp> root = test_app::makeRoot();
        QVERIFY(QTest::qWaitForWindowExposed(root));
        auth.setInactivityIntervalMs(1200);
        signIn();
        root->navigator()->replaceAll(new HomePage());
        QElapsedTimer typing;
        typing.start();
        // The loop outlasts the 1200 ms interval, so a timer that ignored typing would run out
        // inside it. The scale is 1:500, which turns 700 s into 1400 ms.
        while (typing.elapsed() < 1400) {
            QTest::keyClick(root->windowHandle(), Qt::Key_A);
            // qWait() keeps the event loop running, so the inactivity timer is able to fire
            // between keys.
            QTest::qWait(100);
            QVERIFY2(auth.isLoggedIn(), "signed out while typing");
        }
        QVERIFY(qobject_cast<HomePage*>(root->navigator()->current()));
        QTRY_VERIFY_WITH_TIMEOUT(!auth.isLoggedIn(), 5000);
        delete root;
    }

    void severalUnauthorizedAnswersLeaveOneSignInScreen() {
        QPointer<MyApp> root = test_app::makeRoot();
        signIn();
        root->navigator()->replaceAll(new HomePage());
        backend->on("GET", "/a", Response::json(401, QJsonObject{}, 50));
        // Both requests are created before either is awaited, so the second one does not wait for
        // the first sign-out to finish.
        auto t1 = auth.client().get(QStringLiteral("/a"));
        auto t2 = auth.client().get(QStringLiteral("/a"));
        expectError(std::move(t1));
        expectError(std::move(t2));
        // Two 401 answers must not stack two entry pages.
        QTRY_COMPARE(root->navigator()->count(), 1);
        QVERIFY(qobject_cast<EntryPage*>(root->navigator()->current()));
        delete root;
    }
};

QTEST_MAIN(TstAuthService)
#include "tst_auth_service.moc"
