/*
 * Drives the sales screen against a fake HTTP backend and compares what it shows with figures
 * worked out by hand, at a clock fixed on 20 May 2024, 15:00. Small JSON builders make the rows, a
 * Seller bundles them, and open() registers them as replies, loads the logic objects and then
 * shows the view. Product statistics and recommendations come from deferred runs, so a test has to
 * settle() before it reads them after a change; the summary totals and page numbers can be read at
 * once. cleanup() tears down the whole set, so no state passes from one test or data row to the
 * next.
 */
#include "await_task.h"
#include "backend_test.h"
#include "core/ui/conditional_tooltip.h"
#include "fake_backend.h"
#include "features/home/home_logic.h"
#include "features/order/order_logic.h"
#include "features/product/product_logic.h"
#include "features/sale_and_finance/finance_view.h"
#include "features/sale_and_finance/finance_view_parts.h"
#include "features/sale_and_finance/sale_logic.h"
#include "features/sale_and_finance/sale_view.h"
#include "features/sale_and_finance/sale_view_parts.h"
#include "features/sale_and_finance/sf_logic.h"
#include "features/sale_and_finance/sf_page.h"
#include "features/setting/setting_logic.h"
#include "seoul_test_main.h"
#include "test_app.h"

#include <QBarSet>
#include <QBoxLayout>
#include <QCategoryAxis>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedBarSeries>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>

#include <ctime>

using Response = FakeBackend::Response;
using namespace sale_view;

namespace {
// The moment the screen computes at (local, Seoul).
const QDateTime kNow(QDate(2024, 5, 20), QTime(15, 0));
// Milliseconds in a day, kept 64-bit because the tests go back up to 89 days: 89 * 86,400,000 is
// about 7.7 billion, far beyond a 32-bit int.
constexpr qint64 kDay = 24LL * 3600 * 1000;

// Calendar date counted back from the fixed clock, so day(0) is 2024-05-20 and day(1) is
// 2024-05-19. Subtracting whole 24-hour steps lands on the right date because Seoul has no
// daylight saving shift.
QString day(int daysAgo) {
    return kNow.addMSecs(-daysAgo * kDay).date().toString(QStringLiteral("yyyy-MM-dd"));
}

// One daily sales row of one product. `statuses` maps an order state such as PAYED or CANCELED to
// the amount and count built by status(), so a single row can carry confirmed, pending and
// cancelled money together.
QJsonObject sale(int daysAgo, int product, const QJsonObject& statuses) {
    return QJsonObject{{"date", day(daysAgo)}, {"product_id", product}, {"statuses", statuses}};
}

// `amount` is the total for all `count` units, not a unit price: status(24000, 2) means two units
// at 12,000 won on average.
QJsonObject status(double amount, int count = 1) {
    return QJsonObject{{"amount", amount}, {"count", count}};
}

// Catalogue entry. The margin table reads `price` as the cost of one unit, as
// marginRowsShowTheirSigns checks; it is not what the customer paid.
QJsonObject productJson(int id, const QString& name, double price = 0) {
    return QJsonObject{{"id", id},
                       {"represent_product_name", name},
                       {"represent_image_url", QString()},
                       {"represent_sale_price", price}};
}

// One order holding a single product line. The age is in milliseconds, not days as in sale(), so
// callers multiply by kDay; 0 places the order exactly at the fixed clock.
QJsonObject orderJson(qint64 msBeforeNow, int product, int quantity,
                      const QString& option = QStringLiteral("FREE"),
                      const QString& state = QStringLiteral("PAYED")) {
    return QJsonObject{{"order_date", kNow.addMSecs(-msBeforeNow).toString(Qt::ISODate)},
                       {"products", QJsonArray{QJsonObject{{"product_id", product},
                                                           {"quantity", quantity},
                                                           {"option_config", option},
                                                           {"product_order_status", state}}}}};
}

// Connection reply in which linked and synced always move together for a marketplace. Only Naver
// and Zigzag are listed; the tests that sell through "ably" rely on its sales counting without an
// entry here.
QJsonObject statuses(bool naver, bool zigzag) {
    return QJsonObject{
        {"linkedMarkets", QJsonObject{{"naver", QJsonObject{{"isLinked", naver}, {"isSynced", naver}}},
                                      {"zigzag", QJsonObject{{"isLinked", zigzag}, {"isSynced", zigzag}}}}}};
}

// Flattens an axis into "text@position" strings, so that one comparison covers wording, order and
// placement. The label "5만" ending at 50000 becomes "5만@50000"; positions are printed without
// decimals.
QStringList labels(QCategoryAxis* axis) {
    QStringList out;
    for (const QString& l : axis->categoriesLabels())
        out << QStringLiteral("%1@%2").arg(l).arg(axis->endValue(l), 0, 'f', 0);
    return out;
}
} // namespace

// The logic objects and the view are built by each test through open(), not in a shared setup,
// because the replies must be in place before anything loads.
class TstSaleView : public BackendTest {
    Q_OBJECT

    SFLogic* sf = nullptr;
    // Parented to the test object, which outlives the single tests, so cleanup() has to delete
    // them explicitly or they would pile up until the end of the run.
    ProductLogic* products = nullptr;
    OrderLogic* orders = nullptr;
    SettingLogic* setting = nullptr;
    HomeLogic* home = nullptr;
    // A top-level widget without a parent that works on the logic objects above through plain
    // pointers.
    SaleView* view = nullptr;

    // What the backend will answer for one test. `sales` and `orders` are keyed by marketplace and
    // hold arrays of rows; a default Seller has no data at all but both marketplaces synchronised.
    // `saleDelayMs` holds back the sales reply alone, to make the loading state observable.
    struct Seller {
        QJsonObject sales;
        QJsonArray catalogue;
        QJsonObject orders;
        bool naver = true;
        bool zigzag = true;
        int saleDelayMs = 0;
    };

    // With `awaitSales` false the sales are not loaded beforehand and the view is not settled,
    // which leaves the first load to be watched or replaced by the caller. The other data is
    // loaded in either case.
    void open(const Seller& s, int width = 1280, bool awaitSales = true) {
        backend->on("GET", "/service/sale", Response::json(200, s.sales, s.saleDelayMs));
        backend->on("GET", "/service/product", Response::json(200, s.catalogue));
        backend->on("GET", "/service/order",
                    Response::json(200, QJsonObject{{"result", true}, {"data", s.orders}}));
        backend->on("GET", "/service/stock",
                    Response::json(200, QJsonObject{{"result", true}, {"data", QJsonObject{}}}));
        backend->on("GET", "/api/status", Response::json(200, statuses(s.naver, s.zigzag)));
        sf = new SFLogic(this);
        products = new ProductLogic(this);
        orders = new OrderLogic(this);
        setting = new SettingLogic(this);
        home = new HomeLogic(this);
        // Connections, products and orders are complete before the view is built, so its toggles
        // and first computations start from known data.
        awaitTask(setting->_checkAllConnections());
        awaitTask(products->loadData());
        awaitTask(orders->loadDatas());
        if (awaitSales)
            awaitTask(sf->saleLogic()->getData());
        view = new SaleView(sf->saleLogic(), products, orders, setting, home);
        // The clock goes in before show(): the periods count back from it, and a first frame
        // computed at the real time would place the 2024 rows outside them.
        view->setClock([] { return kNow; });
        view->resize(width, 1000);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        if (awaitSales)
            settle();
    }

    // Lets the deferred runs of the first frame finish.
    void settle() {
        // Waits for the sales load as well as both kinds of run, since arriving sales start
        // another statistics run. The extra event pass afterwards lets layouts and repaints queued
        // by the last result take effect.
        QTRY_VERIFY(!sf->saleLogic()->isLoading() && !view->statsBusy() && !view->forecastBusy());
        QApplication::processEvents();
    }

    // 23 products: product i sold i units (10,000 won each) and ordered i units, cost 5,000 won.
    Seller twentyThree() {
        // The count of 23 gives uneven last pages: five option pages of 5 with 3 left over, and
        // three margin pages of 10 with 3 left over. The first four names contain "Blue Shirt",
        // which gives the searches four matches, or one for "Blue Shirt 2".
        Seller s;
        QJsonArray naver, lines;
        for (int i = 1; i <= 23; ++i) {
            s.catalogue.append(productJson(
                i, i <= 4 ? QStringLiteral("Blue Shirt %1").arg(i) : QStringLiteral("상품 %1").arg(i), 5000));
            naver.append(sale(1, i, QJsonObject{{"PURCHASE_DECIDED", status(10000.0 * i, i)}}));
            lines.append(orderJson(kDay, i, i));
        }
        s.sales = QJsonObject{{"naver", naver}};
        s.orders = QJsonObject{{"naver", lines}};
        return s;
    }

private slots:
    // Qt Test calls this after every test function and every data row, also after a failed one.
    // The view goes first because it uses the logic objects, and the backend last because they
    // talk to it. Resetting the pointers to null keeps the next call harmless for a test that
    // never ran open().
    void cleanup() {
        delete view;
        view = nullptr;
        delete sf;
        delete products;
        delete orders;
        delete setting;
        delete home;
        sf = nullptr;
        products = nullptr;
        orders = nullptr;
        setting = nullptr;
        home = nullptr;
        delete backend;
        backend = nullptr;
    }

    // Pins what the screen shows when every divisor and every maximum is zero.
    void emptyData() {
        open(Seller{});
        QVERIFY(!view->showsProgress());
        QVERIFY(!view->forecastSection()->isVisible());
        QCOMPARE(view->graphTitle(), QStringLiteral("매출 그래프 (30일)"));
        QBarSet* confirmed = view->chart()->confirmedSet();
        QCOMPARE(confirmed->count(), 30);
        // A day without sales still adds up to 0.01 over the three stacked sets, not to 0. The sum
        // is compared, so the test does not fix which set carries it.
        for (int i = 0; i < 30; ++i) {
            const qreal total =
                confirmed->at(i) + view->chart()->pendingSet()->at(i) + view->chart()->cancelledSet()->at(i);
            QCOMPARE(total, 0.01);
        }
        // With nothing sold the axis falls back to a top of 100,000 won, divided into quarters.
        QCOMPARE(labels(view->chart()->axisY()),
                 (QStringList{"2.5만@25000", "5만@50000", "7.5만@75000", "10만@100000"}));
        QCOMPARE(view->chart()->axisY()->max(), 100000.0);
        // Nothing against nothing counts as 0.0% and as a rise, and the trend headline below
        // likewise words a zero slope as "상승".
        for (GrowthCard* card : {view->monthCard(), view->weekCard()}) {
            QCOMPARE(card->badge()->text(), QStringLiteral("0.0%"));
            QVERIFY(card->badge()->isRise());
            QCOMPARE(card->valueText(), QStringLiteral("0원"));
        }
        QCOMPARE(view->summaryTexts().first(), QStringLiteral("총매출 (취소율: 0.0%)"));
        QCOMPARE(view->marginEmptyText(), QStringLiteral("해당 기간에 판매된 데이터가 없습니다."));
        QCOMPARE(view->optionEmptyText(), QStringLiteral("해당 기간에 데이터가 없습니다."));
        QVERIFY(!view->marginPager()->isVisible());
        QVERIFY(!view->optionPager()->isVisible());
        QCOMPARE(view->trendCard()->headlineText(), QStringLiteral("일평균 0원 상승"));
    }

    // Bar indices that get a date label: every day for a week, every 5th for 30 days, every 15th
    // for 90. Counting starts at the oldest bar, so in the longer periods today's bar has no
    // label.
    void bottomLabels_data() {
        QTest::addColumn<int>("days");
        QTest::addColumn<QList<int>>("indices");
        QTest::addRow("week") << 7 << QList<int>{0, 1, 2, 3, 4, 5, 6};
        QTest::addRow("month") << 30 << QList<int>{0, 5, 10, 15, 20, 25};
        QTest::addRow("three months") << 90 << QList<int>{0, 15, 30, 45, 60, 75};
    }

    void bottomLabels() {
        QFETCH(int, days);
        QFETCH(QList<int>, indices);
        open(Seller{});
        view->periodButton(days)->click();
        QCOMPARE(view->period(), days);
        QVERIFY(view->periodButton(days)->isSelected());
        QCOMPARE(view->graphTitle(), QStringLiteral("매출 그래프 (%1일)").arg(days));
        // Index 0 is the oldest day and days - 1 is today. For 30 days, index 25 lies 29 - 25 = 4
        // days back, giving "05/16@25".
        QStringList expected;
        for (int i : indices)
            expected << QStringLiteral("%1@%2")
                            .arg(kNow.addMSecs(-(days - 1 - i) * kDay).date().toString("MM/dd"))
                            .arg(i);
        QCOMPARE(labels(view->chart()->axisX()), expected);
        QCOMPARE(view->chart()->confirmedSet()->count(), days);
    }

    // One day with all three kinds of money: 600,000 confirmed, 300,000 pending and 100,000
    // cancelled, together 1,000,000 won. The axis top is 1,100,000, a tenth above the tallest bar,
    // and the labels sit at its quarters, 275,000 apart.
    void scaleOfAMillion() {
        Seller s;
        s.sales = QJsonObject{{"ably", QJsonArray{sale(2, 1,
                                                       QJsonObject{{"PURCHASE_DECIDED", status(600000)},
                                                                   {"PAYED", status(300000)},
                                                                   {"CANCELED", status(100000)}})}}};
        open(s);
        QCOMPARE(labels(view->chart()->axisY()),
                 (QStringList{"27.5만@275000", "55만@550000", "82.5만@825000", "110만@1100000"}));
        QCOMPARE(view->chart()->axisY()->max(), 1100000.0);
        // The bar of two days ago, stacked, and its tooltip.
        QCOMPARE(view->chart()->confirmedSet()->at(27), 600000.0);
        // Index 27 because today is bar 29 of 30 and the sale is two days old.
        QCOMPARE(view->chart()->pendingSet()->at(27), 300000.0);
        QCOMPARE(view->chart()->cancelledSet()->at(27), 100000.0);
        view->chart()->showTooltip(27, QPoint(100, 100));
        QCOMPARE(
            view->chart()->tooltipLines(),
            (QStringList{kNow.addMSecs(-2 * kDay).date().toString("yy/MM/dd"), "총액: 1,000,000원",
                         "취소: 100,000원", "예정: 300,000원", "확정: 600,000원", "예정+확정: 900,000원"}));
        // A negative index means no bar is under the pointer and clears the tooltip.
        view->chart()->showTooltip(-1, {});
        QVERIFY(view->chart()->tooltipLines().isEmpty());
        // The cancellation rate is taken from the gross total, 100,000 / 1,000,000 = 10.0%, while
        // the 900,000 figures leave the cancelled amount out.
        QCOMPARE(view->summaryTexts(), (QStringList{"총매출 (취소율: 10.0%)", "900,000원", "900,000원",
                                                    "100,000원", "1,000,000원"}));
        // Bar width follows the period: 12 px at 30 days.
        const qreal slot = view->chart()->chart()->plotArea().width() / 30;
        // barWidth() is measured in bar slots, not pixels, so it is multiplied by the width of one
        // slot of the plot area. Half a pixel of tolerance absorbs rounding.
        QVERIFY(qAbs(view->chart()->series()->barWidth() * slot - 12) < 0.5);
    }

    // The previous period is zero, so a ratio cannot be formed; any gain from zero is shown as
    // 100.0%. The single sale is from today and so falls in the 30-day and the 7-day window alike.
    void growthFromNothing() {
        Seller s;
        s.sales = QJsonObject{{"ably", QJsonArray{sale(0, 1, QJsonObject{{"PAYED", status(50000)}})}}};
        open(s);
        QCOMPARE(view->monthCard()->badge()->text(), QStringLiteral("100.0%"));
        QVERIFY(view->monthCard()->badge()->isRise());
        QCOMPARE(view->monthCard()->valueText(), QStringLiteral("50,000원"));
        QCOMPARE(view->monthCard()->previousTitle(), QStringLiteral("이전 30일 매출"));
        QCOMPARE(view->weekCard()->previousTitle(), QStringLiteral("이전 7일 매출"));
        QCOMPARE(view->monthCard()->changeText(), QStringLiteral("+50,000원"));
    }

    // The loop runs from the oldest day (i = 0, 89 days ago, 200,000 won) to today (i = 89, about
    // 90,112 won), so the nets stay positive throughout.
    void fallingTrend() {
        // Ninety day nets falling by 1,234.7 won a day.
        QJsonArray days;
        for (int i = 0; i < 90; ++i)
            days.append(sale(89 - i, 1, QJsonObject{{"PURCHASE_DECIDED", status(200000 - 1234.7 * i)}}));
        Seller s;
        s.sales = QJsonObject{{"ably", days}};
        open(s);
        // The daily slope of 1,234.7 is cut to 1,234, not rounded up.
        QCOMPARE(view->trendCard()->headlineText(), QStringLiteral("일평균 1,234원 하락"));
        // Thirty days of the uncut slope: 1,234.7 * 30 = 37,041. Multiplying the already cut 1,234
        // would give 37,020, so this line guards the order of the two steps.
        QCOMPARE(view->trendCard()->changeText(), QStringLiteral("-37,041원"));
        QVERIFY(!view->trendCard()->badge()->isRise());
        QCOMPARE(view->trendCard()->changeColour(), QColor(0x19, 0x76, 0xD2));
        QVERIFY(view->weekCard()->badge()->text().endsWith('%'));
        // Each day of the last week is 7 * 1,234.7 = 8,642.9 won below the same weekday before it,
        // so the weekly card has to fall too.
        QVERIFY(!view->weekCard()->badge()->isRise());
        QCOMPARE(view->weekCard()->changeColour(), QColor(0x19, 0x76, 0xD2));
    }

    // Follows a marketplace from not synchronised, through synchronised but off, to switched on.
    // The three amounts of 1,000, 5,000 and 200 won differ so that the total tells which of them
    // were counted.
    void unsynchronisedMarketplace() {
        Seller s;
        s.naver = true;
        s.zigzag = false;
        s.sales = QJsonObject{{"naver", QJsonArray{sale(0, 1, QJsonObject{{"PAYED", status(1000)}})}},
                              {"zigzag", QJsonArray{sale(0, 1, QJsonObject{{"PAYED", status(5000)}})}},
                              {"ably", QJsonArray{sale(0, 1, QJsonObject{{"PAYED", status(200)}})}}};
        s.catalogue = QJsonArray{productJson(1, "셔츠")};
        s.orders = QJsonObject{{"zigzag", QJsonArray{orderJson(0, 1, 9)}}};
        open(s);
        QVERIFY(view->toggle("naver")->isVisible());
        QVERIFY(view->toggle("ably")->isVisible());
        QVERIFY(!view->toggle("zigzag")->isVisible());
        QVERIFY(!view->toggle("cafe24")->isVisible());
        QVERIFY(!view->filterOn("zigzag"));
        // 1,000 from Naver plus 200 from Ably; the 5,000 of Zigzag stay out.
        QCOMPARE(view->summaryTexts().at(1), QStringLiteral("1,200원"));
        // Its orders still feed the recommendation, never the statistics.
        QCOMPARE(view->recommendations().size(), 1);
        QCOMPARE(view->stats().size(), 1); // the Naver/Ably daily sales only
        // The product has a statistics entry through its sales, but its only order came through
        // Zigzag, so there is no option to list.
        QCOMPARE(view->stats().first().options.size(), 0);

        // Synchronised later: the button appears, off.
        backend->on("GET", "/api/status", Response::json(200, statuses(true, true)));
        // Re-reading the connections is enough to update the open view; it is not rebuilt.
        awaitTask(setting->_checkAllConnections());
        QVERIFY(view->toggle("zigzag")->isVisible());
        QVERIFY(!static_cast<finance_view::PillButton*>(view->toggle("zigzag"))->isSelected());
        QVERIFY(!view->filterOn("zigzag"));
        // Flipping it on brings its sales in and resets the table pages.
        view->setMarginPage(3);
        // A real click on the button, unlike the direct _togglePlatform() calls further down, so
        // the wiring of the button is covered as well.
        QTest::mouseClick(view->toggle("zigzag"), Qt::LeftButton);
        QVERIFY(view->filterOn("zigzag"));
        QCOMPARE(view->marginPage(), 1);
        // Read before settle(): the summary follows the filter at once, whereas the option list
        // below needs the deferred run.
        QCOMPARE(view->summaryTexts().at(1), QStringLiteral("6,200원"));
        settle();
        QCOMPARE(view->stats().first().options.size(), 1);
        // Every marketplace off: no statistics, the recommendation stays.
        for (const char* key : {"naver", "zigzag", "ably"})
            view->_togglePlatform(key);
        settle();
        QVERIFY(view->stats().isEmpty());
        QCOMPARE(view->recommendations().size(), 1);
        QCOMPARE(view->summaryTexts().at(1), QStringLiteral("0원"));
    }

    // The progress display belongs to a load with no sales held yet; later loads leave the old
    // figures standing. The 300 ms delay keeps the first request open long enough to be observed.
    void firstLoadProgress() {
        Seller s;
        s.sales = QJsonObject{{"ably", QJsonArray{sale(0, 1, QJsonObject{{"PAYED", status(1000)}})}}};
        s.saleDelayMs = 300;
        open(s, 1280, false);
        QTRY_VERIFY(sf->saleLogic()->isLoading());
        QVERIFY(view->showsProgress());
        QTRY_VERIFY(!sf->saleLogic()->isLoading());
        QVERIFY(!view->showsProgress());
        QCOMPARE(view->summaryTexts().at(1), QStringLiteral("1,000원"));
        // A reload with data held keeps the screen.
        auto reload = sf->saleLogic()->getDataReload();
        // The request is already under way when the call returns, before the task is awaited, so
        // the loading state can be checked here without running the event loop.
        QVERIFY(sf->saleLogic()->isLoading());
        QVERIFY(!view->showsProgress());
        awaitTask(std::move(reload));
        QVERIFY(!view->showsProgress());
    }

    // A failed read empties the sales; the tab says so instead of showing zeros, and "다시 시도" reads again.
    void failedReadShowsFailureAndRetries_data() {
        QTest::addColumn<bool>("held");
        QTest::newRow("first load") << false;
        QTest::newRow("reload of held sales") << true;
    }

    // Both rows must end in the same failure display: with `held` true the 1,000 won already on
    // screen have to disappear as well.
    void failedReadShowsFailureAndRetries() {
        QFETCH(bool, held);
        Seller s;
        s.sales =
            QJsonObject{{"naver", QJsonArray{sale(1, 1, QJsonObject{{"PURCHASE_DECIDED", status(1000)}})}}};
        open(s, 1280, held);
        if (held)
            QCOMPARE(view->summaryTexts().at(1), QStringLiteral("1,000원"));
        // Replaces the reply registered by open(), so the next read fails.
        backend->on("GET", "/service/sale", Response::json(500, QJsonObject{}));
        awaitTask(held ? sf->saleLogic()->getDataReload() : sf->saleLogic()->getData());
        settle();
        QVERIFY(sf->saleLogic()->isEmpty());
        auto* failure = view->findChild<QWidget*>(QStringLiteral("loadFailure"));
        QVERIFY(failure && failure->isVisible());
        QCOMPARE(failure->findChild<QLabel*>(QStringLiteral("loadFailureText"))->text(),
                 QStringLiteral("데이터를 불러오지 못했습니다."));
        QCOMPARE(test_app::visibleZeroFigures(view), QStringList());
        QVERIFY(!view->showsProgress());

        backend->on("GET", "/service/sale", Response::json(200, s.sales));
        // Counted after the failed reads, so the difference below belongs to the retry click
        // alone.
        const auto before = backend->requestsTo("/service/sale").size();
        auto* retry = failure->findChild<QPushButton*>(QStringLiteral("retryLoad"));
        QCOMPARE(retry->text(), QStringLiteral("다시 시도"));
        QTest::mouseClick(retry, Qt::LeftButton);
        // Both conditions are needed: directly after the click the load may not have begun, and
        // "not loading" alone would pass while the sales are still empty.
        QTRY_VERIFY(!sf->saleLogic()->isLoading() && !sf->saleLogic()->isEmpty());
        QCOMPARE(backend->requestsTo("/service/sale").size(), before + 1);
        QVERIFY(!failure->isVisible());
        QCOMPARE(view->summaryTexts().at(1), QStringLiteral("1,000원"));
    }

    // The wide layout begins at exactly 1000 px, hence the pair 1000 and 999. The last row shows
    // that the width of the view decides, not that of the window: 1,100 - 240 leaves 860.
    void layoutModes_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::addRow("wide") << 1280 << true;
        QTest::addRow("just wide") << 1000 << true;
        QTest::addRow("narrow") << 999 << false;
        QTest::addRow("1,100 px window beside the sidebar") << 1100 - 240 << false;
    }

    void layoutModes() {
        QFETCH(int, width);
        QFETCH(bool, wide);
        open(Seller{}, width);
        QCOMPARE(view->isWide(), wide);
        auto* metrics = view->findChild<QWidget*>("metricsRow");
        auto* layout = qobject_cast<QBoxLayout*>(metrics->layout());
        // Both modes use the same row widget; only the direction of its box layout and the heights
        // change.
        QCOMPARE(layout->direction(), wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        QCOMPARE(view->chart()->parentWidget()->height(), wide ? 480 : 380);
        if (wide)
            QCOMPARE(view->monthCard()->height(), view->trendCard()->height());
    }

    // Product 1 has 5 units ordered right now. Product 2 has 5 units on each of seven days, always
    // at 14:00, which makes 35 units and puts it first with the rising badge.
    void forecastStrip() {
        Seller s;
        s.catalogue = QJsonArray{productJson(1, "셔츠"), productJson(2, "바지")};
        QJsonArray lines{orderJson(0, 1, 5)};
        for (int d = 0; d < 7; ++d)
            lines.append(orderJson(d * kDay + 3600000, 2, 5));
        s.orders = QJsonObject{{"naver", lines}};
        open(s);
        QVERIFY(view->forecastSection()->isVisible());
        auto* strip = view->forecastStrip();
        QCOMPARE(strip->model()->rowCount(), 2);
        const auto& cards = view->recommendations();
        QCOMPARE(cards[0].name, QStringLiteral("바지"));
        QCOMPARE(cards[0].trendBadge, QStringLiteral("상승세 📈"));
        QCOMPARE(sale_view::forecastQuantityText(cards[0]), QStringLiteral("예상 26개"));
        QCOMPARE(cards[1].name, QStringLiteral("셔츠"));
        QCOMPARE(cards[1].trendBadge, QStringLiteral("꾸준함 ⭐"));
        QCOMPARE(sale_view::forecastQuantityText(cards[1]), QStringLiteral("예상 4개"));
        QCOMPARE(strip->model()->index(0, 0).data().toString(), QStringLiteral("바지"));
        // If the cards were stacked, the second one would start at the left edge; a left side of
        // 280 or more shows that they run in one row.
        QVERIFY(strip->visualRect(strip->model()->index(1, 0)).left() >= 280); // cards of 280 side by side
        QCOMPARE(strip->height(), 110);
        QCOMPARE(strip->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    // Counts how many runs each kind of signal asks for. The counters rise as soon as a signal is
    // handled, so they are compared before the event loop gets a chance to finish the work.
    void runsWhileBusy() {
        Seller s;
        s.catalogue = QJsonArray{productJson(1, "셔츠")};
        s.orders = QJsonObject{{"naver", QJsonArray{orderJson(0, 1, 5)}}};
        open(s);
        const int forecasts = view->forecastRuns();
        const int stats = view->statsRuns();
        // A product change and an order change before the deferred runs get their turn.
        emit products->changed();
        emit orders->changed();
        QVERIFY(view->forecastBusy());
        QVERIFY(view->statsBusy());
        QVERIFY(view->showsStatsProgress());
        // The two signals together ask for one more forecast but two more statistics runs.
        QCOMPARE(view->forecastRuns(), forecasts + 1);
        QCOMPARE(view->statsRuns(), stats + 2);
        settle();
        QCOMPARE(view->recommendations().size(), 1);
        QVERIFY(!view->showsStatsProgress());
        // Sales and period changes recompute the statistics only.
        view->_onDurationChanged(7);
        emit sf->saleLogic()->changed();
        QCOMPARE(view->forecastRuns(), forecasts + 1);
        // The period change and the sales signal add one statistics run each, 2 + 2 = 4, and the
        // forecast count stays where it was.
        QCOMPARE(view->statsRuns(), stats + 4);
        settle();
    }

    void paging() {
        open(twentyThree());
        QCOMPARE(view->stats().size(), 23);
        QCOMPARE(view->optionPager()->text(), QStringLiteral("1 / 5"));
        QCOMPARE(view->marginPager()->text(), QStringLiteral("1 / 3"));
        QVERIFY(!view->optionPager()->previous()->isEnabled());
        QCOMPARE(view->optionRows().size(), 5);
        // Most ordered first, so product 23 leads. The three numbers are cancelled, kept and total
        // units; each block starts with the product line, followed by one line per option.
        QCOMPARE(view->optionRows().first().first(), QStringLiteral("1등 상품 23 0개 23개 23개"));
        QCOMPARE(view->optionRows().first().at(1), QStringLiteral("  ㄴ FREE 0개 23개 23개"));
        for (int page = 2; page <= 5; ++page) {
            QTest::mouseClick(view->optionPager()->next(), Qt::LeftButton);
            QCOMPARE(view->optionPage(), page);
        }
        QCOMPARE(view->optionPager()->text(), QStringLiteral("5 / 5"));
        QVERIFY(!view->optionPager()->next()->isEnabled());
        // Four full pages of 5 take ranks 1 to 20, which leaves 21 to 23.
        QCOMPARE(view->optionRows().size(), 3);
        QCOMPARE(view->optionRows().last().first().left(4), QStringLiteral("23등 "));
        QApplication::processEvents(); // the pager's layout, as the next frame would have it
        QTest::mouseClick(view->marginPager()->next(), Qt::LeftButton);
        QTest::mouseClick(view->marginPager()->next(), Qt::LeftButton);
        QCOMPARE(view->marginPager()->text(), QStringLiteral("3 / 3"));
        QCOMPARE(view->marginRows().size(), 3);
        QCOMPARE(view->marginRows().first().first(), QStringLiteral("21등"));

        // A search (in capitals) with four matches goes back to page 1 in both tables.
        QTest::keyClicks(view->searchField(), "BLUE");
        QCOMPARE(view->optionPage(), 1);
        QCOMPARE(view->marginPage(), 1);
        QCOMPARE(view->optionPager()->text(), QStringLiteral("1 / 1"));
        QCOMPARE(view->marginRows().size(), 4);
        view->searchField()->clear();
        QCOMPARE(view->optionPager()->text(), QStringLiteral("1 / 5"));

        // A recomputation that shrinks the list clamps the stored page without a click.
        view->setOptionPage(5);
        backend->on("GET", "/service/product/reload",
                    Response::json(200, QJsonArray{productJson(1, "상품 1", 5000)}));
        awaitTask(products->loadDataReload());
        settle();
        QCOMPARE(view->optionPage(), 1);
        QCOMPARE(view->optionPager()->text(), QStringLiteral("1 / 1"));
    }

    // Typing a search that shortens the tables must not scroll the page out from under the box.
    void searchBoxStaysWhileTyping() {
        open(twentyThree());
        auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("saleScroll"));
        QVERIFY(scroll);
        // Pictures and deferred layouts of the first frames settle before the page is put at its end.
        QTest::qWait(200);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
        view->searchField()->setFocus();
        QTest::qWait(50);
        // Height of the search box relative to the visible part of the scroll area, so it changes
        // when either the content or the scroll position moves. The reference value is taken after
        // focusing, since gaining focus may itself scroll.
        const auto where = [&] { return view->searchField()->mapTo(scroll->viewport(), QPoint(0, 0)).y(); };
        const int before = where();
        for (const QChar c : QStringLiteral("Blue Shirt 2")) {
            QTest::keyClick(view->searchField(), c.toLatin1());
            // The position is checked after every key, with layouts given a turn first; a jump
            // that a later key undoes would still be caught.
            QApplication::processEvents();
            QCOMPARE(where(), before);
        }
        QCOMPARE(view->marginRows().size(), 1);
    }

    // Pages 4 and 2 exist with 23 products, and all 23 remain in the 90-day period, so a return to
    // page 1 comes from the reset and not from clamping.
    void durationResetsPages() {
        open(twentyThree());
        view->setOptionPage(4);
        view->setMarginPage(2);
        QTest::mouseClick(view->periodButton(90), Qt::LeftButton);
        QCOMPARE(view->optionPage(), 1);
        QCOMPARE(view->marginPage(), 1);
        QCOMPARE(view->period(), 90);
    }

    // Covers a product without cost, one sold below cost and one with orders but no sales.
    void marginRowsShowTheirSigns() {
        Seller s;
        s.catalogue = QJsonArray{productJson(1, "무원가", 0), productJson(2, "역마진", 15000),
                                 productJson(3, "주문만", 1000)};
        s.sales = QJsonObject{
            {"naver", QJsonArray{sale(1, 1, QJsonObject{{"PAYED", status(12000)}}),
                                 sale(1, 2, QJsonObject{{"PURCHASE_DECIDED", status(24000, 2)}})}}};
        s.orders = QJsonObject{
            {"naver", QJsonArray{orderJson(kDay, 3, 2), orderJson(kDay, 3, 1, "RED", "CANCELED")}}};
        open(s);
        const auto rows = view->marginRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0], (QStringList{"1등", "무원가", "0원", "12,000원", "+12,000원", "+100.0%"}));
        // Average price 24,000 / 2 = 12,000, less the cost of 15,000, is -3,000, and -3,000 /
        // 12,000 is -25.0%. It ranks second despite having twice the revenue of the first row.
        QCOMPARE(rows[1], (QStringList{"2등", "역마진", "15,000원", "12,000원", "-3,000원", "-25.0%"}));
        // Red marks a gain and blue a loss, the same blue as on the falling growth cards.
        QCOMPARE(view->marginRowWidgets()[0]->marginColour(), QColor(0xE5, 0x39, 0x35));
        QCOMPARE(view->marginRowWidgets()[1]->marginColour(), QColor(0x19, 0x76, 0xD2));
        // The product with orders only is in the option table, not the margin table.
        const auto options = view->optionRows();
        // The two products with sales only are listed here too, after the one with orders. Its
        // first line sums its options: FREE 0 + 2 and RED 1 + 0 give 1 cancelled, 2 kept, 3 in
        // total.
        QCOMPARE(options.size(), 3);
        QCOMPARE(options[0].first(), QStringLiteral("1등 주문만 1개 2개 3개"));
        QCOMPARE(options[0].mid(1), (QStringList{"  ㄴ FREE 0개 2개 2개", "  ㄴ RED 1개 0개 1개"}));
    }

    void nameClickOpensProducts_data() {
        QTest::addColumn<bool>("marginTable");
        QTest::addRow("margin table") << true;
        QTest::addRow("option table") << false;
    }

    // The view is opened at 1000 px, the narrowest wide layout, so the long name is cut short. The
    // click must still search for the full name, not the shortened text, and switch the home
    // screen to page 1.
    void nameClickOpensProducts() {
        QFETCH(bool, marginTable);
        Seller s;
        const QString longName =
            QStringLiteral("아주 긴 이름의 오버핏 스트라이프 셔츠 화이트 블루 그린 레드 블랙 네이비");
        s.catalogue = QJsonArray{productJson(1, longName, 1000)};
        s.sales = QJsonObject{{"naver", QJsonArray{sale(1, 1, QJsonObject{{"PAYED", status(12000)}})}}};
        open(s, 1000);
        NameCell* name = marginTable ? view->marginRowWidgets().first()->name()
                                     : view->optionBlockWidgets().first()->name();
        QVERIFY(name->isVisible());
        QVERIFY(name->tooltip()->hasTooltip()); // the long name does not fit
        // Clicks near the left edge, where the text begins, at half the height of the label.
        QTest::mouseClick(name->label(), Qt::LeftButton, {}, QPoint(5, name->label()->height() / 2));
        QCOMPARE(products->searchQuery(), longName);
        QCOMPARE(home->currentPageIndex(), 1);
    }

    // Builds the page that holds both views itself instead of using open(). The page is declared
    // after the logic objects it points to, so it is destroyed before them, and cleanup() finds
    // only null pointers for the rest.
    void pageTabsHoldBothViews() {
        backend->on("GET", "/api/status", Response::json(200, statuses(true, true)));
        backend->on("GET", "/service/sale", Response::json(200, QJsonObject{}));
        SFLogic logic;
        SettingLogic settings;
        SFPage page(&logic, &settings);
        QVERIFY(page.saleView());
        QCOMPARE(page.stack()->widget(0), page.saleView());
        QCOMPARE(page.stack()->widget(1), page.financeView());
        page.saleView()->_onDurationChanged(7);
        logic.changeTab(1);
        logic.changeTab(0);
        QCOMPARE(page.stack()->currentWidget(), page.saleView());
        QCOMPARE(page.saleView()->period(), 7);                       // kept across tab switches
        QTRY_COMPARE(backend->requestsTo("/service/sale").size(), 1); // the first frame asks once
    }
};

// The class uses Q_OBJECT inside a source file, so its generated moc code has to be included at
// the end, where the full class definition is known.
ZORV_SEOUL_TEST_MAIN(TstSaleView)

#include "tst_sale_view.moc"
