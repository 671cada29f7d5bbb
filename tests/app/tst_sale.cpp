/*
 * Checks sales handling from the server's answer to the figures and labels shown. The loading
 * tests put canned answers on a fake backend, run SaleLogic or SFLogic through awaitTask, and
 * compare the loaded data, loading flags, request counts and error log. The figure tests build
 * sales and orders in code, index them, and pass the indexes to the calculations, with a platform
 * filter where one applies. They share the fixed moment kNow with the builders, so "days ago"
 * means the same on both sides. Results are often flattened into one string, which makes their
 * order part of the comparison.
 */
#include "await_task.h"
#include "backend_test.h"
#include "core/model/product_model.h"
#include "core/model/sale_model.h"
#include "domain_test.h"
#include "fake_backend.h"
#include "features/sale_and_finance/finance_logic.h"
#include "features/sale_and_finance/sale_figures.h"
#include "features/sale_and_finance/sale_logic.h"
#include "features/sale_and_finance/sf_logic.h"
#include "log_capture.h"
#include "seoul_test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>

using Response = FakeBackend::Response;
using namespace sale_figures;

namespace {
// "naver=2024-03-10|123|5000|PAYED:1000/2;zigzag=": each record's date, product, total and statuses.
QString describe(const SaleData& data) {
    QStringList markets;
    for (const auto& [key, items] : data) {
        QStringList records;
        for (const DailySaleItem& item : items) {
            QStringList statuses;
            // Statuses are written as code:amount/count in stored order, so a changed order fails
            // the test as well. Twelve significant digits keep amounts such as 500.5 and 100000
            // out of rounding and exponent form.
            for (const auto& [code, detail] : item.statuses)
                statuses
                    << QStringLiteral("%1:%2/%3").arg(code).arg(detail.amount, 0, 'g', 12).arg(detail.count);
            // A record without a product shows "-", which tells it apart from one whose id is an
            // empty text.
            records << QStringLiteral("%1|%2|%3|%4")
                           .arg(item.date, item.productId.value_or(QStringLiteral("-")))
                           .arg(item.totalAmount, 0, 'g', 12)
                           .arg(statuses.join(','));
        }
        markets << key + "=" + records.join(' ');
    }
    return markets.join(';');
}

// Fixed moment the figures are computed at (local time).
const QDateTime kNow(QDate(2024, 5, 20), QTime(15, 0));
constexpr qint64 kHour = 3600 * 1000;
constexpr qint64 kDay = 24 * kHour;

// Steps back from kNow in units of 24 hours: day(0) is 2024-05-20 and day(31) is 2024-04-19. A
// negative number gives a future date, which the growth test uses for tomorrow.
QString day(int daysAgo) {
    return kNow.addMSecs(-daysAgo * kDay).date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Leaves totalAmount untouched, so figures checked with these records have to come from the
// statuses. An empty product leaves productId unset instead of storing an empty text.
DailySaleItem sale(const QString& date, const QString& product, SaleStatuses statuses) {
    DailySaleItem item;
    item.date = date;
    if (!product.isEmpty())
        item.productId = product;
    item.statuses = std::move(statuses);
    return item;
}

Product product(qint64 id, const QString& name, double price = 0) {
    Product p;
    p.id = id;
    p.name = name;
    p.price = price;
    p.imageUrl = QStringLiteral("http://img/%1.png").arg(id);
    return p;
}

// Undefined stands for a key that is left out, which is not the same as JSON null; the product
// statistics use both. The status defaults to PAYED, so a short call makes a sold line.
QJsonObject line(const QJsonValue& productId, const QJsonValue& quantity,
                 const QString& status = QStringLiteral("PAYED"),
                 const QJsonValue& option = QJsonValue::Undefined) {
    QJsonObject l{{"product_id", productId}, {"product_order_status", status}};
    if (!quantity.isUndefined())
        l.insert("quantity", quantity);
    if (!option.isUndefined())
        l.insert("option_config", option);
    return l;
}

// Qt::ISODate writes local time without offset or milliseconds, so msBeforeNow should be a whole
// number of seconds. A negative value places the order in the future.
QJsonObject order(qint64 msBeforeNow, QJsonArray lines) {
    return QJsonObject{{"order_date", kNow.addMSecs(-msBeforeNow).toString(Qt::ISODate)},
                       {"products", lines}};
}

// One product reads as: name avg price [option sold/cancelled, ...]. Products and options keep the
// order of the result, so sorting is checked along with the numbers.
QString statsText(const QList<ProductSaleStat>& stats) {
    QStringList out;
    for (const ProductSaleStat& s : stats) {
        QStringList options;
        for (const OptionSaleStat& o : s.options)
            options << QStringLiteral("%1 %2/%3").arg(o.optionConfig).arg(o.soldCount).arg(o.canceledCount);
        out << QStringLiteral("%1 avg %2 [%3]")
                   .arg(s.productName)
                   .arg(s.averageSalePrice, 0, 'g', 10)
                   .arg(options.join(", "));
    }
    return out.join("; ");
}

// A market missing from a filter counts as off, so the four have to be named for this to mean
// everything.
const PlatformFilter kAllOn{{"naver", true}, {"zigzag", true}, {"ably", true}, {"cafe24", true}};
} // namespace

Q_DECLARE_METATYPE(SaleStatuses)

class TstSale : public BackendTest {
    Q_OBJECT

private slots:
    // Runs before the figure tests, so a wrong time zone shows up here and not as puzzling dates
    // further down.
    void seoulTime() {
        // The rows below assume a zone without daylight saving (the tests run in Asia/Seoul).
        QCOMPARE(kNow.offsetFromUtc(), 9 * 3600);
    }

    // --- loading ----------------------------------------------------------------------------------------

    void loading_data() {
        // An empty expected text has two meanings, told apart by the logged column: an answer that
        // holds nothing usable passes quietly, while one that breaks the format must also write an
        // error line.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("logged");

        QTest::addRow("non-array members skipped")
            << 200 << QByteArray(R"({"naver": [], "result": true, "data": {}})") << "naver=" << false;
        QTest::addRow("empty object: nothing, no error") << 200 << QByteArray("{}") << "" << false;
        QTest::addRow("null body: nothing, no error") << 200 << QByteArray("null") << "" << false;
        QTest::addRow("another success status: nothing")
            << 201 << QByteArray(R"({"naver": [{}]})") << "" << false;
        // The order of the answer is kept: zigzag stays ahead of naver, which sorting by key would
        // swap.
        QTest::addRow("answer order kept")
            << 200 << QByteArray(R"({"zigzag": [{"date": "2024-03-10"}], "naver": [{"date": null}]})")
            << "zigzag=2024-03-10|-|0|;naver=|-|0|" << false;
        // A null product_id falls through to productId, so the third record gives 7. A product_id
        // with a value wins over productId, and numbers are turned into text, 1.5 included.
        QTest::addRow("product_id before productId")
            << 200 << QByteArray(R"({"naver": [{"product_id": 123, "productId": "9"}, {"productId": 9},
                                               {"product_id": null, "productId": "7"}, {}, {"product_id": 1.5}]})")
            << "naver=|123|0| |9|0| |7|0| |-|0| |1.5|0|" << false;
        // Unlike product_id, a null totalAmount still counts as present: the second record gives
        // 0, not 5000.
        QTest::addRow("total_amount only when totalAmount is absent")
            << 200
            << QByteArray(R"({"naver": [{"total_amount": 5000}, {"totalAmount": null, "total_amount": 5000},
                                               {"totalAmount": 12.5, "total_amount": 1}]})")
            << "naver=|-|5000| |-|0| |-|12.5|" << false;
        // A null or missing count becomes 0, and a status without fields is kept as X:0/0 instead
        // of being dropped.
        QTest::addRow("statuses in the order received, integers as reals")
            << 200
            << QByteArray(
                   R"({"naver": [{"date": "2024-03-10", "statuses": {"PAYED": {"amount": 1000, "count": 2},
                              "CANCELED": {"amount": 500.5, "count": null}, "X": {}}}]})")
            << "naver=2024-03-10|-|0|PAYED:1000/2,CANCELED:500.5/0,X:0/0" << false;
        // total_cnt matters only when totalCnt is absent: 1.5 is accepted beside totalCnt 3 here,
        // yet fails by itself in a later row. Neither count shows in the expected text, because
        // describe does not print it.
        QTest::addRow("totalCnt integer, total_cnt ignored beside it")
            << 200 << QByteArray(R"({"naver": [{"totalCnt": 3, "total_cnt": 1.5}, {"total_cnt": 2}]})")
            << "naver=|-|0| |-|0|" << false;
        // An amount may be written as an integer, but a count may not be written as a real, even
        // when its value is whole.
        QTest::addRow("count 2.0 fails")
            << 200 << QByteArray(R"({"naver": [{"statuses": {"PAYED": {"amount": 1, "count": 2.0}}}]})") << ""
            << true;
        QTest::addRow("numeric date fails")
            << 200 << QByteArray(R"({"naver": [{"date": 20240310}]})") << "" << true;
        QTest::addRow("total_cnt 1.5 fails")
            << 200 << QByteArray(R"({"naver": [{"total_cnt": 1.5}]})") << "" << true;
        QTest::addRow("totalAmount as text fails")
            << 200 << QByteArray(R"({"naver": [{"totalAmount": "5"}]})") << "" << true;
        QTest::addRow("amount as text fails")
            << 200 << QByteArray(R"({"naver": [{"statuses": {"PAYED": {"amount": "1"}}}]})") << "" << true;
        QTest::addRow("statuses not an object fails")
            << 200 << QByteArray(R"({"naver": [{"statuses": []}]})") << "" << true;
        QTest::addRow("status not an object fails")
            << 200 << QByteArray(R"({"naver": [{"statuses": {"PAYED": 1}}]})") << "" << true;
        // One bad element empties the whole result: zigzag is valid and comes first, but must not
        // survive.
        QTest::addRow("element not an object fails, other markets too")
            << 200 << QByteArray(R"({"zigzag": [{"date": "2024-03-10"}], "naver": [5]})") << "" << true;
        QTest::addRow("array body fails") << 200 << QByteArray(R"([{"date": "2024-03-10"}])") << "" << true;
        QTest::addRow("not JSON fails") << 200 << QByteArray("<html>") << "" << true;
        QTest::addRow("error status fails") << 500 << QByteArray(R"({"message": "x"})") << "" << true;
        // What a parsed document gives: a repeated key takes its last value in its first place.
        QTest::addRow("repeated marketplace: last list, first place")
            << 200
            << QByteArray(
                   R"({"naver": [{"date": "a"}], "zigzag": [{"date": "z"}], "naver": [{"date": "b"}]})")
            << "naver=b|-|0|;zigzag=z|-|0|" << false;
        // The list that finally stands under a key is the one that counts. The date 1 would fail
        // by itself, but the repeat replaces it, so a reader that checks records as it goes has to
        // hold a failure back until the object ends.
        QTest::addRow("a failing list replaced by its repeat does not fail")
            << 200 << QByteArray(R"({"naver": [{"date": 1}], "naver": [{"date": "b"}]})") << "naver=b|-|0|"
            << false;
        // The last naver is an object, so the market vanishes together with its earlier list and
        // zigzag alone remains.
        QTest::addRow("a list replaced by a non-list is dropped")
            << 200 << QByteArray(R"({"naver": [{"date": "a"}], "zigzag": [], "naver": {"x": [{"date": 1}]}})")
            << "zigzag=" << false;
        QTest::addRow("records inside a non-list are not read")
            << 200 << QByteArray(R"({"data": {"naver": [{"date": 1}], "x": [5]}, "naver": [{"date": "a"}]})")
            << "naver=a|-|0|" << false;
        // The replaced numeric date is no error here either, and the second P leaves the amount 2,
        // not the sum 3.
        QTest::addRow("repeated key inside a record: the last")
            << 200
            << QByteArray(
                   R"({"naver": [{"date": 1, "date": "b", "statuses": {"P": {"amount": 1}, "P": {"amount": 2}}}]})")
            << "naver=b|-|0|P:2/0" << false;
        QTest::addRow("a bad record, then broken JSON, fails")
            << 200 << QByteArray(R"({"naver": [{"date": 1}], "x": [)") << "" << true;
        QTest::addRow("a good answer cut short fails")
            << 200 << QByteArray(R"({"naver": [{"date": "a"}])") << "" << true;
        // The object before the extra text is complete and valid, but must not be accepted on its
        // own.
        QTest::addRow("trailing text fails") << 200 << QByteArray(R"({"naver": []} x)") << "" << true;
        QTest::addRow("nested list as a record fails")
            << 200 << QByteArray(R"({"naver": [[{"date": "a"}]]})") << "" << true;
        QTest::addRow("a number as the answer fails") << 200 << QByteArray("5") << "" << true;
    }

    void loading() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(bool, logged);
        Response response;
        response.status = status;
        response.body = body;
        backend->on("GET", "/service/sale", response);
        SaleLogic logic;
        QSignalSpy changed(&logic, &Observable::changed);
        QList<bool> flags;
        // Notes the loading state at the moment of each notification. Two are expected, true and
        // then false, for failed answers as well, so an error cannot leave the state stuck on
        // loading.
        connect(&logic, &Observable::changed, this, [&] { flags << logic.isLoading(); });
        LogCapture log;
        awaitTask(logic.getDataReload());
        QCOMPARE(describe(logic.data()), expected);
        QCOMPARE(flags, (QList<bool>{true, false}));
        // Checked in both directions: a failing row has to write the error line, and a quiet row
        // must not.
        const bool wrote =
            !LogCapture::lines().filter(QStringLiteral("❌ Error fetching sale data: ")).isEmpty();
        QCOMPARE(wrote, logged);
    }

    void requests() {
        backend->on("GET", "/service/sale",
                    Response::json(
                        200, QJsonObject{{"naver", QJsonArray{QJsonObject{{"date", "2024-03-10"}}}}}, 200));
        SaleLogic logic;
        // Two quick first loads: one request.
        auto first = logic.getData();
        auto second = logic.getData();
        QVERIFY(logic.isLoading());
        // Awaited in reverse order, so both tasks have to finish on the one answer, whichever is
        // waited for first.
        awaitTask(std::move(second));
        awaitTask(std::move(first));
        QCOMPARE(backend->requestsTo("/service/sale").size(), 1);
        // Data held: no request; a reload always asks.
        awaitTask(logic.getData());
        QCOMPARE(backend->requestsTo("/service/sale").size(), 1);
        awaitTask(logic.getDataReload());
        QCOMPARE(backend->requestsTo("/service/sale").size(), 2);
        QCOMPARE(logic.data().size(), 1);
        QCOMPARE(logic.dayIndex().markets.size(), 1);

        // A failed reload leaves nothing, not the previous answer.
        backend->on("GET", "/service/sale", Response::json(503, QJsonObject{{"message", "busy"}}));
        LogCapture log;
        awaitTask(logic.getDataReload());
        // The day and product indexes have to be emptied together with the data; a stale index
        // would go on giving figures for sales that are no longer held.
        QVERIFY(logic.data().isEmpty());
        QVERIFY(logic.dayIndex().markets.isEmpty());
        QVERIFY(logic.productIndex().records.isEmpty());
        QVERIFY(LogCapture::lines().join('\n').contains(QStringLiteral("❌ Error fetching sale data: ")));
    }

    void sfLogicLoadsBoth_data() {
        QTest::addColumn<bool>("reload");
        QTest::addRow("first load") << false;
        QTest::addRow("reload") << true;
    }

    void sfLogicLoadsBoth() {
        QFETCH(bool, reload);
        // Finance has a separate reload address, while sales use one address for both kinds of
        // load. That is why the finance path checked below depends on reload and the sale path
        // does not.
        backend->on("GET", "/service/finance", Response::json(200, QJsonArray{QJsonObject{{"id", 1}}}, 150));
        backend->on("GET", "/service/finance/reload",
                    Response::json(200, QJsonArray{QJsonObject{{"id", 2}}}, 150));
        backend->on("GET", "/service/sale", Response::json(200, QJsonObject{{"ably", QJsonArray{}}}, 150));
        SFLogic sf;
        QElapsedTimer timer;
        timer.start();
        awaitTask(reload ? sf.loadDataReload() : sf.loadDatas());
        QCOMPARE(sf.financeLogic()->allData().size(), 1);
        // The empty ably list still makes one entry, so the sales count as loaded and the later
        // loadDatas sends no second sale request.
        QCOMPARE(sf.saleLogic()->data().size(), 1);
        QCOMPARE(backend->requestsTo("/service/sale").size(), 1);
        QCOMPARE(backend->requestsTo(reload ? "/service/finance/reload" : "/service/finance").size(), 1);
        // A second first-load asks for nothing more; the sales are held.
        if (!reload) {
            awaitTask(sf.loadDatas());
            QCOMPARE(backend->requestsTo("/service/sale").size(), 1);
        }
        QSignalSpy changed(&sf, &Observable::changed);
        sf.dispose();
        // State still changes after dispose: the tab number becomes 1 although nobody is notified.
        sf.changeTab(1);
        QCOMPARE(changed.count(), 0); // listeners dropped
        QCOMPARE(sf.tabIndex(), 1);
    }

    // --- figures ----------------------------------------------------------------------------------------

    void statusRules_data() {
        // The three rules are separate and cannot be derived from one another. cancel_request is
        // pending by kind, yet it is not sold and is a cancelled line; WAIT_NOPAYMENT is neither
        // sold nor a cancelled line. kindOf minds letter case, so purchase_decided is pending,
        // while the cancelled-line rule also matches lower case.
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("sold");
        QTest::addColumn<bool>("cancelledLine");
        QTest::addRow("decided") << "PURCHASE_DECIDED" << int(StatusKind::confirmed) << true << false;
        QTest::addRow("canceled") << "CANCELED" << int(StatusKind::cancelled) << false << true;
        QTest::addRow("returned") << "RETURNED" << int(StatusKind::cancelled) << false << true;
        QTest::addRow("no payment") << "CANCELED_BY_NOPAYMENT" << int(StatusKind::cancelled) << false << true;
        QTest::addRow("other code is pending and sold")
            << "DELIVERING" << int(StatusKind::pending) << true << false;
        QTest::addRow("lower-case cancel: pending, not sold, cancelled line")
            << "cancel_request" << int(StatusKind::pending) << false << true;
        QTest::addRow("return request") << "RETURN_REQUEST" << int(StatusKind::pending) << false << true;
        QTest::addRow("nopayment alone: not sold, line sold")
            << "WAIT_NOPAYMENT" << int(StatusKind::pending) << false << false;
        QTest::addRow("decided lower-case is pending")
            << "purchase_decided" << int(StatusKind::pending) << true << false;
    }

    void statusRules() {
        QFETCH(QString, code);
        QFETCH(int, kind);
        QCOMPARE(int(kindOf(code)), kind);
        QTEST(countsAsSold(code), "sold");
        QTEST(isCancelledLine(code), "cancelledLine");
    }

    void dayMerges() {
        SaleData data{
            {"naver",
             {sale(day(0), "1", {{"PURCHASE_DECIDED", {1000, 1}}, {"CANCELED", {300, 1}}}),
              sale(day(0), "2", {{"PAYED", {200, 2}}, {"PURCHASE_DECIDED", {500, 1}}}),
              sale(day(1), "1", {{"cancel_x", {70, 1}}})}},
            {"zigzag", {sale(day(0), "3", {{"RETURNED", {100, 1}}, {"NEW", {5, 1}}})}},
            {"cafe24", {sale(day(0), "4", {{"PAYED", {100000, 1}}})}}, // not in the filter: off
            {"elsewhere", {sale(day(0), "5", {{"PAYED", {100000, 1}}})}},
        };
        SalesFigures f;
        f.setIndex(indexByDay(data), PlatformFilter{{"naver", true}, {"zigzag", true}, {"ably", true}});
        const auto today = f._getSalesForDate(kNow.date());
        QVERIFY(today);
        QCOMPARE(today->date, day(0));
        QVERIFY(!today->productId);
        // Records of one day are merged by status code across products and markets, with codes in
        // the order first met: PURCHASE_DECIDED is 1000 + 500 with count 2. The total of 2105
        // includes the cancelled 300 and the returned 100. Either of the two markets that are off
        // would add 100000.
        QCOMPARE(describe({{"d", {*today}}}),
                 "d=" + day(0) +
                     "|-|2105|PURCHASE_DECIDED:1500/2,CANCELED:300/1,PAYED:200/2,RETURNED:100/1,NEW:5/1");
        // Leaves out the cancelled kinds: 2105 - 300 - 100 = 1705.
        QCOMPARE(f._getConfirmedAndPendingSalesForDate(kNow.date()), 1705.0);
        QCOMPARE(f._getConfirmedAndPendingSalesForDate(kNow.date().addDays(-1)), 70.0); // lower-case: pending
        QVERIFY(!f._getSalesForDate(kNow.date().addDays(-2)));
        QCOMPARE(f._getConfirmedAndPendingSalesForDate(kNow.date().addDays(-2)), 0.0);
        // A period ends on the given day and includes it, so two days are 1705 for today plus 70
        // for yesterday.
        QCOMPARE(f._getSalesForPeriod(kNow, 2), 1775.0);
        QCOMPARE(f._getSalesForPeriod(kNow, 1), 1705.0);

        // The total includes cancelled amounts: 2105 + 70 = 2175, of which 400 is cancelled,
        // leaving 1775 net and a rate of about 18.39 percent. The 70 under cancel_x stays in the
        // net sum because its kind is pending.
        const SalesSummary s = f._getSalesSummaryForPeriod(kNow, 7);
        QCOMPARE(s.totalSales, 2175.0);
        QCOMPARE(s.canceledSales, 400.0);
        QCOMPARE(s.netSales, 1775.0);
        QCOMPARE(s.cancelRate, 400.0 / 2175.0 * 100);

        // Bars run from the oldest day to the newest, and a day without sales still gets one.
        // Index 5 of seven is therefore yesterday, and index 0 is an empty bar six days back.
        const QList<DayBar> bars = f.dailyBreakdown(kNow, 7);
        QCOMPARE(bars.size(), 7);
        QCOMPARE(bars.first().day, kNow.date().addDays(-6));
        QCOMPARE(bars.last().day, kNow.date());
        QCOMPARE(bars.last().confirmed, 1500.0);
        QCOMPARE(bars.last().pending, 205.0);
        QCOMPARE(bars.last().cancelled, 400.0);
        QCOMPARE(bars.at(5).pending, 70.0);
        QCOMPARE(bars.at(0).total(), 0.0);

        // Everything off: no merges at all.
        f.setIndex(indexByDay(data), PlatformFilter{{"naver", false}});
        QVERIFY(!f._getSalesForDate(kNow.date()));
        // With no sales the rate must be 0 and not the result of dividing zero by zero.
        const SalesSummary none = f._getSalesSummaryForPeriod(kNow, 30);
        QCOMPARE(none.totalSales, 0.0);
        QCOMPARE(none.cancelRate, 0.0);
    }

    void growth_data() {
        // Percent is the change measured against the previous period: 100000 to 150000 is 50,
        // 40000 to 10000 is -75. With nothing before there is no ratio to take, so the rows with
        // current sales expect 100 and the row without expects 0.
        QTest::addColumn<int>("days");
        QTest::addColumn<double>("previous");
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("percent");
        QTest::addColumn<bool>("atFirstDays"); // amounts on each period's first day instead of its last
        QTest::addRow("month from nothing") << 30 << 0.0 << 50000.0 << 100.0 << false;
        QTest::addRow("month both nothing") << 30 << 0.0 << 0.0 << 0.0 << false;
        QTest::addRow("month up half") << 30 << 100000.0 << 150000.0 << 50.0 << false;
        QTest::addRow("week down") << 7 << 40000.0 << 10000.0 << -75.0 << false;
        QTest::addRow("week from nothing") << 7 << 0.0 << 1.0 << 100.0 << false;
        // A previous period one day off either way takes in the current period's first day or loses its
        // own first day.
        QTest::addRow("month, first days") << 30 << 20000.0 << 30000.0 << 50.0 << true;
        QTest::addRow("week, first days") << 7 << 8000.0 << 2000.0 << -75.0 << true;
    }

    void growth() {
        QFETCH(int, days);
        QFETCH(double, previous);
        QFETCH(double, current);
        QFETCH(bool, atFirstDays);
        // The current and previous periods' last days (or first days) carry the amounts; the days just
        // outside both periods are never counted.
        const int currentDay = atFirstDays ? days - 1 : 0;
        // For 30 days the current period covers days 29 to 0 ago and the previous one days 59 to
        // 30. The large amounts at day 60 and tomorrow would show at once if a boundary slipped,
        // and the 999 under CANCELED checks that cancelled amounts stay out.
        const int previousDay = atFirstDays ? 2 * days - 1 : days;
        SaleData data{{"ably",
                       {sale(day(currentDay), "1", {{"PURCHASE_DECIDED", {current, 1}}}),
                        sale(day(previousDay), "1", {{"PAYED", {previous, 1}}, {"CANCELED", {999, 1}}}),
                        sale(day(2 * days), "1", {{"PAYED", {777777, 1}}}),
                        sale(day(-1), "1", {{"PAYED", {555555, 1}}})}}};
        SalesFigures f;
        f.setIndex(indexByDay(data), kAllOn);
        const Growth g = days == 30 ? f.monthGrowth(kNow) : f.weekGrowth(kNow);
        QCOMPARE(g.current, current);
        QCOMPARE(g.previous, previous);
        QCOMPARE(g.change(), current - previous);
        QTEST(g.percent, "percent");
    }

    void trendSlope_data() {
        // The slope is the fitted change from one value to the next, so 1, 3, 5, 7 gives 2. A
        // single value has no spread to fit a line through, so it gives 0, as an empty list does.
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("slope");
        QTest::addRow("none") << QList<double>{} << 0.0;
        QTest::addRow("one") << QList<double>{5} << 0.0;
        QTest::addRow("rising by 2") << QList<double>{1, 3, 5, 7} << 2.0;
        QTest::addRow("falling") << QList<double>{10, 0} << -10.0;
        QTest::addRow("flat") << QList<double>{4, 4, 4} << 0.0;
    }

    void trendSlope() {
        QFETCH(QList<double>, values);
        QTEST(_calculateTrendSlope(values), "slope");
    }

    void threeMonthTrend_data() {
        QTest::addColumn<int>(
            "shape"); // 0 flat, 1 rising 100 a day, 2 nothing, 3 falling from nothing before
        QTest::addColumn<double>("slope");
        QTest::addColumn<double>("percent");
        QTest::addRow("ninety equal days") << 0 << 0.0 << 0.0;
        // Percent is the rise over the whole period against the daily mean. Ninety days have 89
        // steps of 100, a rise of 8900; the mean is 1000 + 100 * 44.5 = 5450; the result is about
        // 163.3.
        QTest::addRow("rising") << 1 << 100.0 << 89 * 100.0 / (100.0 * 89 / 2 + 1000) * 100;
        QTest::addRow("nothing") << 2 << 0.0 << 0.0;
    }

    void threeMonthTrend() {
        QFETCH(int, shape);
        QList<DailySaleItem> items;
        for (int i = 0; i < 90 && shape != 2; ++i) // value i is day 89 − i ago
            items << sale(day(89 - i), "1", {{"PAYED", {shape == 0 ? 5000.0 : 1000.0 + 100.0 * i, 1}}});
        SalesFigures f;
        f.setIndex(indexByDay({{"naver", items}}), kAllOn);
        const Trend t = f.threeMonthTrend(kNow);
        QFETCH(double, slope);
        QFETCH(double, percent);
        QVERIFY(qAbs(t.slope - slope) < 1e-6);
        QVERIFY2(qAbs(t.percent - percent) < 1e-6, qPrintable(QString::number(t.percent)));
        QVERIFY(qAbs(t.monthlyChange() - t.slope * 30) < 1e-9);
    }

    void productStatistics_data() {
        // Over 30 days product 1 sold 24000 for 2 and 16000 for 2, an average of 40000 / 4 =
        // 10000; over 7 days the first record alone gives 12000. CANCELED and cancel_x stay out of
        // the average. Product 3 has sales but no order lines, hence the empty brackets, and
        // product 4 has neither and is dropped. The options are expected by sold plus cancelled,
        // 3, 2, 1, although the L line comes before the ones without an option.
        QTest::addColumn<PlatformFilter>("filter");
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("expected");
        QTest::addRow("all on, 30 days")
            << kAllOn << 30
            << "셔츠 avg 10000 [S 3/0, 단일 옵션 1/1, L 1/0]; 바지 avg 0 [단일 옵션 0/2]; 모자 avg 7500 []";
        QTest::addRow("7 days leaves out older lines and sales")
            << kAllOn << 7 << "셔츠 avg 12000 [S 3/0, L 1/0]; 바지 avg 0 [단일 옵션 0/2]";
        // The records of product 2 are all under zigzag, so switching that market off removes the
        // product altogether.
        QTest::addRow("zigzag off") << PlatformFilter{{"naver", true}, {"zigzag", false}} << 30
                                    << "셔츠 avg 10000 [S 3/0, 단일 옵션 1/1, L 1/0]; 모자 avg 7500 []";
        QTest::addRow("every filter off")
            << PlatformFilter{{"naver", false}, {"zigzag", false}, {"ably", false}, {"cafe24", false}} << 30
            << "";
    }

    void productStatistics() {
        QFETCH(PlatformFilter, filter);
        QFETCH(int, days);
        const QList<Product> catalogue{product(1, "셔츠", 8000), product(2, "바지", 20000),
                                       product(3, "모자"), product(4, "양말")};
        // Mixes forms the index must accept with ones it must skip. Accepted are order_date or
        // orderDate, a product_id as number or text, and product_no in its place. Skipped are an
        // unreadable date, products that are not a list, an order that is not an object, a market
        // that is not a list, and lines whose product is null or empty. A missing quantity and the
        // text "2.0" both count as 1.
        const QJsonObject orders{
            {"naver",
             QJsonArray{order(2 * kDay, {line(1, "2", "PAYED", "S"), line(1, 1, "DELIVERING", "S"),
                                         line(1, "2.0", "PAYED", "L")}),
                        order(10 * kDay, {line("1", QJsonValue::Undefined, "PAYED"),
                                          line(1, 1, "CANCEL_REQUEST", QJsonValue::Null)}),
                        order(40 * kDay, {line(1, 50, "PAYED", "S")}), // before the 30-day start
                        QJsonObject{{"order_date", "garbage"}, {"products", QJsonArray{line(1, 9)}}},
                        QJsonObject{{"orderDate", kNow.toString(Qt::ISODate)}, {"products", "none"}}, 5}},
            {"zigzag",
             QJsonArray{QJsonObject{{"orderDate", kNow.addMSecs(-kDay).toString(Qt::ISODate)},
                                    {"products", QJsonArray{line(QJsonValue::Null, 1, "RETURNED"),
                                                            QJsonObject{{"product_no", 2},
                                                                        {"quantity", 2},
                                                                        {"product_order_status", "RETURNED"}},
                                                            line("", 4)}}}}},
            {"ably", "not a list"}};
        // The 30-day range starts at midnight thirty days back, so the sale on day 31 is out.
        // Records without a product or with an unreadable date add nothing: product 3 stays at
        // 15000 / 2 = 7500.
        const SaleData sales{
            {"naver",
             {sale(day(1), "1", {{"PAYED", {24000, 2}}, {"CANCELED", {12000, 1}}, {"cancel_x", {1, 1}}}),
              sale(day(20), "1", {{"PURCHASE_DECIDED", {16000, 2}}}),
              sale(day(31), "1", {{"PURCHASE_DECIDED", {999999, 1}}}), // before the start
              sale(day(20), "3", {{"PAYED", {15000, 2}}}), sale(day(20), "", {{"PAYED", {1, 1}}}),
              sale("nonsense", "3", {{"PAYED", {1, 1}}})}},
            {"zigzag", {sale(day(1), "2", {{"RETURNED", {5000, 1}}})}}};
        const auto stats =
            productStats(catalogue, indexOrders(orders), indexProductSales(sales), filter, kNow, days);
        QTEST(statsText(stats), "expected");
        // The totals are kept beside the options, so a line counted in one place but not in the
        // other is caught here.
        for (const ProductSaleStat& s : stats) {
            qint64 sold = 0, cancelled = 0;
            for (const OptionSaleStat& o : s.options)
                sold += o.soldCount, cancelled += o.canceledCount;
            QCOMPARE(s.totalSoldCount, sold);
            QCOMPARE(s.totalCanceledCount, cancelled);
        }
        QVERIFY(
            productStats({}, indexOrders(orders), indexProductSales(sales), filter, kNow, days).isEmpty());
    }

    void statsStartAtLocalMidnight() {
        // D = 7 starts at local midnight seven days back: an order at 00:30 that day counts, one at 23:30
        // the day before does not.
        const QDateTime start = kNow.addMSecs(-7 * kDay).date().startOfDay();
        // The range starts at 2024-05-13 00:00. The order outside it has quantity 5, so counting
        // it by mistake would show 6/0. No sales are passed, which makes the average 0.
        const QJsonObject orders{
            {"naver", QJsonArray{QJsonObject{{"order_date", start.addSecs(1800).toString(Qt::ISODate)},
                                             {"products", QJsonArray{line(1, 1)}}},
                                 QJsonObject{{"order_date", start.addSecs(-1800).toString(Qt::ISODate)},
                                             {"products", QJsonArray{line(1, 5)}}}}}};
        const auto stats = productStats({product(1, "셔츠")}, indexOrders(orders), {}, kAllOn, kNow, 7);
        QCOMPARE(statsText(stats), QStringLiteral("셔츠 avg 0 [단일 옵션 1/0]"));
    }

    void quantity_data() {
        // Values that cannot be read as a whole number fall back to 1, and the text "2.0" is one
        // of them. A negative whole number passes through unchanged, so callers cannot assume a
        // positive result.
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<qint64>("quantity");
        QTest::addRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(1);
        QTest::addRow("null") << QJsonValue(QJsonValue::Null) << qint64(1);
        QTest::addRow("number") << QJsonValue(3) << qint64(3);
        QTest::addRow("text") << QJsonValue("4") << qint64(4);
        QTest::addRow("text 2.0") << QJsonValue("2.0") << qint64(1);
        QTest::addRow("words") << QJsonValue("two") << qint64(1);
        QTest::addRow("negative") << QJsonValue("-2") << qint64(-2);
    }

    void quantity() {
        QFETCH(QJsonValue, value);
        QTEST(quantityOf(value), "quantity");
    }

    // --- forecast ---------------------------------------------------------------------------------------

    void forecast_data() {
        // Orders of product 1: "days ago:units" pairs, each placed an hour into its slot.
        QTest::addColumn<QString>("units");
        QTest::addColumn<QString>("expected"); // "quantity badge" or "" when not kept
        // The expected figures fit half the units of the last seven slots plus half a
        // straight-line projection of the next seven days, with a negative projection taken as 0.
        // Five units today give 2.5 + 1.25 = 3.75, shown as 4. For "0:7 59:20" the line falls
        // below zero, which leaves 3.5, also shown as 4.
        QString everyDay;
        for (int d = 0; d < 60; ++d)
            everyDay += QStringLiteral("%1:1 ").arg(d);
        QTest::addRow("5 units today") << "0:5" << "4 꾸준함 ⭐";
        QTest::addRow("one a day for sixty days") << everyDay.trimmed() << "7 꾸준함 ⭐";
        // The limit applies before rounding: 2.9 would round to 3, the same as a product that just
        // passes.
        QTest::addRow("2.9 is not kept") << "0:1 3:3 40:3" << "";
        QTest::addRow("3.5 shows 4") << "0:7 59:20" << "4 꾸준함 ⭐";
        // The badge follows the slope in units per slot: about 0.052 is rising here and -0.071 in
        // the next row is falling, while 0.008 and -0.021 in the rows above are still steady.
        QTest::addRow("rising") << "0:5 1:5 2:5 3:5 4:5 5:5 6:5" << "26 상승세 📈";
        QTest::addRow("falling") << "0:7 59:50" << "4 하락세 📉";
        QTest::addRow("cancelled lines count too") << "0:-5" << "4 꾸준함 ⭐";
    }

    void forecast() {
        QFETCH(QString, units);
        QJsonArray orders;
        for (const QString& pair : units.split(' ')) {
            const int daysAgo = pair.section(':', 0, 0).toInt();
            const int n = pair.section(':', 1, 1).toInt();
            // A negative count stands for cancelled lines of that many units.
            orders.append(
                order(daysAgo * kDay + kHour,
                      {line(1, qAbs(n), n < 0 ? QStringLiteral("CANCELED") : QStringLiteral("PAYED"))}));
        }
        // Another marketplace's lines count as well; an unknown product is not recommended.
        const QJsonObject data{{"naver", orders}, {"zigzag", QJsonArray{order(kHour, {line(99, 100)})}}};
        const auto result =
            predictions({product(1, "셔츠"), product(2, "바지")}, indexOrders(data), false, kNow);
        QVERIFY(result);
        QFETCH(QString, expected);
        // Product 2 is in the catalogue but has no orders, so no more than product 1 may come
        // back.
        QCOMPARE(result->size(), expected.isEmpty() ? 0 : 1);
        if (!expected.isEmpty()) {
            QCOMPARE(QStringLiteral("%1 %2").arg(result->first().quantity).arg(result->first().trendBadge),
                     expected);
            QCOMPARE(result->first().name, QStringLiteral("셔츠"));
            QCOMPARE(result->first().imageUrl, QStringLiteral("http://img/1.png"));
            // The colour has to agree with the badge text; a badge that is neither rising nor
            // steady is taken as falling.
            const QColor colour = result->first().trendBadge.startsWith(QStringLiteral("상승")) ? kRiseRed
                                  : result->first().trendBadge.startsWith(QStringLiteral("꾸준"))
                                      ? kSteadyOrange
                                      : kFallBlue;
            QCOMPARE(result->first().badgeColor, colour);
        }
    }

    void forecastFiveUnitsToday() {
        const QJsonObject data{{"naver", QJsonArray{order(0, {line(1, 5)})}}};
        const auto result = predictions({product(1, "셔츠")}, indexOrders(data), false, kNow);
        QVERIFY(result && result->size() == 1);
        // Over 60 slots the squared distances from the middle, 29.5, add up to 17995, so five
        // units in the newest slot give 29.5 * 5 / 17995, about 0.0082 per slot. Checking 3.75
        // here covers the value before rounding, which the 4 in the forecast rows hides.
        QVERIFY(qAbs(result->first().slope - 0.0082) < 1e-4);
        QVERIFY(qAbs(result->first().expected - 3.75) < 0.01);
    }

    void forecastWindow_data() {
        QTest::addColumn<qint64>("msBeforeNow");
        QTest::addColumn<int>("slot"); // -1: not counted
        // Slots are whole days of age measured from the moment itself, not from midnight: one
        // minute short of 24 hours is slot 0, and 24 hours is slot 1. Ages must stay below 60
        // days. Twelve hours ahead still lands in slot 0, as -12 / 24 truncates to 0, but a full
        // day ahead is out.
        QTest::addRow("exactly sixty days old") << 60 * kDay << -1;
        QTest::addRow("a minute inside sixty days") << 60 * kDay - 60000 << 59;
        QTest::addRow("a day old") << kDay << 1;
        QTest::addRow("just under a day old") << kDay - 60000 << 0;
        QTest::addRow("now") << qint64(0) << 0;
        QTest::addRow("twelve hours ahead: today") << -12 * kHour << 0;
        QTest::addRow("a day ahead") << -24 * kHour << -1;
        QTest::addRow("two days ahead") << -48 * kHour << -1;
    }

    void forecastWindow() {
        QFETCH(qint64, msBeforeNow);
        QFETCH(int, slot);
        const auto at = forecastSlot(kNow.toMSecsSinceEpoch() - msBeforeNow, kNow.toMSecsSinceEpoch());
        QCOMPARE(at.value_or(-1), slot);
        // Ten units in that order alone: kept only when they fall in the last seven slots.
        const QJsonObject data{{"naver", QJsonArray{order(msBeforeNow, {line(1, 10)})}}};
        const auto result = predictions({product(1, "셔츠")}, indexOrders(data), false, kNow);
        QVERIFY(result);
        // An order in slot 59 is counted but cannot carry the product: the last seven slots are
        // empty and the fitted line falls, so the forecast stays under the limit.
        QCOMPARE(!result->isEmpty(), slot >= 0 && slot < 7);
    }

    void forecastStopsEarly() {
        const QJsonObject data{{"naver", QJsonArray{order(0, {line(1, 10)})}}};
        // No value means that no forecast was made, here because the catalogue is empty; the next
        // call passes true with no orders at hand. Callers have to test for this before they read
        // the list.
        QVERIFY(!predictions({}, indexOrders(data), false, kNow));
        QVERIFY(!predictions({product(1, "셔츠")}, indexOrders(QJsonObject()), true, kNow));
        // A run that keeps nothing is an empty list, not an early stop.
        const auto none = predictions({product(2, "바지")}, indexOrders(data), false, kNow);
        QVERIFY(none && none->isEmpty());
        // Sorted by quantity, largest first.
        const QJsonObject two{{"naver", QJsonArray{order(0, {line(1, 4), line(2, 9)})}}};
        const auto sorted =
            predictions({product(1, "셔츠"), product(2, "바지")}, indexOrders(two), false, kNow);
        // Four units come to just over 3.0 and pass the limit; with three, product 1 would be
        // dropped and the size would be 1.
        QCOMPARE(sorted->size(), 2);
        QCOMPARE(sorted->first().name, QStringLiteral("바지"));
    }

    // --- tables and chart figures -----------------------------------------------------------------------

    void marginOrder() {
        auto stat = [](const char* name, double cost, double average) {
            ProductSaleStat s;
            s.productName = QString::fromUtf8(name);
            s.costPrice = cost;
            s.averageSalePrice = average;
            return s;
        };
        const QList<ProductSaleStat> stats{stat("a", 15000, 12000), stat("b", 0, 12000),
                                           stat("c", 5000, 10000),  stat("d", 1000, 0),
                                           stat("e", 0, 20000),     stat("f", 10000, 20000)};
        // The rate is (average - cost) / average in percent: f is (20000 - 10000) / 20000 = 50 and
        // a is (12000 - 15000) / 12000 = -25. f precedes c at an equal 50 because its margin is
        // 10000 against 5000.
        QStringList order;
        for (const ProductSaleStat& s : marginRows(stats))
            order << s.productName + "=" + QString::number(shownRate(s), 'f', 1);
        // Equal rates (100: no cost) go by margin amount; d has no sales.
        QCOMPARE(order.join(' '), QStringLiteral("e=100.0 b=100.0 f=50.0 c=50.0 a=-25.0"));
        // A zero average would otherwise be a division by zero, so the rate is given as 0.
        QCOMPARE(shownRate(stat("d", 1000, 0)), 0.0);
        QCOMPARE(searched(stats, QStringLiteral("")).size(), 6);
    }

    void paging_data() {
        // Pages are numbered from 1, and an empty table still has one page. 23 rows by 10 need 3
        // pages, so page 4 is pulled back to 3; page 0 is raised to 1.
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("clamped");
        QTest::addRow("23 by 5") << 23 << 5 << 5 << 5 << 5;
        QTest::addRow("23 by 10, page past the end") << 23 << 10 << 4 << 3 << 3;
        QTest::addRow("none") << 0 << 10 << 3 << 1 << 1;
        QTest::addRow("below one") << 4 << 5 << 0 << 1 << 1;
    }

    void paging() {
        QFETCH(int, rows);
        QFETCH(int, size);
        QTEST(pageCount(rows, size), "pages");
        QFETCH(int, page);
        QTEST(clampPage(page, rows, size), "clamped");
    }

    void chartScale_data() {
        // The top is the largest bar plus a tenth, split into four steps: 1000000 gives 1100000
        // and 275000. With no sales the top is 100000. In the tiny row 1.1 / 4 is too small a
        // step, so the interval falls back to 25000 while the top stays 1.1, and the labels run
        // past it. Labels switch to units of 만 (ten thousand) for the larger values, and zero has
        // no label.
        QTest::addColumn<double>("largest");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("interval");
        QTest::addColumn<QStringList>("labels");
        QTest::addRow("no sales") << 0.0 << 100000.0 << 25000.0
                                  << QStringList{"", "2.5만", "5만", "7.5만", "10만"};
        QTest::addRow("a million") << 1000000.0 << 1100000.0 << 275000.0
                                   << QStringList{"", "27.5만", "55만", "82.5만", "110만"};
        QTest::addRow("small") << 8000.0 << 8800.0 << 2200.0
                               << QStringList{"", "2,200", "4,400", "6,600", "8,800"};
        QTest::addRow("tiny: fallback interval")
            << 1.0 << 1.1 << 25000.0 << QStringList{"", "2.5만", "5만", "7.5만", "10만"};
    }

    void chartScale() {
        QFETCH(double, largest);
        DayBar bar;
        bar.confirmed = largest;
        // The empty bar in front checks that the largest value is sought in the whole list and not
        // read from the first entry.
        const Scale s = scaleFor({DayBar{}, bar});
        QFETCH(double, top);
        QFETCH(double, interval);
        QCOMPARE(s.top, top);
        QCOMPARE(s.interval, interval);
        QStringList labels;
        for (int i = 0; i < 5; ++i)
            labels << axisLabel(s.interval * i);
        QTEST(labels, "labels");
    }

    void moneyFormat_data() {
        // Fractions are cut toward zero before the digits are grouped, so -0.7 must show as 0 with
        // no minus sign left over.
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::addRow("zero") << 0.0 << "0";
        QTest::addRow("truncated") << 1234567.9 << "1,234,567";
        QTest::addRow("negative truncated toward zero") << -37041.0 << "-37,041";
        QTest::addRow("small negative") << -0.7 << "0";
    }

    void moneyFormat() {
        QFETCH(double, value);
        QTEST(money(value), "text");
    }
};

ZORV_SEOUL_TEST_MAIN(TstSale)

#include "tst_sale.moc"
