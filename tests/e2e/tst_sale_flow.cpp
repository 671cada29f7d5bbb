/*
 * Checks the sales tab by computing its figures a second time from the service's raw JSON and
 * comparing them with the texts, bars and tables on screen. raw fetches an answer, sum reduces it
 * to totals for a set of marketplaces and days, and won formats a total as the view does. The test
 * runs through one long sequence on a seeded seller: default period, forecasts, option table, 90
 * days, search, then a second marketplace. Filter, period and search text carry over from step to
 * step, and settled has to hold before figures are read after a change.
 */
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/global_loading.h"
#include "core/global/navigator.h"
#include "core/model/product_model.h"
#include "e2e_session.h"
#include "features/home/home_logic.h"
#include "features/home/home_page.h"
#include "features/home/page_registry.h"
#include "features/order/order_logic.h"
#include "features/product/product_logic.h"
#include "features/sale_and_finance/finance_view_parts.h"
#include "features/sale_and_finance/sale_figures.h"
#include "features/sale_and_finance/sale_logic.h"
#include "features/sale_and_finance/sale_view.h"
#include "features/sale_and_finance/sale_view_parts.h"
#include "features/sale_and_finance/sf_logic.h"
#include "features/sale_and_finance/sf_page.h"
#include "features/setting/setting_logic.h"
#include "my_app.h"
#include "server_process.h"
#include "test_app.h"

#include <QBarSet>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QStackedWidget>
#include <QtTest>

#include <cmath>

using namespace sale_figures;

// The real service with a seeded seller: the sales tab shows what the raw answers give when summed here by
// hand, marketplace by marketplace, and a refresh-all after a synchronisation brings the new marketplace in.
class TstSaleFlow : public QObject {
    Q_OBJECT

    ServerProcess server;

    // Cuts the fraction off toward zero before grouping thousands: 12345.9 gives "12,345원", and
    // -0.5 gives "0원".
    static QString won(double amount) {
        return QLocale(QLocale::English).toString(qint64(std::trunc(amount))) + QStringLiteral("원");
    }

    // Reads through the signed-in client but skips its models. The result is an empty object if
    // the body is not JSON or has an array at its top level; the catalogue step below depends on
    // that.
    static QJsonObject raw(const QString& path) {
        const RawResponse answer = awaitTask(AuthService::instance().client().getBytes(path));
        return QJsonDocument::fromJson(answer.bytes).object();
    }

    // total includes the cancelled amounts, so net is what remains after taking them off again.
    struct Sums {
        double total = 0;
        double cancelled = 0;
        double net() const { return total - cancelled; }
    };

    // Over the marketplaces switched on, the days now, now − 1 day, … (n days), from the raw answer.
    static Sums sum(const QJsonObject& sales, const PlatformFilter& filter, const QDateTime& end, int n) {
        // Days are compared as yyyy-MM-dd text, the form in which the records' dates are matched,
        // so the time of day plays no part.
        QSet<QString> days;
        // Goes back in steps of 24 hours, end's own day included: n = 3 from 10 March gives the
        // 10th, 9th and 8th. The qint64 comes first in the product because 30 days are
        // 2,592,000,000 ms, more than a 32-bit int holds.
        for (int i = 0; i < n; ++i)
            days << end.addMSecs(-qint64(i) * 24 * 3600 * 1000).date().toString("yyyy-MM-dd");
        Sums s;
        for (auto market = sales.begin(); market != sales.end(); ++market) {
            // A marketplace the filter does not mention counts as switched off.
            if (!filter.value(market.key(), false))
                continue;
            for (const QJsonValue& v : market.value().toArray()) {
                const QJsonObject record = v.toObject();
                if (!days.contains(record.value("date").toString()))
                    continue;
                const QJsonObject statuses = record.value("statuses").toObject();
                for (auto st = statuses.begin(); st != statuses.end(); ++st) {
                    const double amount = st.value().toObject().value("amount").toDouble();
                    s.total += amount;
                    // Cancelled amounts are added to both sums. With 100 under another status and
                    // 30 under CANCELED, total is 130, cancelled 30 and net 100.
                    if (st.key() == "CANCELED" || st.key() == "RETURNED" ||
                        st.key() == "CANCELED_BY_NOPAYMENT")
                        s.cancelled += amount;
                }
            }
        }
        return s;
    }

private slots:
    void initTestCase() {
        const QString failure = e2e_session::startSeeded(server, "sal01", 5);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void salesTabMatchesTheAnswers() {
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        auto* home = new HomePage();
        root->navigator()->replaceAll(home);
        QTRY_VERIFY_WITH_TIMEOUT(home->isInitialized(), 30000);
        // The tab is chosen before the page is opened; the stack check below confirms that the
        // page shows the sale view.
        home->sfLogic()->changeTab(0);
        home->homeLogic()->changePage(pageIndex(PageId::saleFinance));
        auto* page = qobject_cast<SFPage*>(home->pages()->currentWidget());
        QVERIFY(page);
        QCOMPARE(page->stack()->currentWidget(), page->saleView());
        SaleView* view = page->saleView();
        SaleLogic* sales = home->sfLogic()->saleLogic();
        // The list, the statistics and the forecast have separate busy flags, so one of them being
        // done does not mean the figures on screen belong together.
        auto settled = [&] { return !sales->isLoading() && !view->statsBusy() && !view->forecastBusy(); };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);

        // Every key the client reads is in the answer.
        const QJsonObject answer = raw("/service/sale");
        int records = 0;
        for (auto market = answer.begin(); market != answer.end(); ++market)
            for (const QJsonValue& v : market.value().toArray()) {
                ++records;
                for (const char* key : {"date", "product_id", "statuses", "totalAmount", "totalCnt"})
                    QVERIFY2(v.toObject().contains(QLatin1String(key)), key);
                for (const QJsonValue& st : v.toObject().value("statuses").toObject())
                    QVERIFY(st.toObject().contains("amount") && st.toObject().contains("count"));
            }
        // The loops above pass on an empty answer too, so this makes sure that there were records
        // to check.
        QVERIFY(records > 10);
        QCOMPARE(qsizetype(sales->data().size()), answer.size());

        // Nothing synchronised yet: Ably alone is on.
        QVERIFY(view->filterOn("ably"));
        QVERIFY(!view->filterOn("naver"));
        // The view's own clock reading is reused, so both sides count days from the same moment
        // even if midnight passes during the run.
        const QDateTime now = view->now();
        // Filter and period are read from the view on each call, which lets the same checks run
        // again after the period button is clicked. answer and now stay as captured.
        auto checkFigures = [&] {
            const Sums period = sum(answer, view->filter(), now, view->period());
            QCOMPARE(view->summaryTexts().at(1), won(period.net()));
            QCOMPARE(view->summaryTexts().at(3), won(period.cancelled));
            QCOMPARE(view->summaryTexts().at(4), won(period.total));
            // The month card is compared with a fixed 30 days, whatever period is selected.
            const Sums month = sum(answer, view->filter(), now, 30);
            // Shifting the end back by 30 days gives the window just before: the month covers 0 to
            // 29 days back, this one 30 to 59.
            const Sums before = sum(answer, view->filter(), now.addMSecs(-30LL * 24 * 3600 * 1000), 30);
            QCOMPARE(view->monthCard()->valueText(), won(month.net()));
            QCOMPARE(view->monthCard()->previousText(), won(before.net()));
            const Sums today = sum(answer, view->filter(), now, 1);
            // The last bar is today's. Its height is the sum of three stacked sets, which together
            // must give today's total, cancellations included.
            const int last = view->chart()->confirmedSet()->count() - 1;
            const double bar = view->chart()->confirmedSet()->at(last) +
                               view->chart()->pendingSet()->at(last) +
                               view->chart()->cancelledSet()->at(last);
            // A day without sales is expected as a bar of 0.01 and not 0. The tolerance of 0.5
            // absorbs rounding in the doubles but is less than one won.
            QVERIFY(std::abs(bar - (today.total == 0 ? 0.01 : today.total)) < 0.5);
        };
        checkFigures();
        // Guards against a comparison of zeros with zeros, which would pass without showing
        // anything.
        QVERIFY(sum(answer, view->filter(), now, 30).total > 0);

        // The recommendation from the raw catalogue and orders.
        const QJsonObject orderAnswer = raw("/service/order").value("data").toObject();
        QList<Product> catalogue;
        for (const QJsonValue& v : raw("/service/product").value("data").toArray())
            catalogue << Product::fromJson(v.toObject());
        // An answer that is a bare array has no "data" member and leaves the catalogue empty, so
        // the body is fetched again and parsed as an array.
        if (catalogue.isEmpty())
            for (const QJsonValue& v :
                 QJsonDocument::fromJson(
                     awaitTask(AuthService::instance().client().getBytes("/service/product")).bytes)
                     .array())
                catalogue << Product::fromJson(v.toObject());
        QCOMPARE(catalogue.size(), home->productLogic()->products().size());
        // Runs the forecast function on freshly parsed input, so this compares the data and state
        // behind the view, not the formula itself. The result is tested before it is dereferenced
        // below.
        const auto expected = predictions(catalogue, indexOrders(orderAnswer), orderAnswer.isEmpty(), now);
        QVERIFY(expected);
        QCOMPARE(view->recommendations().size(), expected->size());
        QCOMPARE(view->forecastStrip()->model()->rowCount(), int(expected->size()));
        // Compares position by position, so a different order fails as well as a different
        // quantity.
        for (int i = 0; i < view->recommendations().size(); ++i)
            QCOMPARE(sale_view::forecastQuantityText(view->recommendations().at(i)),
                     QStringLiteral("예상 %1개").arg(expected->at(i).quantity));
        QCOMPARE(view->forecastSection()->isVisible(), !expected->isEmpty());

        // The option table's units of its first product, summed from the raw orders since the period's start.
        QVERIFY(!view->stats().isEmpty());
        const ProductSaleStat first = view->stats().first();
        // Stays -1 if no catalogue name matches; the sum below then looks for product id -1.
        qint64 productId = -1;
        for (const Product& p : catalogue)
            if (p.name == first.productName)
                productId = p.id;
        // Starts at midnight of the day 30 days back, so the range touches one date more than sum
        // does with n = 30. From 31 March 15:00 it begins on 1 March at 00:00, while sum would
        // begin with 2 March.
        const qint64 start = now.addMSecs(-30LL * 24 * 3600 * 1000).date().startOfDay().toMSecsSinceEpoch();
        qint64 units = 0;
        for (auto market = orderAnswer.begin(); market != orderAnswer.end(); ++market) {
            if (!view->filterOn(market.key()))
                continue;
            for (const QJsonValue& o : market.value().toArray()) {
                const QDateTime at =
                    QDateTime::fromString(o.toObject().value("order_date").toString(), Qt::ISODate);
                if (at.toMSecsSinceEpoch() < start)
                    continue;
                // An order can list the product on several lines, one per option for instance, so
                // matching quantities are added up.
                for (const QJsonValue& l : o.toObject().value("products").toArray())
                    if (l.toObject().value("product_id").toInteger() == productId)
                        units += l.toObject().value("quantity").toInteger();
            }
        }
        QCOMPARE(first.totalCount(), units);
        QVERIFY(
            view->optionRows().first().first().endsWith(QLocale(QLocale::English).toString(units) + "개"));

        // Without the variable the path is empty and shot does nothing, so the pictures are
        // optional and do not affect the result.
        const QString dir = qEnvironmentVariable("ZORV_SHOTS_DIR");
        auto shot = [&](const char* name) {
            if (!dir.isEmpty()) {
                QDir().mkpath(dir);
                root->grab().save(dir + "/" + name);
            }
        };
        shot("sales_e2e_wide.png");

        // Three months: 90 bars, a tooltip on today's.
        view->periodButton(90)->click();
        // The click starts a new calculation, and the old figures must not be taken for the new
        // ones.
        QTRY_VERIFY(settled());
        QCOMPARE(view->chart()->confirmedSet()->count(), 90);
        checkFigures();
        // Bars are numbered from 0 with the oldest first, so 89 is the last of 90 and belongs to
        // today.
        view->chart()->showTooltip(89, QPoint(400, 200));
        QCOMPARE(view->chart()->tooltipLines().first(), now.date().toString("yy/MM/dd"));
        view->chart()->showTooltip(-1, {});

        // Searching narrows both tables; a name click opens the products page searched for it.
        const QString part = first.productName.left(3);
        // The query is typed in upper case and the rows are compared in lower case, so the search
        // has to ignore case.
        view->searchField()->setText(part.toUpper());
        for (const QStringList& row : view->marginRows())
            QVERIFY(row.at(1).toLower().contains(part.toLower()));
        // QTest delivers the click synchronously, so the page change and the search text can be
        // compared right after it without polling.
        QTest::mouseClick(view->optionBlockWidgets().first()->name()->label(), Qt::LeftButton, {},
                          QPoint(4, 6));
        QCOMPARE(home->homeLogic()->currentPageIndex(), pageIndex(PageId::product));
        QCOMPARE(home->productLogic()->searchQuery(), view->optionBlockWidgets().first()->name()->name());
        // Removes the search text so that the Naver part starts with unfiltered tables.
        view->searchField()->clear();
        home->homeLogic()->changePage(pageIndex(PageId::saleFinance));

        // Naver synchronised, then a refresh-all: its sales arrive; its button shows, off until flipped.
        SettingLogic* setting = home->settingLogic();
        // Registering comes first because the synchronisation uses the credentials stored by it.
        awaitTask(setting->registerNaver(page, "ncp_e2e_sale", "secret-1234"));
        awaitTask(setting->syncNaver(page));
        QTRY_VERIFY_WITH_TIMEOUT(setting->status(MarketType::naver).isSynced, 20000);
        // Lets work still shown by the overlay finish before the test starts its own reload.
        QTRY_VERIFY_WITH_TIMEOUT(!root->loading()->isLoading(), 30000);
        awaitTask(home->homeLogic()->reloadData());
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
        // Fetched again because answer dates from before the synchronisation and has no Naver
        // sales to compare.
        const QJsonObject refreshed = raw("/service/sale");
        QVERIFY(!refreshed.value("naver").toArray().isEmpty());
        QCOMPARE(qsizetype(sales->data().size()), refreshed.size());
        QVERIFY(view->toggle("naver")->isVisible());
        QVERIFY(!view->filterOn("naver"));
        view->_togglePlatform("naver");
        QTRY_VERIFY(settled());
        // The period is still the 90 days chosen earlier, and the filter now includes Naver. The
        // view's clock is read afresh, since the reload came after now was saved.
        QCOMPARE(view->summaryTexts().at(1), won(sum(refreshed, view->filter(), view->now(), 90).net()));
        shot("sales_e2e_naver.png");
        delete root;
    }
};

QTEST_MAIN(TstSaleFlow)
#include "tst_sale_flow.moc"
