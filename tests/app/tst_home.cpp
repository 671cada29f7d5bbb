/*
 * Checks how the main window loads its data, refreshes it, moves between pages and lets go of them
 * on sign-out. Model tests build the page models and run the load through HomeLogic; window tests
 * put a HomePage under a MyApp root and click its widgets. Both sign in before the load starts,
 * and nearly all set the backend's answers first with answerEverything(). The order of the reads
 * is judged from the fake backend's request log, which some tests clear midway to look at a later
 * step alone.
 */
#include "auth_session.h"
#include "await_task.h"
#include "backend_test.h"
#include "core/global/auth_service.h"
#include "core/global/detached.h"
#include "core/global/global_loading.h"
#include "core/global/navigator.h"
#include "core/ui/loading_overlay.h"
#include "fake_backend.h"
#include "features/home/home_logic.h"
#include "features/home/home_page.h"
#include "features/home/page_registry.h"
#include "features/home/todo_item.h"
#include "features/inquiry_and_review/ir_logic.h"
#include "features/order/order_logic.h"
#include "features/product/product_logic.h"
#include "features/sale_and_finance/sf_logic.h"
#include "features/setting/setting_logic.h"
#include "my_app.h"
#include "test_app.h"

#include <ctime>

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

using Response = FakeBackend::Response;
Q_DECLARE_METATYPE(FakeBackend::Response)

// Every local time in this suite is Korean time.
static const bool kSeoulTime = [] {
    // Runs while static objects are set up, before main(), so no test sees another zone. tzset()
    // makes the C library take up the new value.
    qputenv("TZ", "Asia/Seoul");
    tzset();
    return true;
}();

namespace {
using auth_session::tokenWithPayload;

// Gives the expected number by loading the year into a model of its own, so the tests hold in any
// year and the model under test is not touched.
int holidayCount(int year) {
    HomeLogic fresh;
    awaitTask(fresh.getHolidaysFromApi(false, year));
    return fresh.holidays().size();
}

// The page models the coordinator drives, as the main window makes them.
struct Models {
    // Members are destroyed in reverse order, so home, being first, outlives the page models whose
    // loads it was given.
    HomeLogic home;
    SFLogic sf;
    OrderLogic order;
    IRLogic ir;
    SettingLogic setting;
    ProductLogic product;
    // The two null entries stand in the places of page models this struct does not have, so
    // pageLoads() has to accept missing ones.
    QCoro::Task<bool> init() {
        return home.init(
            pageLoads(PageModels{&home, &sf, &product, &order, &ir, nullptr, nullptr, &setting}));
    }
};

// The order and stock paths are left out on purpose: they must come after all of these and are
// checked against them.
const QStringList kInitialReads{"/service/todo",    "/service/calendar", "/api/status",
                                "/service/finance", "/service/sale",     "/service/product"};
// The calendar and the sales have no separate reload path here. The connection status is missing
// because a refresh must not read it.
const QStringList kReloadReads{"/service/todo/reload", "/service/calendar", "/service/finance/reload",
                               "/service/sale", "/service/product/reload"};
} // namespace

class TstHome : public BackendTest {
    Q_OBJECT

    void answerEverything(int productDelayMs = 0) {
        // The empty bodies differ in shape from path to path: some wrap their data in an object
        // with a result flag, others are a bare array or object.
        const QJsonObject empty{{"result", true}, {"data", QJsonArray{}}};
        for (const char* path : {"/service/todo", "/service/todo/reload", "/service/calendar"})
            backend->on("GET", path, Response::json(200, empty));
        backend->on("GET", "/api/status", Response::json(200, QJsonObject{{"linkedMarkets", QJsonObject{}}}));
        for (const char* path : {"/service/finance", "/service/finance/reload", "/service/product/reload"})
            backend->on("GET", path, Response::json(200, QJsonArray{}));
        // The delay applies to the plain product read alone, not to its reload, and keeps the
        // first load under way for a known time.
        backend->on("GET", "/service/product", Response::json(200, QJsonArray{}, productDelayMs));
        backend->on("GET", "/service/sale", Response::json(200, QJsonObject{}));
        for (const char* path : {"/service/order", "/service/order/reload"})
            backend->on("GET", path,
                        Response::json(200, QJsonObject{{"result", true}, {"data", QJsonObject{}}}));
        backend->on(
            "GET", "/service/stock",
            Response::json(200, QJsonObject{{"backorders", QJsonArray{}}, {"inventories", QJsonArray{}}}));
    }

    // Returns -1 for a path that was not requested. As -1 is smaller than any real position,
    // callers must check that a path is there before comparing the order.
    int firstIndex(const QString& path) const {
        const auto& all = backend->requests();
        for (int i = 0; i < all.size(); ++i)
            if (all[i].path == path)
                return i;
        return -1;
    }

    // The page is handed to the root's navigator, and the window tests delete only the root.
    HomePage* openHome(MyApp* root) {
        auto* home = new HomePage();
        root->navigator()->replaceAll(home);
        return home;
    }

private slots:
    void modelsDeletedDuringTheLoadEndItQuietly() {
        answerEverything(300);
        auth_session::signIn(backend, tokenWithPayload(R"({"username":"seller1"})"));
        // Made on the heap so that it can be deleted in the middle of its own load.
        auto* m = new Models;
        bool finished = false;
        // The lambda captures nothing: parameters are kept in the coroutine's frame, while
        // captures would sit in a temporary lambda that is gone once the coroutine resumes.
        runDetached(
            [](QCoro::Task<bool> init, bool* done) -> QCoro::Task<> {
                co_await std::move(init);
                *done = true;
            }(m->init(), &finished),
            QStringLiteral("init"));
        QTest::qWait(50); // the product read is still under way
        delete m;
        // The load has to come to an end even without its models. Waiting here also keeps the
        // local flag alive until the coroutine has written to it.
        QTRY_VERIFY(finished);
        QVERIFY(backend->requestsTo("/service/order").isEmpty()); // nothing after the models went
    }

    void initialLoadReadsOrdersLast() {
        answerEverything(300);
        auth_session::signIn(backend, tokenWithPayload(R"({"username":"seller1"})"));
        Models m;
        HomeLogic& home = m.home;
        QVERIFY(awaitTask(m.init()));
        const int orders = firstIndex("/service/order");
        const int stock = firstIndex("/service/stock");
        QVERIFY(orders >= 0 && stock >= 0);
        for (const QString& path : kInitialReads) {
            // Each path is checked for being present first, since a missing one would give -1 and
            // pass as earlier than the orders.
            const int at = firstIndex(path);
            QVERIFY2(at >= 0, qPrintable(path + " was not read"));
            QVERIFY2(at < orders && at < stock, qPrintable(path + " came after the orders"));
        }
        // The first load uses the plain paths and leaves the reload paths to refresh-all.
        QVERIFY(backend->requestsTo("/service/product/reload").isEmpty());
        QCOMPARE(home.userName(), QStringLiteral("seller1"));
        QCOMPARE(home.holidays().size(), holidayCount(QDate::currentDate().year()));

        // A second init is refused before anything is read.
        backend->clearRequests();
        QVERIFY(!awaitTask(m.init()));
        QVERIFY(backend->requests().isEmpty());
    }

    void refreshAllUsesReloadPathsAndKeepsSelection() {
        answerEverything();
        auth_session::signIn(backend, tokenWithPayload(R"({"username":"seller1"})"));
        Models m;
        HomeLogic& home = m.home;
        awaitTask(m.init());
        // The page and the sidebar are moved away from their starting state, so a refresh that
        // reset them would be noticed.
        home.changePage(3);
        home.toggleSidebar();
        // Loads a fixed year besides the current one. After the refresh only the current year may
        // be left, in the set of loaded years and in the number of holidays.
        awaitTask(home.getHolidaysFromApi(true, 2026));
        backend->clearRequests();

        awaitTask(home.reloadData());
        for (const QString& path : kReloadReads)
            QVERIFY2(firstIndex(path) >= 0, qPrintable(path + " was not read"));
        QVERIFY(firstIndex("/service/order/reload") > firstIndex("/service/product/reload"));
        QVERIFY(backend->requestsTo("/api/status").isEmpty());
        QVERIFY(backend->requestsTo("/service/order").isEmpty());
        QCOMPARE(home.currentPageIndex(), 3);
        QVERIFY(!home.isSidebarOpen());

        // The holidays of this year are there once, however often the window refreshes.
        const auto before = home.holidays();
        awaitTask(home.reloadData());
        QCOMPARE(home.holidays(), before);
        // The list is taken by value because removeDuplicates() changes it. It returns how many
        // entries it removed, so 0 means no name appears twice on a day.
        for (QStringList names : home.holidays())
            QCOMPARE(names.removeDuplicates(), 0);
        QCOMPARE(home.holidays().size(), holidayCount(QDate::currentDate().year()));
        QCOMPARE(home.loadedHolidayYears(), QSet<int>{QDate::currentDate().year()});
    }

    void registryListsTheNinePagesInOrder() {
        const QStringList titles{"홈",          "상품",        "주문/재고",   "매출/정산", "문의/리뷰",
                                 "도매처 주문", "도매처 신상", "단가 계산기", "세팅"};
        const QList<PageEntry>& pages = pageRegistry();
        QCOMPARE(pages.size(), titles.size());
        // A page's place in the registry is also its index, by which the window tests address
        // sidebar entries and pages, so inserting or moving an entry changes those numbers.
        for (int i = 0; i < pages.size(); ++i) {
            QCOMPARE(pages.at(i).title, titles.at(i));
            QCOMPARE(pageIndex(pages.at(i).id), i);
            QCOMPARE(pageTitle(i), titles.at(i));
        }
        QCOMPARE(pageTitle(9), QString());
        // Only the orders wait for the others; refresh-all leaves the connection status alone.
        Models m;
        const PageModels models{&m.home, &m.sf, &m.product, &m.order, &m.ir, nullptr, nullptr, &m.setting};
        int later = 0, withoutReload = 0;
        for (const PageLoad& load : pageLoads(models)) {
            // The flags are added up as 0 or 1, and a load without a reload function counts
            // towards the second sum.
            later += load.afterOthers;
            withoutReload += !load.reload;
        }
        QCOMPARE(later, 1);
        QCOMPARE(withoutReload, 1);
    }

    void formatDate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Korean time is nine hours ahead: 01:30 becomes 10:30 on the same day, while 15:00 on 1
        // March becomes midnight on the 2nd, which changes the date and the weekday.
        QTest::addRow("UTC shown in Korean time") << "2026-03-02T01:30:00Z" << "2026-03-02(월) 10:30";
        QTest::addRow("with milliseconds") << "2026-03-01T15:00:00.123Z" << "2026-03-02(월) 00:00";
        // A null and an empty text both mean there is no record, while text that cannot be read as
        // a date gets a different message.
        QTest::addRow("none") << QString() << "기록 없음";
        QTest::addRow("empty") << "" << "기록 없음";
        QTest::addRow("garbage") << "어제쯤" << "날짜 오류";
    }

    void formatDate() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(TodoItem::_formatDate(text), shown);
    }

    void failingBackendStillOpensMainWindow() {
        auth_session::signIn(backend, tokenWithPayload(R"({"username":"seller1"})"));
        backend->close(); // every request from now on fails to connect
        QPointer<MyApp> root = test_app::makeRoot();
        HomePage* home = openHome(root);
        // The page has to finish its start although no read can succeed, with all nine pages and
        // sidebar entries in place.
        QTRY_VERIFY_WITH_TIMEOUT(home->isInitialized(), 15000);
        QCOMPARE(home->pages()->count(), 9);
        for (int i = 0; i < 9; ++i)
            QCOMPARE(home->sidebarEntry(i)->text(), pageTitle(i));
        delete root;
    }

    void windowShellAndNavigation() {
        answerEverything();
        auth_session::signIn(backend, tokenWithPayload(R"({"username":"seller1"})"));
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        HomePage* home = openHome(root);
        // Checked before the event loop has had time to finish the load, while the spinner is
        // still the content.
        QVERIFY(home->findChild<QWidget*>("homeSpinner"));
        QTRY_VERIFY_WITH_TIMEOUT(home->isInitialized(), 10000);
        QCOMPARE(home->findChild<QLabel*>("userName")->text(), QStringLiteral("seller1님"));
        QCOMPARE(home->titleLabel()->text(), QStringLiteral("홈"));
        QCOMPARE(home->refreshButton()->toolTip(), QStringLiteral("모든 데이터 새로고침"));

        // Pages are built when first shown and kept: switching away and back shows the same widget.
        QCOMPARE(home->pages()->widget(8)->objectName(), QStringLiteral("pendingPage"));
        // The first click replaces the pending page with the real one at the same index. If the
        // index moved, the sidebar entries after it would open the wrong pages.
        QTest::mouseClick(home->sidebarEntry(8), Qt::LeftButton);
        QWidget* settings = home->pages()->currentWidget();
        QCOMPARE(home->pages()->indexOf(settings), 8);
        QVERIFY(settings->objectName() != QStringLiteral("pendingPage"));
        QCOMPARE(home->titleLabel()->text(), QStringLiteral("세팅"));
        QTest::mouseClick(home->sidebarEntry(6), Qt::LeftButton);
        QCOMPARE(home->pages()->currentWidget()->findChild<QLabel*>("placeholderText")->text(),
                 QStringLiteral("도매처 신상 내용"));
        QTest::mouseClick(home->sidebarEntry(8), Qt::LeftButton);
        QCOMPARE(home->pages()->currentWidget(), settings);

        // The sidebar collapses to nothing; the menu button stays and opens it again.
        QCOMPARE(home->sidebar()->width(), 240);
        QTest::mouseClick(home->menuButton(), Qt::LeftButton);
        // Waits for the width, which need not have reached its final value right after the click.
        QTRY_COMPARE(home->sidebar()->width(), 0);
        QVERIFY(home->menuButton()->isVisible());
        QTest::mouseClick(home->menuButton(), Qt::LeftButton);
        QTRY_COMPARE(home->sidebar()->width(), 240);
        delete root;
    }

    void refreshAllCoversWindowAndSignOutClearsIt() {
        answerEverything();
        auth_session::signIn(backend, tokenWithPayload(R"({"username":"seller1"})"));
        QPointer<MyApp> root = test_app::makeRoot();
        HomePage* home = openHome(root);
        QTRY_VERIFY_WITH_TIMEOUT(home->isInitialized(), 10000);
        auto* overlay = root->findChild<LoadingOverlay*>();

        // The delay keeps the refresh going long enough for the overlay to be seen.
        backend->on("GET", "/service/product/reload", Response::json(200, QJsonArray{}, 300));
        QTest::mouseClick(home->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY(overlay->isVisible());
        QCOMPARE(overlay->geometry(), root->rect());
        QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible(), 5000);

        // A 401 during refresh-all signs out; the sign-in screen is left usable.
        backend->on("GET", "/service/todo/reload", Response::json(401, QJsonObject{}, 100));
        // The product answer takes 400 ms and the 401 only 100, so the sign-out happens while
        // another read of the same refresh is still open.
        backend->on("GET", "/service/product/reload", Response::json(200, QJsonArray{}, 400));
        QTest::mouseClick(home->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!AuthService::instance().isLoggedIn(), 5000);
        // The loading state has to be released although the refresh was cut short, or the overlay
        // would stay over the sign-in screen. From here on the test uses only the root and the
        // overlay, as the home page has been replaced.
        QTRY_VERIFY_WITH_TIMEOUT(!root->loading()->isLoading(), 5000);
        QTRY_VERIFY(!overlay->isVisible());
        QVERIFY(!qobject_cast<HomePage*>(root->navigator()->current()));
        delete root;
    }
};

QTEST_MAIN(TstHome)
#include "tst_home.moc"
