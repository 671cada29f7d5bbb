/*
 * Walks through the account's life by typing and clicking in the widgets: registration, a
 * duplicate id, a wrong password, an unknown id, sign-in, sign-out and a request without a token.
 * The steps share one window and one account, seller01, so their order matters: the refusals need
 * the account from the first step, and the last request needs the sign-out before it. Each answer
 * is recognised by its message text or by the page that the navigator shows.
 */
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/navigator.h"
#include "core/ui/modal_host.h"
#include "features/entry/entry_logic.h"
#include "features/entry/entry_page.h"
#include "features/home/home_page.h"
#include "my_app.h"
#include "server_process.h"
#include "test_app.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

// The real service and the real widgets: register, sign in, sign out.
class TstSignInFlow : public QObject {
    Q_OBJECT

    ServerProcess server;

    // Clears both fields first because keyClicks adds to what is already there. Typing through key
    // events, unlike setText, takes the same path as a user's input.
    static void fill(EntryPage* page, const QString& id, const QString& password) {
        page->idField()->clear();
        page->passwordField()->clear();
        QTest::keyClicks(page->idField(), id);
        QTest::keyClicks(page->passwordField(), password);
    }

    // Returns an empty string when no dialog is open or it has no such label, so callers can poll
    // it while the dialog is still on its way.
    static QString dialogText(MyApp* root) {
        QWidget* top = root->modalHost()->top();
        auto* label = top ? top->findChild<QLabel*>(QStringLiteral("dialogText")) : nullptr;
        return label ? label->text() : QString();
    }

private slots:
    void initTestCase() {
        test_app::prepare();
        // The server has to be started first, because resetSession needs its address.
        QVERIFY2(server.start(), qPrintable(server.error()));
        test_app::resetSession(server.baseUrl());
    }

    void registerSignInSignOut() {
        QPointer<MyApp> root = test_app::makeRoot();
        auto* page = qobject_cast<EntryPage*>(root->navigator()->current());
        QVERIFY(page);

        // Switches from login to registration. A successful registration switches back by itself,
        // which is what the wait below looks for.
        QTest::mouseClick(page->modeButton(), Qt::LeftButton);
        fill(page, QStringLiteral("seller01"), QStringLiteral("pass1234"));
        QTest::mouseClick(page->mainButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->isLoginMode(), 10000);
        QCOMPARE(page->banner()->text(), QStringLiteral("회원가입 성공! 로그인해주세요."));

        // The same id again is refused by the service.
        QTest::mouseClick(page->modeButton(), Qt::LeftButton);
        fill(page, QStringLiteral("seller01"), QStringLiteral("other123"));
        QTest::mouseClick(page->mainButton(), Qt::LeftButton);
        // Polling the message is reliable because it differs from the one before it in each of
        // these refusals, so an old text cannot satisfy the wait.
        QTRY_COMPARE_WITH_TIMEOUT(page->logic()->message(), QStringLiteral("존재하는 아이디입니다."), 10000);
        // A refused registration leaves the page in its registration mode, so the test switches
        // back to login itself.
        QTest::mouseClick(page->modeButton(), Qt::LeftButton);

        fill(page, QStringLiteral("seller01"), QStringLiteral("wrong123"));
        QTest::mouseClick(page->mainButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->logic()->message(), QStringLiteral("비밀번호가 일치하지 않습니다."),
                                  10000);
        // A wrong password must not mark the id field as the faulty one.
        QVERIFY(!page->logic()->idError());

        fill(page, QStringLiteral("nobody99"), QStringLiteral("pass1234"));
        QTest::mouseClick(page->mainButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->logic()->message(), QStringLiteral("존재하지 않는 아이디입니다."),
                                  10000);

        fill(page, QStringLiteral("seller01"), QStringLiteral("pass1234"));
        QTest::mouseClick(page->mainButton(), Qt::LeftButton);
        // The cast gives null as long as another page is current, so this waits for the change of
        // page.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<HomePage*>(root->navigator()->current()), 10000);
        QVERIFY(AuthService::instance().isLoggedIn());
        auto* home = qobject_cast<HomePage*>(root->navigator()->current());
        QTRY_VERIFY_WITH_TIMEOUT(home->isInitialized(), 20000);
        QCOMPARE(home->findChild<QLabel*>(QStringLiteral("userName"))->text(), QStringLiteral("seller01님"));

        // The token works against a protected route.
        const ApiResponse me = awaitTask(AuthService::instance().client().get(QStringLiteral("/api/me")));
        // Shows that the token is accepted by the service, which isLoggedIn alone cannot tell.
        QCOMPARE(me.status, 200);

        QTest::mouseClick(home->logoutButton(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<EntryPage*>(root->navigator()->current()));
        QTRY_COMPARE(dialogText(root), QStringLiteral("성공적으로 로그아웃되었습니다."));
        QVERIFY(!AuthService::instance().isLoggedIn());

        // Signed out, the protected route answers 401, which the client reads as an expired session.
        try {
            // awaitTask passes the task's exception on to the caller, so reaching the next line
            // means that the request succeeded.
            awaitTask(AuthService::instance().client().get(QStringLiteral("/api/me")));
            QFAIL("a request without a token was accepted");
        } catch (const ApiError& error) {
            QCOMPARE(error.status(), 401);
        }
        // The logout text was seen earlier, so this different text proves that the 401 opened a
        // dialog of its own.
        QTRY_COMPARE(dialogText(root), QStringLiteral("인증이 만료되었습니다. 다시 로그인해주세요."));
        delete root;
    }
};

QTEST_MAIN(TstSignInFlow)
#include "tst_sign_in_flow.moc"
