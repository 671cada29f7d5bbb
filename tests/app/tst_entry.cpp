#include "await_task.h"
#include "backend_test.h"
#include "core/global/auth_service.h"
#include "core/global/navigator.h"
#include "core/ui/modal_host.h"
#include "fake_backend.h"
#include "features/entry/entry_logic.h"
#include "features/entry/entry_page.h"
#include "features/home/home_page.h"
#include "my_app.h"
#include "test_app.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using Response = FakeBackend::Response;

namespace {
const QString kBoth =
    QStringLiteral("아이디는 4~12자 영문/숫자여야 하고,\n비밀번호는 6자 이상이어야 합니다.");
const QString kUnreachable = QStringLiteral("서버에 연결할 수 없습니다. 인터넷 연결을 확인해주세요.");
// Transient messages last this long here instead of the product's second.
constexpr int kClearMs = 300;
} // namespace

class TstEntry : public BackendTest {
    Q_OBJECT

public:
    TstEntry() { EntryLogic::setDefaultMessageClearMs(kClearMs); }

private slots:
    void doublePressSendsOneRequest() {
        backend->on("POST", "/auth/login",
                    Response::json(404, QJsonObject{{"errorCode", "USER_NOT_FOUND"}}, 300));
        QPointer<MyApp> root = test_app::makeRoot();
        auto* page = qobject_cast<EntryPage*>(root->navigator()->current());
        QVERIFY(page);
        QTest::keyClicks(page->idField(), QStringLiteral("seller1"));
        QTest::keyClicks(page->passwordField(), QStringLiteral("secret12"));
        QTest::keyClick(page->passwordField(), Qt::Key_Return); // Enter does not submit
        QTest::qWait(50);
        QVERIFY(backend->requests().isEmpty());
        QTest::mouseClick(page->mainButton(), Qt::LeftButton);
        QVERIFY(page->logic()->isLoading());
        QVERIFY(page->mainButton()->text().isEmpty());
        QTest::mouseClick(page->mainButton(), Qt::LeftButton);
        QTRY_VERIFY(!page->logic()->isLoading());
        QCOMPARE(backend->requestsTo("/auth/login").size(), 1);
        QVERIFY(page->banner()->isVisible());
        QCOMPARE(page->banner()->text(), QStringLiteral("존재하지 않는 아이디입니다."));
        delete root;
    }

    void successfulLoginOpensMainWindow() {
        backend->on("POST", "/auth/login",
                    Response::json(200, QJsonObject{{"token", "a.eyJ1c2VybmFtZSI6InNlbGxlcjEifQ.c"}}));
        QPointer<MyApp> root = test_app::makeRoot();
        auto* page = qobject_cast<EntryPage*>(root->navigator()->current());
        QTest::keyClicks(page->idField(), QStringLiteral("seller1"));
        QTest::keyClicks(page->passwordField(), QStringLiteral("secret12"));
        QTest::mouseClick(page->mainButton(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<HomePage*>(root->navigator()->current()));
        QCOMPARE(root->navigator()->count(), 1);
        QVERIFY(AuthService::instance().isLoggedIn());
        delete root;
    }

    void registrationSwitchesBackToSignIn() {
        backend->on("POST", "/auth/regist", Response::json(200, QJsonObject{}));
        QPointer<MyApp> root = test_app::makeRoot();
        auto* page = qobject_cast<EntryPage*>(root->navigator()->current());
        QCOMPARE(page->mainButton()->text(), QStringLiteral("로그인"));
        QCOMPARE(page->modeButton()->text(), QStringLiteral("계정이 없나요? 회원가입"));
        QTest::keyClicks(page->idField(), QStringLiteral("ab"));
        QTest::mouseClick(page->modeButton(), Qt::LeftButton);
        QVERIFY(page->idField()->text().isEmpty());
        QCOMPARE(page->mainButton()->text(), QStringLiteral("회원가입"));
        QCOMPARE(page->modeButton()->text(), QStringLiteral("이미 계정이 있나요? 로그인"));

        QTest::keyClicks(page->idField(), QStringLiteral("newseller"));
        QTest::keyClicks(page->passwordField(), QStringLiteral("secret12"));
        QTest::mouseClick(page->mainButton(), Qt::LeftButton);
        QTRY_VERIFY(page->isLoginMode());
        QVERIFY(page->idField()->text().isEmpty());
        QVERIFY(page->passwordField()->text().isEmpty());
        QCOMPARE(page->mainButton()->text(), QStringLiteral("로그인"));
        QCOMPARE(page->banner()->text(), QStringLiteral("회원가입 성공! 로그인해주세요."));
        QVERIFY(page->banner()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!page->banner()->isVisible(), 2500);
        delete root;
    }

    // After a failed registration the way back ("이미 계정이 있나요? 로그인") stays visible and takes a
    // real click, made through the window as a user's would be.
    void bannerLeavesTheModeSwitchUsable_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("serviceDown");
        QTest::addColumn<QString>("message");
        QTest::addRow("taken id") << "seller1" << "secret12" << false << "존재하는 아이디입니다.";
        QTest::addRow("service down") << "seller1" << "secret12" << true << kUnreachable;
        QTest::addRow("two-line message") << "ab1" << "12345" << false << kBoth;
    }

    void bannerLeavesTheModeSwitchUsable() {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QFETCH(bool, serviceDown);
        QFETCH(QString, message);
        backend->on("POST", "/auth/regist",
                    Response::json(409, QJsonObject{{"errorCode", "USER_ALREADY_EXISTS"}}));
        if (serviceDown)
            backend->close();
        QPointer<MyApp> root = test_app::makeRoot();
        auto* page = qobject_cast<EntryPage*>(root->navigator()->current());
        page->logic()->setMessageClearMs(60000); // the validation message stays while it is looked at
        QTest::mouseClick(page->modeButton(), Qt::LeftButton);
        QVERIFY(!page->isLoginMode());
        QTest::keyClicks(page->idField(), id);
        QTest::keyClicks(page->passwordField(), password);
        QTest::mouseClick(page->mainButton(), Qt::LeftButton);
        QTRY_VERIFY(!page->logic()->isLoading() && page->banner()->isVisible());
        QCOMPARE(page->banner()->text(), message);
        QCOMPARE(page->modeButton()->text(), QStringLiteral("이미 계정이 있나요? 로그인"));

        QWidget* form = page->banner()->parentWidget();
        QCOMPARE(page->modeButton()->parentWidget(), form);
        const QRect banner = page->banner()->geometry();
        QVERIFY2(!banner.intersects(page->modeButton()->geometry()), "the banner covers the mode switch");
        QVERIFY(banner.top() > page->modeButton()->geometry().bottom());
        QVERIFY(banner.bottom() < form->height() - 130); // over the lower part, 130 above the bottom
        QCOMPARE(banner.left(), 24);
        QCOMPARE(form->width() - 1 - banner.right(), 24);
        QVERIFY(page->banner()->testAttribute(Qt::WA_TransparentForMouseEvents));

        QWidget* window = root->window();
        const QPoint at = page->modeButton()->mapTo(window, page->modeButton()->rect().center());
        QCOMPARE(window->childAt(at), page->modeButton());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(page->isLoginMode());
        QCOMPARE(page->mainButton()->text(), QStringLiteral("로그인"));
        QVERIFY(page->idField()->text().isEmpty());
        QVERIFY(!page->banner()->isVisible());
        QVERIFY(!page->logic()->idError());
        delete root;
    }

    void openingMessageShowsDialog() {
        QPointer<MyApp> root = test_app::makeRoot();
        root->navigator()->resetToSignIn(AuthService::logoutMessage(LogoutReason::timeout));
        QTRY_VERIFY(root->modalHost()->top());
        QWidget* dialog = root->modalHost()->top();
        QCOMPARE(dialog->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("알림"));
        QCOMPARE(dialog->findChild<QLabel*>("dialogText")->text(),
                 QStringLiteral("장시간 반응이 없어 안전하게 로그아웃되었습니다."));
        auto* ok = dialog->findChild<QPushButton*>("dialogButton");
        QCOMPARE(ok->text(), QStringLiteral("확인"));
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_COMPARE(root->modalHost()->count(), 0);
        delete root;
    }
};

QTEST_MAIN(TstEntry)
#include "tst_entry.moc"
