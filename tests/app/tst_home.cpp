#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/global_loading.h"
#include "core/global/navigator.h"
#include "core/ui/loading_overlay.h"
#include "backend_test.h"
#include "fake_backend.h"
#include "features/home/home_logic.h"
#include "features/home/home_page.h"
#include "features/home/page_registry.h"
#include "features/inquiry_and_review/ir_logic.h"
#include "features/order/order_logic.h"
#include "features/product/product_logic.h"
#include "features/sale_and_finance/sf_logic.h"
#include "features/setting/setting_logic.h"
#include "my_app.h"
#include "test_app.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

using Response = FakeBackend::Response;

namespace {
QString tokenWithPayload(const QByteArray& payloadJson)
{
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
           QString::fromLatin1(payloadJson.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".sig");
}

void signInWith(FakeBackend* backend, const QString& token)
{
    backend->on("POST", "/auth/login", Response::json(200, QJsonObject{{"token", token}}));
    awaitTask(AuthService::instance().login(QStringLiteral("seller1"), QStringLiteral("secret1")));
}

// The page models the coordinator drives, as the main window makes them.
struct Models {
    HomeLogic home;
    SFLogic sf;
    OrderLogic order;
    IRLogic ir;
    SettingLogic setting;
    ProductLogic product;
    QCoro::Task<bool> init()
    {
        return home.init(pageLoads(PageModels{&home, &sf, &product, &order, &ir, nullptr, nullptr, &setting}));
    }
};

const QStringList kInitialReads{"/service/todo", "/service/calendar", "/api/status", "/service/finance",
                                "/service/sale", "/service/product"};
const QStringList kReloadReads{"/service/todo/reload", "/service/calendar", "/service/finance/reload",
                               "/service/sale", "/service/product/reload"};
} // namespace

class TstHome : public BackendTest {
    Q_OBJECT

    void answerEverything(int productDelayMs = 0)
    {
        const QJsonObject empty{{"result", true}, {"data", QJsonArray{}}};
        for (const char* path : {"/service/todo", "/service/todo/reload", "/service/calendar"})
            backend->on("GET", path, Response::json(200, empty));
        backend->on("GET", "/api/status", Response::json(200, QJsonObject{{"linkedMarkets", QJsonObject{}}}));
        for (const char* path : {"/service/finance", "/service/finance/reload", "/service/product/reload"})
            backend->on("GET", path, Response::json(200, QJsonArray{}));
        backend->on("GET", "/service/product", Response::json(200, QJsonArray{}, productDelayMs));
        backend->on("GET", "/service/sale", Response::json(200, QJsonObject{}));
        for (const char* path : {"/service/order", "/service/order/reload"})
            backend->on("GET", path, Response::json(200, QJsonObject{{"result", true}, {"data", QJsonObject{}}}));
        backend->on("GET", "/service/stock", Response::json(200, QJsonObject{{"backorders", QJsonArray{}}, {"inventories", QJsonArray{}}}));
    }

    int firstIndex(const QString& path) const
    {
        const auto& all = backend->requests();
        for (int i = 0; i < all.size(); ++i)
            if (all[i].path == path)
                return i;
        return -1;
    }

    HomePage* openHome(MyApp* root)
    {
        auto* home = new HomePage();
        root->navigator()->replaceAll(home);
        return home;
    }

private slots:
    void initialLoadReadsOrdersLast()
    {
        answerEverything(300);
        signInWith(backend, tokenWithPayload(R"({"username":"seller1"})"));
        Models m;
        HomeLogic& home = m.home;
        QVERIFY(awaitTask(m.init()));
        const int orders = firstIndex("/service/order");
        const int stock = firstIndex("/service/stock");
        QVERIFY(orders >= 0 && stock >= 0);
        for (const QString& path : kInitialReads) {
            const int at = firstIndex(path);
            QVERIFY2(at >= 0, qPrintable(path + " was not read"));
            QVERIFY2(at < orders && at < stock, qPrintable(path + " came after the orders"));
        }
        QVERIFY(backend->requestsTo("/service/product/reload").isEmpty());
        QCOMPARE(home.userName(), QStringLiteral("seller1"));
        QCOMPARE(home.holidays().size(), QDate::currentDate().year() == 2026 ? 15 : 0);

        // A second init is refused before anything is read.
        backend->clearRequests();
        QVERIFY(!awaitTask(m.init()));
        QVERIFY(backend->requests().isEmpty());
    }

    void refreshAllUsesReloadPathsAndKeepsSelection()
    {
        answerEverything();
        signInWith(backend, tokenWithPayload(R"({"username":"seller1"})"));
        Models m;
        HomeLogic& home = m.home;
        awaitTask(m.init());
        home.changePage(3);
        home.toggleSidebar();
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
        awaitTask(home.reloadData());
        for (const QStringList& names : home.holidays())
            QCOMPARE(names.size(), 1);
        if (QDate::currentDate().year() == 2026) {
            QCOMPARE(home.holidays().size(), 15);
            QCOMPARE(home.holidays().value(QDate(2026, 12, 25)), QStringList{QStringLiteral("크리스마스")});
        }
    }

    void registryListsTheNinePagesInOrder()
    {
        const QStringList titles{"홈",        "상품",        "주문/재고",   "매출/정산", "문의/리뷰",
                                 "도매처 주문", "도매처 신상", "단가 계산기", "세팅"};
        const QList<PageEntry>& pages = pageRegistry();
        QCOMPARE(pages.size(), titles.size());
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
            later += load.afterOthers;
            withoutReload += !load.reload;
        }
        QCOMPARE(later, 1);
        QCOMPARE(withoutReload, 1);
    }

    void holidayTable()
    {
        HomeLogic home;
        QSignalSpy changed(&home, &HomeLogic::changed);
        awaitTask(home.getHolidaysFromApi(false, 2025));
        QVERIFY(home.loadedHolidayYears().contains(2025));
        QVERIFY(home.holidays().isEmpty());
        awaitTask(home.getHolidaysFromApi(true, 2026));
        QCOMPARE(home.holidays().size(), 15);
        QCOMPARE(changed.count(), 1);
        awaitTask(home.getHolidaysFromApi(true, 2026));
        QCOMPARE(changed.count(), 1);
    }

    void userName_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("name");
        QTest::addRow("claim present") << tokenWithPayload(R"({"username":"김셀러"})") << "김셀러";
        QTest::addRow("claim missing") << tokenWithPayload(R"({"sub":1})") << "사용자";
        QTest::addRow("claim null") << tokenWithPayload(R"({"username":null})") << "사용자";
        QTest::addRow("claim not text") << tokenWithPayload(R"({"username":42})") << "사용자";
        QTest::addRow("empty claim stays empty") << tokenWithPayload(R"({"username":""})") << "";
        QTest::addRow("undecodable payload") << "abc.%%%.def" << "사용자";
        QTest::addRow("not a token") << "plainvalue" << "사용자";
    }

    void userName()
    {
        QFETCH(QString, token);
        QFETCH(QString, name);
        signInWith(backend, token);
        HomeLogic home;
        home.userData();
        QCOMPARE(home.userName(), name);
    }

    void userNameUnchangedWithoutToken()
    {
        HomeLogic home;
        home.userData();
        QCOMPARE(home.userName(), QStringLiteral("사용자"));
    }

    void failingBackendStillOpensMainWindow()
    {
        signInWith(backend, tokenWithPayload(R"({"username":"seller1"})"));
        backend->close(); // every request from now on fails to connect
        QPointer<MyApp> root = test_app::makeRoot();
        HomePage* home = openHome(root);
        QTRY_VERIFY_WITH_TIMEOUT(home->isInitialized(), 15000);
        QCOMPARE(home->pages()->count(), 9);
        for (int i = 0; i < 9; ++i)
            QCOMPARE(home->sidebarEntry(i)->text(), pageTitle(i));
        delete root;
    }

    void windowShellAndNavigation()
    {
        answerEverything();
        signInWith(backend, tokenWithPayload(R"({"username":"seller1"})"));
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        HomePage* home = openHome(root);
        QVERIFY(home->findChild<QWidget*>("homeSpinner"));
        QTRY_VERIFY_WITH_TIMEOUT(home->isInitialized(), 10000);
        QCOMPARE(home->findChild<QLabel*>("userName")->text(), QStringLiteral("seller1님"));
        QCOMPARE(home->titleLabel()->text(), QStringLiteral("홈"));
        QCOMPARE(home->refreshButton()->toolTip(), QStringLiteral("모든 데이터 새로고침"));

        // Pages are built once and kept: switching away and back shows the same widget.
        QWidget* settings = home->pages()->widget(8);
        QTest::mouseClick(home->sidebarEntry(8), Qt::LeftButton);
        QCOMPARE(home->pages()->currentWidget(), settings);
        QCOMPARE(home->titleLabel()->text(), QStringLiteral("세팅"));
        QTest::mouseClick(home->sidebarEntry(6), Qt::LeftButton);
        QCOMPARE(home->pages()->currentWidget()->findChild<QLabel*>("placeholderText")->text(),
                 QStringLiteral("도매처 신상 내용"));
        QTest::mouseClick(home->sidebarEntry(8), Qt::LeftButton);
        QCOMPARE(home->pages()->currentWidget(), settings);

        // The sidebar collapses to nothing; the menu button stays and opens it again.
        QCOMPARE(home->sidebar()->width(), 240);
        QTest::mouseClick(home->menuButton(), Qt::LeftButton);
        QTRY_COMPARE(home->sidebar()->width(), 0);
        QVERIFY(home->menuButton()->isVisible());
        QTest::mouseClick(home->menuButton(), Qt::LeftButton);
        QTRY_COMPARE(home->sidebar()->width(), 240);
        delete root;
    }

    void refreshAllCoversWindowAndSignOutClearsIt()
    {
        answerEverything();
        signInWith(backend, tokenWithPayload(R"({"username":"seller1"})"));
        QPointer<MyApp> root = test_app::makeRoot();
        HomePage* home = openHome(root);
        QTRY_VERIFY_WITH_TIMEOUT(home->isInitialized(), 10000);
        auto* overlay = root->findChild<LoadingOverlay*>();

        backend->on("GET", "/service/product/reload", Response::json(200, QJsonArray{}, 300));
        QTest::mouseClick(home->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY(overlay->isVisible());
        QCOMPARE(overlay->geometry(), root->rect());
        QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible(), 5000);

        // A 401 during refresh-all signs out; the sign-in screen is left usable.
        backend->on("GET", "/service/todo/reload", Response::json(401, QJsonObject{}, 100));
        backend->on("GET", "/service/product/reload", Response::json(200, QJsonArray{}, 400));
        QTest::mouseClick(home->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!AuthService::instance().isLoggedIn(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!root->loading()->isLoading(), 5000);
        QTRY_VERIFY(!overlay->isVisible());
        QVERIFY(!qobject_cast<HomePage*>(root->navigator()->current()));
        delete root;
    }
};

QTEST_MAIN(TstHome)
#include "tst_home.moc"
