/*
 * Exercises the widgets that lie over the main window: the loading overlay, modal dialogs, the
 * notification bar and the web view panel. Each test function gets a new root window, while
 * WebviewManager is one instance shared by the whole run, so web view state must be released
 * between tests. Web tests pass a callback to show() and collect the addresses it reports in a
 * list, with pages served by a local FakeBackend or about:blank. Many effects arrive through the
 * event loop, so checks with QTRY_ poll for them, and a plain QVERIFY or QCOMPARE marks what must
 * already hold.
 */
#include "await_task.h"
#include "core/global/global_loading.h"
#include "core/global/navigator.h"
#include "core/global/webview_manager.h"
#include "core/ui/loading_overlay.h"
#include "core/ui/modal_host.h"
#include "core/ui/notification_bar.h"
#include "core/ui/spinner.h"
#include "core/ui/webview_panel.h"
#include "fake_backend.h"
#include "my_app.h"
#include "test_app.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>
#include <QtTest>

using Response = FakeBackend::Response;

// The root is held in a QPointer because a test may end with the window already destroyed; the
// pointer then reads null instead of dangling.
class TstOverlays : public QObject {
    Q_OBJECT

    QPointer<MyApp> root;

private slots:
    void initTestCase() { test_app::prepare(); }

    void init() { root = test_app::makeRoot(); }

    // Qt Test runs this even when a check has failed and returned early, so a web view left open
    // by one test does not leak into the next. The hide is awaited first, while the root still
    // exists.
    void cleanup() {
        awaitTask(WebviewManager::instance().hide());
        // Does nothing when the window has already destroyed itself, since deleting null is
        // harmless.
        delete root;
    }

    void loadingNotifiesLaterAndOnlyOnChange() {
        GlobalLoading* loading = GlobalLoading::of(root->navigator());
        QVERIFY(loading);
        QSignalSpy spy(loading, &GlobalLoading::changed);
        loading->show(QStringLiteral("완료 처리 중..."));
        QCOMPARE(spy.count(), 0); // never synchronously
        // Repeating the message already shown is no change, so both calls together yield one
        // signal.
        loading->show(QStringLiteral("완료 처리 중..."));
        QTRY_COMPARE(spy.count(), 1);
        loading->show(QStringLiteral("네이버 동기화중..."));
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(root->findChild<LoadingOverlay*>()->message(), QStringLiteral("네이버 동기화중..."));
        loading->hide();
        loading->hide();
        QTRY_COMPARE(spy.count(), 3);
        // QTRY_COMPARE returns as soon as the count reaches 3, so the event loop runs a little
        // longer to let a wrong fourth signal from the second hide() turn up.
        QTest::qWait(20);
        QCOMPARE(spy.count(), 3);

        // A show and a hide in the same turn are not merged away: show gives 1, the first hide 2,
        // and the repeated hide adds nothing.
        spy.clear();
        loading->show();
        loading->hide();
        loading->hide();
        QTRY_COMPARE(spy.count(), 2);
    }

    void loadingOverlayCoversDialogsAndTakesClicks() {
        ModalHost::alert(root, QStringLiteral("알림"), QStringLiteral("내용"), QStringLiteral("확인"));
        GlobalLoading* loading = root->loading();
        loading->show();
        auto* overlay = root->findChild<LoadingOverlay*>();
        QTRY_VERIFY(overlay->isVisible());
        auto* button = root->modalHost()->top()->findChild<QPushButton*>("dialogButton");
        // childAt() skips hidden widgets and returns the topmost one at that point, which is where
        // a real click would land. It needs root coordinates, hence the trip through global ones.
        QWidget* hit = root->childAt(root->mapFromGlobal(button->mapToGlobal(button->rect().center())));
        QVERIFY(hit == overlay || overlay->isAncestorOf(hit));
        loading->hide();
        QTRY_VERIFY(!overlay->isVisible());
    }

    void notificationBar() {
        QWidget* context = root->navigator();
        NotificationBar::error(context, QStringLiteral("저장에 실패했습니다."), 200);
        auto* bar = NotificationBar::of(context);
        QVERIFY(bar->isShowing());
        QCOMPARE(bar->text(), QStringLiteral("저장에 실패했습니다."));
        QCOMPARE(bar->kind(), NotificationBar::Kind::error);
        QTRY_VERIFY(!bar->isShowing());
        NotificationBar::success(context, QStringLiteral("완료"));
        NotificationBar::removeCurrent(context);
        QVERIFY(!bar->isShowing());
        // A screen that is gone shows nothing.
        QPointer<QWidget> gone = new QWidget(root);
        // Deleting the widget resets the QPointer, so the call below passes a null context.
        delete gone;
        NotificationBar::warning(gone, QStringLiteral("x"));
        QVERIFY(!bar->isShowing());
    }

    void webviewCatchesSuccessInAnOrdinaryAddress() {
        FakeBackend backend;
        backend.on("GET", "/consent", Response::text(302, "", "text/html"));
        backend.on("GET", "/done/cafe24-success", Response::text(200, "<html><body>ok</body></html>"));
        // The target is an ordinary http address, so the success page has to be recognised by its
        // path, not by a special scheme.
        FakeBackend::Response redirect = Response::text(302, "");
        redirect.extraHeaders << "Location: " + backend.baseUrl().toUtf8() +
                                     "/done/cafe24-success?status=success";
        backend.on("GET", "/consent", redirect);

        QList<QUrl> caught;
        WebviewManager& manager = WebviewManager::instance();
        awaitTask(manager.show(QUrl(backend.baseUrl() + "/consent"), [&](const QUrl& u) { caught << u; }));
        QVERIFY(manager.isVisible());
        QVERIFY(root->findChild<WebviewPanel*>()->isVisible());
        QCOMPARE(manager.controller()->page()->profile()->httpUserAgent(), WebviewManager::userAgent);
        QTRY_VERIFY_WITH_TIMEOUT(!caught.isEmpty(), 15000);
        QCOMPARE(caught.first().path(), QStringLiteral("/done/cafe24-success"));
        QCOMPARE(QUrlQuery(caught.first()).queryItemValue("status"), QStringLiteral("success"));
        // The watcher neither hides the panel nor stops the page: the callback decides.
        QVERIFY(manager.isVisible());
        // The profile check above shows the setting; this shows that even the first request
        // carried it, so it was in place before loading began.
        QCOMPARE(backend.requestsTo("/consent").first().header("User-Agent"),
                 WebviewManager::userAgent.toUtf8());
    }

    void webviewCatchesProgramLinkFromScript() {
        FakeBackend backend;
        backend.on("GET", "/page",
                   Response::text(
                       200,
                       "<html><body><script>setTimeout(function(){"
                       "location.href='myapp://cafe24-success?status=fail';},50);</script></body></html>"));
        QList<QUrl> caught;
        WebviewManager& manager = WebviewManager::instance();
        // The manager outlives single tests, so its count is compared with this starting value,
        // not with zero.
        const int created = manager.createdCount();
        awaitTask(manager.show(QUrl(backend.baseUrl() + "/page"), [&](const QUrl& u) { caught << u; }));
        QTRY_VERIFY_WITH_TIMEOUT(!caught.isEmpty(), 15000);
        QCOMPARE(caught.first().scheme(), QStringLiteral("myapp"));
        QCOMPARE(QUrlQuery(caught.first()).queryItemValue("status"), QStringLiteral("fail"));
        QTest::qWait(200);
        QCOMPARE(caught.size(), 1); // reported once, not by every layer that sees it

        // After hide the next show gets a fresh web view with the user agent set again.
        QPointer<QWebEngineView> first = manager.controller();
        awaitTask(manager.hide());
        QVERIFY(!manager.isVisible());
        QVERIFY(!manager.hasController());
        // The view may be destroyed a little after hide() completes, so this polls until the
        // QPointer clears.
        QTRY_VERIFY(first.isNull());
        awaitTask(manager.show(QUrl(backend.baseUrl() + "/page"), [](const QUrl&) {}));
        // One view for each show(): starting from 3, the count must end at 5.
        QCOMPARE(manager.createdCount(), created + 2);
        QCOMPARE(manager.controller()->page()->profile()->httpUserAgent(), WebviewManager::userAgent);
    }

    // The panel spins instead of showing a blank white page until a web view's first load ends,
    // however it ends; later loads of the same view do not bring the spinner back.
    void webviewSpinsUntilTheFirstLoadEnds_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addRow("slow page") << true;
        QTest::addRow("unreachable page") << false;
    }

    void webviewSpinsUntilTheFirstLoadEnds() {
        QFETCH(bool, reachable);
        FakeBackend backend;
        Response slow = Response::text(200, "<html><body>consent</body></html>");
        // The delay keeps the first load unfinished while the spinner checks below run.
        slow.delayMs = 600;
        backend.on("GET", "/slow", slow);
        // Built before the backend closes, so the unreachable row asks for the same path and the
        // load ends in failure.
        const QUrl first(backend.baseUrl() + "/slow");
        if (!reachable)
            backend.close();
        WebviewManager& manager = WebviewManager::instance();
        auto* panel = root->findChild<WebviewPanel*>();
        for (int round = 0; round < 2; ++round) { // the second: a fresh web view after a hide
            awaitTask(manager.show(first, [](const QUrl&) {}));
            QWebEngineView* view = manager.controller();
            QVERIFY(panel->isVisible());
            QVERIFY(panel->spinner()->isVisible());
            QVERIFY(!view->isVisible());
            // Integer centres can be off by a pixel, and manhattanLength() adds both axes, so one
            // pixel in each direction gives 2 and still passes.
            QVERIFY((panel->spinner()->geometry().center() - view->geometry().center()).manhattanLength() <=
                    2);
            QVERIFY(panel->closeButton()->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), 15000);
            QVERIFY(!panel->spinner()->isVisible());
            QCOMPARE(view->size(), QSize(1000, 700));
            if (round == 0) {
                view->load(first);
                // In the reachable row the reply takes 600 ms, so at 100 ms this second load is
                // still pending; a spinner tied to every load would be visible now.
                QTest::qWait(100);
                QVERIFY(view->isVisible());
                QVERIFY(!panel->spinner()->isVisible());
                awaitTask(manager.hide());
            }
        }
        // A lower bound, because hide() may cut the extra load of the first round short.
        if (reachable)
            QVERIFY(backend.requestsTo("/slow").size() >= 2);
    }

    void closeIconWithCallbackReportsFailure() {
        QList<QUrl> caught;
        WebviewManager& manager = WebviewManager::instance();
        awaitTask(manager.show(QUrl("about:blank"), [&](const QUrl& u) { caught << u; }));
        // The report is made during the click itself, so the count is checked without waiting.
        QTest::mouseClick(root->findChild<WebviewPanel*>()->closeButton(), Qt::LeftButton);
        QCOMPARE(caught.size(), 1);
        QCOMPARE(caught.first().toString(), QStringLiteral("myapp://cafe24-success?status=fail"));
        QVERIFY(manager.isVisible()); // the callback decides whether to hide
    }

    void closeIconWithoutCallbackHidesPanelAndLoading() {
        WebviewManager& manager = WebviewManager::instance();
        awaitTask(manager.show(QUrl("about:blank"), nullptr));
        root->loading()->show();
        // The overlay must really be up before the hit test below, or finding the close button on
        // top would prove nothing.
        QTRY_VERIFY(root->findChild<LoadingOverlay*>()->isVisible());
        auto* panel = root->findChild<WebviewPanel*>();
        // The panel lies above the loading overlay.
        QVERIFY(root->childAt(panel->closeButton()->geometry().center()) == panel->closeButton());
        QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!manager.isVisible());
        QVERIFY(!manager.hasController());
        QTRY_VERIFY(!root->loading()->isLoading());
        QTRY_VERIFY(!panel->isVisible());
    }

    void closingTheWindowReleasesWebviewFirst() {
        WebviewManager& manager = WebviewManager::instance();
        awaitTask(manager.show(QUrl("about:blank"), nullptr));
        QVERIFY(manager.hasController());
        QSignalSpy quit(qApp, &QCoreApplication::aboutToQuit);
        // The web view must be gone by the time this task completes, while the window itself may
        // be destroyed later, so only the root is polled.
        awaitTask(root->onWindowClose());
        QVERIFY(!manager.isVisible());
        QVERIFY(!manager.hasController());
        QTRY_VERIFY(root.isNull());
    }
};

ZORV_WEBENGINE_TEST_MAIN(TstOverlays)
#include "tst_overlays.moc"
