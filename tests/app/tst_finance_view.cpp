/*
 * Checks what the finance page shows by running the real models against a fake HTTP backend and
 * reading the resulting widgets. Except for the tab test, each test begins with open(), which sets
 * the answers, lets the reads finish and only then builds and shows the view. From there a test
 * changes an answer and runs a read again, or sends mouse, wheel and gesture events, and compares
 * labels, table cells, chart series and axes. The two models and the view are held by the fixture,
 * and cleanup() deletes them after each test, the view first.
 */
#include "await_task.h"
#include "backend_test.h"
#include "core/ui/platform_badge.h"
#include "fake_backend.h"
#include "features/sale_and_finance/finance_logic.h"
#include "features/sale_and_finance/finance_view.h"
#include "features/sale_and_finance/finance_view_parts.h"
#include "features/sale_and_finance/sf_logic.h"
#include "features/sale_and_finance/sf_page.h"
#include "features/setting/setting_logic.h"
#include "test_app.h"

#include <QAbstractButton>
#include <QChart>
#include <QDateTimeAxis>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineSeries>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QValueAxis>
#include <QtTest>

using Response = FakeBackend::Response;
using finance_view::SettlementTable;

namespace {
// A negative argument gives a time to come: daysAgo(-2) is two days from now. Being UTC, the text
// ends in "Z".
QString daysAgo(int days) {
    return QDateTime::currentDateTimeUtc().addDays(-days).toString(Qt::ISODate);
}

// An empty completed date is filled with three days ago only for a COMPLETED record. A PENDING one
// keeps it empty, so that the scheduled date is the only one it can be placed by. An empty
// scheduled date becomes three days ago for either status.
QJsonObject settlement(int id, const QString& platform, double amount, const QString& status = "COMPLETED",
                       const QString& completed = {}, const QString& scheduled = {}) {
    QJsonObject o{{"id", id},
                  {"platform", platform},
                  {"settlement_amount", amount},
                  {"settlement_status", status},
                  {"settlement_method", "BANK"},
                  {"settlement_account", QStringLiteral("계좌 %1").arg(id)},
                  {"scheduled_date", scheduled.isEmpty() ? daysAgo(3) : scheduled},
                  {"completed_date", completed.isEmpty() && status == "COMPLETED" ? daysAgo(3) : completed}};
    return o;
}

// Linked and synchronised always go together here. Cafe24 and ably do not occur in the answer, so
// what the view shows for them has to come from their payouts.
QJsonObject statuses(bool naver, bool zigzag) {
    return QJsonObject{
        {"linkedMarkets", QJsonObject{{"naver", QJsonObject{{"isLinked", naver}, {"isSynced", naver}}},
                                      {"zigzag", QJsonObject{{"isLinked", zigzag}, {"isSynced", zigzag}}}}}};
}
} // namespace

// QtTest calls the private slots one by one, in the order they are declared; a slot ending in
// _data supplies the rows for the test of the same name. The helpers above the slots are not run
// as tests.
class TstFinanceView : public BackendTest {
    Q_OBJECT

    FinanceLogic* logic = nullptr;
    SettingLogic* setting = nullptr;
    FinanceView* view = nullptr;

    // Both answers have to be set before the reads start, and both reads have ended before the
    // view is made, so a test starts with settled data. The width decides between the wide and the
    // narrow layout.
    void open(const QJsonArray& records, bool naver = true, bool zigzag = true, int width = 1280) {
        backend->on("GET", "/service/finance", Response::json(200, records));
        backend->on("GET", "/api/status", Response::json(200, statuses(naver, zigzag)));
        logic = new FinanceLogic(this);
        setting = new SettingLogic(this);
        awaitTask(setting->_checkAllConnections());
        awaitTask(logic->getData());
        view = new FinanceView(logic, setting);
        view->resize(width, 1000);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
    }

    // Without a type argument the result is a QAbstractButton, which is what the click calls need;
    // labels and plain widgets name their type. A missing name stops the run with that name in the
    // message, where assertions are compiled in.
    template <typename T = QAbstractButton> T* child(const QString& name) const {
        T* found = view->findChild<T*>(name);
        Q_ASSERT_X(found, "child", qPrintable(name));
        return found;
    }

    QString text(const QString& name) const { return child<QLabel>(name)->text(); }

    // The label exists whether or not there is data, so its visibility has to be checked along
    // with its wording.
    bool chartEmpty() const {
        auto* empty = child<QLabel>(QStringLiteral("chartEmpty"));
        return empty->isVisible() &&
               empty->text() == QStringLiteral("선택된 기간에 표시할 데이터가 없습니다.");
    }

    // The order is first, previous, next, last: "off, off, on, on" is the first of several pages.
    QStringList pagerEnabled() const {
        QStringList out;
        for (const char* name : {"pagerFirst", "pagerPrevious", "pagerNext", "pagerLast"})
            out << (child(QLatin1String(name))->isEnabled() ? "on" : "off");
        return out;
    }

    // Reads the rows the table holds now, from top to bottom, which is one page and not all the
    // settlements.
    QStringList column(int c) const {
        QStringList out;
        for (int r = 0; r < view->table()->rowCount(); ++r)
            out << view->table()->cellText(r, c);
        return out;
    }

private slots:
    // Runs after each test and after each data row. The view was built on the two models, so it
    // goes before them. Setting the pointers to null lets a test that never calls open() pass
    // through here, as deleting null does nothing.
    void cleanup() {
        delete view;
        view = nullptr;
        delete logic;
        delete setting;
        logic = nullptr;
        setting = nullptr;
    }

    // A failed read empties the settlements; the tab says so instead of showing zeros, and "다시 시도"
    // runs the same read again.
    void failedReadShowsFailureAndRetries() {
        const QJsonArray one{settlement(1, "naver", 5000)};
        // The view is first built on a good, empty read, so the failure reaches it as a change
        // while it is already on screen.
        open(QJsonArray{});
        backend->on("GET", "/service/finance", Response::json(500, QJsonObject{}));
        awaitTask(logic->getData());
        // Drops the reads made so far, so that the count further down covers the retry alone.
        backend->clearRequests();

        auto* failure = child<QWidget>(QStringLiteral("loadFailure"));
        QVERIFY(failure->isVisible());
        QCOMPARE(text("loadFailureText"), QStringLiteral("데이터를 불러오지 못했습니다."));
        QCOMPARE(test_app::visibleZeroFigures(view), QStringList());

        backend->on("GET", "/service/finance", Response::json(200, one));
        auto* retry = child<QPushButton>(QStringLiteral("retryLoad"));
        QCOMPARE(retry->text(), QStringLiteral("다시 시도"));
        // Two clicks in a row must lead to one request: the second one arrives while the first
        // read is under way and must not start another.
        QTest::mouseClick(retry, Qt::LeftButton);
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_VERIFY(!failure->isVisible());
        // The request count is taken once the model has stopped loading, not merely when the
        // failure message has gone.
        QTRY_VERIFY(!logic->isLoading());
        QCOMPARE(backend->requestsTo("/service/finance").size(), 1);
        QCOMPARE(view->table()->rowCount(), 1);

        // A failed refresh-all empties what was held and shows the failure again.
        backend->on("GET", "/service/finance/reload", Response::json(500, QJsonObject{}));
        // The reload has a path of its own, so the good answer still set for the plain read does
        // not come into it.
        awaitTask(logic->getDataReload());
        QVERIFY(failure->isVisible());
        QCOMPARE(view->table()->rowCount(), 0);
    }

    // No records still make one page, with nowhere to go from it. Income and expense keep their
    // sign at zero, the other figures have none, and the period figures leave out the currency.
    void emptyState() {
        open(QJsonArray{});
        QVERIFY(chartEmpty());
        QCOMPARE(view->table()->rowCount(), 0);
        QCOMPARE(view->pagerText(), QStringLiteral("1 / 1"));
        QCOMPARE(pagerEnabled(), QStringList({"off", "off", "off", "off"}));
        QCOMPARE(text("summary_income"), QStringLiteral("+ 0 원"));
        QCOMPARE(text("summary_expense"), QStringLiteral("- 0 원"));
        for (const char* key : {"summary_accumulated", "summary_year", "summary_threeMonths", "summary_month",
                                "summary_pending", "platformTotal_naver", "platformTotal_zigzag"})
            QCOMPARE(text(QLatin1String(key)), QStringLiteral("0 원"));
        QCOMPARE(text("periodIncome"), QStringLiteral("+ 0"));
        QCOMPARE(text("periodExpense"), QStringLiteral("- 0"));
        QCOMPARE(text("periodNet"), QStringLiteral("0"));
    }

    // 25 records at ten rows a page make three pages. The rows come out in the reverse of the
    // order given here, so page one starts at 25, page two runs from 15 to 6 and page three holds
    // the last five.
    void pagesCountDown() {
        QJsonArray records;
        for (int id = 1; id <= 25; ++id)
            records << settlement(id, id % 2 ? "naver" : "zigzag", 1000 * id);
        open(records);
        QCOMPARE(view->pagerText(), QStringLiteral("1 / 3"));
        QCOMPARE(column(0).first(), QStringLiteral("25"));
        QCOMPARE(pagerEnabled(), QStringList({"off", "off", "on", "on"}));
        QTest::mouseClick(child("pagerNext"), Qt::LeftButton);
        QCOMPARE(view->pagerText(), QStringLiteral("2 / 3"));
        QCOMPARE(column(0), QStringList({"15", "14", "13", "12", "11", "10", "9", "8", "7", "6"}));
        QTest::mouseClick(child("pagerLast"), Qt::LeftButton);
        QCOMPARE(view->pagerText(), QStringLiteral("3 / 3"));
        QCOMPARE(column(0), QStringList({"5", "4", "3", "2", "1"}));
        QCOMPARE(pagerEnabled(), QStringList({"on", "on", "off", "off"}));

        // A reload that leaves 8 keeps the page: empty table, "3 / 1", the way back open.
        QJsonArray fewer;
        for (int id = 1; id <= 8; ++id)
            fewer << settlement(id, "naver", 1000);
        backend->on("GET", "/service/finance/reload", Response::json(200, fewer));
        awaitTask(logic->getDataReload());
        QCOMPARE(view->pagerText(), QStringLiteral("3 / 1"));
        QCOMPARE(view->table()->rowCount(), 0);
        QCOMPARE(pagerEnabled(), QStringList({"on", "on", "off", "off"}));
        // Going back lowers the page number by one even while it is above the page count, so page
        // 2 of 1 is passed on the way. Only on page 1 do the eight rows come back.
        QTest::mouseClick(child("pagerPrevious"), Qt::LeftButton);
        QCOMPARE(view->pagerText(), QStringLiteral("2 / 1"));
        QTest::mouseClick(child("pagerFirst"), Qt::LeftButton);
        QCOMPARE(view->pagerText(), QStringLiteral("1 / 1"));
        QCOMPARE(column(0), QStringList({"8", "7", "6", "5", "4", "3", "2", "1"}));
    }

    void tableCells() {
        // This record carries the odd values: a negative amount with a fraction, a completed text
        // that is not a full date and, after the next line, no account key at all. It comes second
        // in the answer and therefore first in each column below.
        QJsonObject noAccount = settlement(2, "cafe24", -12345.9, "PENDING", "2024-5", "2024-05-20");
        noAccount.remove("settlement_account");
        open(QJsonArray{settlement(1, "zigzag", 12000, "COMPLETED", "2024-05-21T09:00:00Z", "2024-05-20"),
                        noAccount});
        QCOMPARE(column(1), QStringList({"CAFE24", "ZIGZAG"}));
        QCOMPARE(column(2), QStringList({"-", "2024-05-21"}));
        QCOMPARE(column(3), QStringList({"2024-05-20", "2024-05-20"}));
        // The fraction is cut off, not rounded: -12345.9 shows as -12,345, where rounding would
        // give -12,346.
        QCOMPARE(column(4), QStringList({"-12,345원", "12,000원"}));
        QCOMPARE(column(5), QStringList({"-", "계좌 1"}));
        QCOMPARE(column(6), QStringList({"PENDING", "COMPLETED"}));
        // Five equal columns after ID and platform, never below 85 pixels.
        SettlementTable table;
        // At 600 pixels the five columns share 600 - 40 - 60 = 500, which is 100 each. At 300 they
        // would get 40 each, so the lower limit of 85 applies, and 40 + 60 + 5 * 85 gives the
        // minimum width of 525.
        table.resize(600, 500);
        QCOMPARE(table.columnWidth(0), 40);
        QCOMPARE(table.columnWidth(1), 60);
        QCOMPARE(table.columnWidth(4), 100);
        QVERIFY(table.minimumWidth() >= 525); // narrower cards scroll sideways
        table.resize(300, 500);
        QCOMPARE(table.columnWidth(6), 85);
        // Grabbing renders the table into a pixmap, so its painting code runs as well.
        QVERIFY(!view->table()->grab().isNull());
    }

    void scheduledOnlyTooltip() {
        // With no completed date, the payout is placed on the chart by its scheduled date, and the
        // tooltip labels that date as the scheduled one.
        open(QJsonArray{settlement(7, "ably", 54000, "PENDING", "", "2024-05-20")});
        QVERIFY(chartEmpty()); // outside the month
        QTest::mouseClick(child(QStringLiteral("period_6")), Qt::LeftButton);
        QCOMPARE(view->period(), ChartPeriod::all);
        QVERIFY(!chartEmpty());
        QLineSeries* ably = view->series("ably");
        QCOMPARE(ably->count(), 1);
        // A date without a time becomes the start of that day in local time, so the expected value
        // is built in local time too.
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(qint64(ably->at(0).x())), QDate(2024, 5, 20).startOfDay());
        QCOMPARE(ably->at(0).y(), 54000.0);
        // The plot area has no size until the chart is laid out, and a position mapped before that
        // would not be where the point is drawn.
        QTRY_VERIFY(view->chartView()->chart()->plotArea().width() > 0);
        // The data point becomes a pixel to click in two steps: from axis values to a position in
        // the chart, then from the scene to the viewport.
        const QPointF scene = view->chartView()->chart()->mapToPosition(ably->at(0), ably);
        const QPoint at = view->chartView()->mapFromScene(scene);
        QTest::mouseClick(view->chartView()->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(view->tooltipLines(), QStringList({"예정일: 2024-05-20", "54,000 원", "ABLY"}));
        // A tap away from every point closes it.
        QTest::mouseClick(view->chartView()->viewport(), Qt::LeftButton, {}, at + QPoint(0, 80));
        QVERIFY(view->tooltipLines().isEmpty());
    }

    // Each row runs the whole test again with its own open() and cleanup(). The column names have
    // to match the variables fetched in the test.
    void switchesFollowSynchronisation_data() {
        QTest::addColumn<bool>("naver");
        QTest::addColumn<bool>("zigzag");
        QTest::addRow("both synchronised") << true << true;
        QTest::addRow("naver not synchronised") << false << true;
        QTest::addRow("neither") << false << false;
    }

    // Every marketplace with payouts has its series, switch and total, and the totals add up to the
    // accumulated sum; an unsynchronised marketplace's switch starts off.
    void switchesFollowSynchronisation() {
        QFETCH(bool, naver);
        QFETCH(bool, zigzag);
        // Ably has a negative payout and cafe24 a pending one, which shows what goes into a total
        // and what only into the chart. These two are missing from the status answer, yet their
        // switches start on in each row.
        open(QJsonArray{settlement(1, "naver", 1000), settlement(2, "zigzag", 2000),
                        settlement(3, "ably", 3000), settlement(4, "cafe24", 4000),
                        settlement(5, "ably", -500), settlement(6, "cafe24", 700, "PENDING")},
             naver, zigzag);
        const QStringList keys{"naver", "zigzag", "cafe24", "ably"};
        for (const QString& key : keys) {
            QVERIFY2(child(QStringLiteral("toggle_") + key)->isVisible(), qPrintable(key));
            QVERIFY2(child<QWidget>(QStringLiteral("platformRow_") + key)->isVisible(), qPrintable(key));
        }
        QCOMPARE(view->switchOn("naver"), naver);
        QCOMPARE(view->switchOn("zigzag"), zigzag);
        QVERIFY(view->switchOn("cafe24") && view->switchOn("ably"));
        // Each series holds its own marketplace's payouts, in its badge colour.
        QCOMPARE(view->series("naver")->count(), naver ? 1 : 0);
        // Switching a marketplace off empties its series but does not remove it, so series() still
        // returns one, with a count of 0.
        QCOMPARE(view->series("zigzag")->count(), zigzag ? 1 : 0);
        QCOMPARE(view->series("cafe24")->count(), 2);
        QCOMPARE(view->series("ably")->count(), 2);
        QCOMPARE(view->series("cafe24")->color(), PlatformBadge::styleFor("cafe24").background);
        QCOMPARE(view->series("ably")->color(), PlatformBadge::styleFor("ably").background);
        QVERIFY(!chartEmpty());
        // The switches act on the chart alone: the table keeps all six rows and the totals stay
        // the same in each data row.
        QCOMPARE(view->table()->rowCount(), 6);
        // 1,000 + 2,000 + 3,000 + 4,000 - 500 = 9,500. The pending 700 is left out here and in the
        // cafe24 total, though it is a point in the cafe24 series.
        QCOMPARE(text("summary_accumulated"), QStringLiteral("9,500 원"));
        QCOMPARE(text("platformTotal_naver"), QStringLiteral("1,000 원"));
        QCOMPARE(text("platformTotal_zigzag"), QStringLiteral("2,000 원"));
        QCOMPARE(text("platformTotal_cafe24"), QStringLiteral("4,000 원"));
        QCOMPARE(text("platformTotal_ably"), QStringLiteral("2,500 원"));
        for (const QString& key : {QStringLiteral("ably"), QStringLiteral("cafe24")}) {
            QTest::mouseClick(child(QStringLiteral("toggle_") + key), Qt::LeftButton);
            QVERIFY(!view->switchOn(key));
            QCOMPARE(view->series(key)->count(), 0);
        }
    }

    // A marketplace neither synchronised nor paying out has no switch and no total.
    void quietMarketplacesAreNotListed() {
        // Either reason is enough to be listed: zigzag is synchronised without payouts and shows a
        // total of 0, while ably has a payout without being synchronised. Naver and cafe24 have
        // neither. Their widgets exist all the same, only hidden, or child() would not find them.
        open(QJsonArray{settlement(1, "ably", 3000)}, false, true);
        for (const char* key : {"naver", "cafe24"}) {
            QVERIFY(!child(QStringLiteral("toggle_") + QLatin1String(key))->isVisible());
            QVERIFY(!child<QWidget>(QStringLiteral("platformRow_") + QLatin1String(key))->isVisible());
        }
        QVERIFY(child("toggle_zigzag")->isVisible());
        QCOMPARE(text("platformTotal_zigzag"), QStringLiteral("0 원"));
        QVERIFY(child("toggle_ably")->isVisible());
        QCOMPARE(text("platformTotal_ably"), QStringLiteral("3,000 원"));
    }

    void switchFollowsALaterSynchronisation() {
        // Both switches end up off, for different reasons: naver because it is not synchronised,
        // zigzag because of the click below.
        open(QJsonArray{settlement(1, "naver", 1000), settlement(2, "zigzag", 2000)}, false, true);
        QVERIFY(!view->switchOn("naver"));
        QTest::mouseClick(child("toggle_zigzag"), Qt::LeftButton);
        QVERIFY(!view->switchOn("zigzag"));
        // Zigzag is reported synchronised both times, so its switch being off can only come from
        // the click, while naver changes from false to true. No settlements are read again: the
        // naver point comes from data already held.
        backend->on("GET", "/api/status", Response::json(200, statuses(true, true)));
        awaitTask(setting->_checkAllConnections());
        QVERIFY(child("toggle_naver")->isVisible());
        QVERIFY(view->switchOn("naver"));
        QCOMPARE(view->series("naver")->count(), 1);
        QVERIFY(!view->switchOn("zigzag")); // the user's own choice stays
    }

    void periodButtonsAndSummary() {
        // Records 1 and 2 fall in the month, record 3 only in the year, and record 4 is due in the
        // future and pending, so it counts as a chart point and in the pending sum but in no
        // income.
        open(QJsonArray{settlement(1, "naver", 1000, "COMPLETED", daysAgo(2)),
                        settlement(2, "naver", -400, "COMPLETED", daysAgo(3)),
                        settlement(3, "zigzag", 5000, "COMPLETED", daysAgo(200)),
                        settlement(4, "zigzag", 9000, "PENDING", "", daysAgo(-2))});
        QCOMPARE(view->period(), ChartPeriod::month);
        // child() returns the base button type here; the selected state belongs to PillButton,
        // hence the cast.
        QVERIFY(static_cast<finance_view::PillButton*>(child("period_1"))->isSelected());
        QCOMPARE(text("periodIncome"), QStringLiteral("+ 1,000"));
        QCOMPARE(text("periodExpense"), QStringLiteral("- 400"));
        QCOMPARE(text("periodNet"), QStringLiteral("600"));
        QCOMPARE(view->series("naver")->count(), 2);
        QCOMPARE(view->series("zigzag")->count(), 1); // the pending one, due in two days
        QTest::mouseClick(child("period_3"), Qt::LeftButton);
        QCOMPARE(view->period(), ChartPeriod::year);
        QVERIFY(!static_cast<finance_view::PillButton*>(child("period_1"))->isSelected());
        // 1,000 - 400 + 5,000 = 5,600: the longer period brings in the payout from 200 days ago,
        // which is also the second zigzag point.
        QCOMPARE(text("periodNet"), QStringLiteral("5,600"));
        QCOMPARE(view->series("zigzag")->count(), 2);
        QCOMPARE(text("summary_accumulated"), QStringLiteral("5,600 원"));
        QCOMPARE(text("summary_month"), QStringLiteral("600 원"));
        // This holds on any day only if the year is counted back from now. In a calendar year, a
        // payout 200 days old would belong to the year before until about the middle of July.
        QCOMPARE(text("summary_year"), QStringLiteral("5,600 원"));
        QCOMPARE(text("summary_pending"), QStringLiteral("9,000 원"));
        // The points run oldest first.
        QVERIFY(view->series("naver")->at(0).x() < view->series("naver")->at(1).x());
    }

    void zoomAndPanTheTimeAxisOnly() {
        // One payout a day for twenty days spreads the points along the time axis, so that some
        // are still in view after zooming in twice.
        QJsonArray records;
        for (int day = 1; day <= 20; ++day)
            records << settlement(day, "naver", 1000 * day, "COMPLETED", daysAgo(day));
        open(records);
        auto* axisX = qobject_cast<QDateTimeAxis*>(view->chartView()->chart()->axes(Qt::Horizontal).first());
        auto* axisY = qobject_cast<QValueAxis*>(view->chartView()->chart()->axes(Qt::Vertical).first());
        QTRY_VERIFY(view->chartView()->chart()->plotArea().width() > 0);
        // The starting ranges are kept for comparison: the time span has to shrink, while the
        // amount range must stay exactly as it is.
        const qint64 span = axisX->min().msecsTo(axisX->max());
        const double yMin = axisY->min();
        const double yMax = axisY->max();
        const QPoint centre = view->chartView()->chart()->plotArea().center().toPoint();
        // Taps a point in view: its tooltip opens. Zooming and panning close it.
        const auto tapAPoint = [&] {
            QLineSeries* naver = view->series("naver");
            const QRectF plot = view->chartView()->chart()->plotArea();
            // After a zoom many points lie outside the plot, so the first one at least 10 pixels
            // inside its edges is taken. The result is false if there is none, or if the tap opens
            // no tooltip.
            for (const QPointF& point : naver->points()) {
                const QPoint at =
                    view->chartView()->mapFromScene(view->chartView()->chart()->mapToPosition(point, naver));
                if (plot.adjusted(10, 10, -10, -10).contains(at)) {
                    QTest::mouseClick(view->chartView()->viewport(), Qt::LeftButton, {}, at);
                    return !view->tooltipLines().isEmpty();
                }
            }
            return false;
        };
        QVERIFY(tapAPoint());
        // An angle of 120 is one ordinary wheel notch, turned upwards, which has to zoom in.
        QWheelEvent wheel(centre, view->chartView()->mapToGlobal(centre), {}, QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->chartView()->viewport(), &wheel);
        // Asks for a span more than a tenth shorter, which leaves the exact zoom factor free to
        // change.
        QVERIFY(axisX->min().msecsTo(axisX->max()) < span * 0.9);
        QCOMPARE(axisY->min(), yMin);
        QCOMPARE(axisY->max(), yMax);
        QVERIFY(view->tooltipLines().isEmpty());
        // A trackpad pinch zooms the same way.
        QVERIFY(tapAPoint());
        // Measured after the wheel zoom, so that the pinch has to narrow the range further by
        // itself.
        const qint64 zoomed = axisX->min().msecsTo(axisX->max());
        // The value of a native zoom gesture is the change in scale, so a positive 0.25 zooms in.
        // It is sent to the chart view itself, while the wheel event went to its viewport.
        QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, centre,
                                  centre, view->chartView()->mapToGlobal(centre), 0.25, QPointF());
        QApplication::sendEvent(view->chartView(), &pinch);
        QVERIFY(axisX->min().msecsTo(axisX->max()) < zoomed * 0.9);
        QCOMPARE(axisY->min(), yMin);
        QVERIFY(view->tooltipLines().isEmpty());
        QVERIFY(tapAPoint());
        const QDateTime before = axisX->min();
        // Dragging 60 pixels to the right pulls earlier dates into view, so the start of the time
        // axis moves back.
        QTest::mousePress(view->chartView()->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseMove(view->chartView()->viewport(), centre + QPoint(60, 0));
        QTest::mouseRelease(view->chartView()->viewport(), Qt::LeftButton, {}, centre + QPoint(60, 0));
        QVERIFY(axisX->min() < before);
        QCOMPARE(axisY->min(), yMin);
        QVERIFY(view->tooltipLines().isEmpty()); // closed by the pan, and a drag is no tap
    }

    void largeFiguresStayWhole() {
        // Both amounts are far above the 32-bit integer limit of about 2.1 billion, yet a double
        // holds them exactly. A narrowing or an exponent in the formatting would show:
        // 987,654,321,098 - 123,456,789,012 = 864,197,532,086.
        open(QJsonArray{settlement(1, "naver", 987654321098.0), settlement(2, "naver", -123456789012.0)});
        QCOMPARE(text("periodIncome"), QStringLiteral("+ 987,654,321,098"));
        QCOMPARE(text("periodNet"), QStringLiteral("864,197,532,086"));
        QCOMPARE(text("summary_accumulated"), QStringLiteral("864,197,532,086 원"));
        // The picture is written only if this variable names a directory, so an ordinary run
        // leaves no files behind.
        const QString dir = qEnvironmentVariable("ZORV_SHOTS_DIR");
        if (!dir.isEmpty())
            view->grab().save(dir + "/finance_large_figures.png");
    }

    void hoverStopsThePageScrolling() {
        open(QJsonArray{settlement(1, "naver", 1000)});
        // The enter and leave events are sent by hand, which keeps the result independent of where
        // the real pointer is.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(view->chartView(), &enter);
        QVERIFY(view->isHovering());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view->chartView(), &leave);
        QVERIFY(!view->isHovering());
    }

    void wideAndNarrow() {
        open(QJsonArray{settlement(1, "naver", 1000)}, true, true, 1200);
        QVERIFY(view->isWide());
        QCOMPARE(child<QWidget>("topSection")->height(), 400);
        QCOMPARE(child<QWidget>("chartSidebar")->width(), 230);
        // Waits for the layout to share out the width, which need not be done when open() returns.
        QTRY_VERIFY(child<QWidget>("tableCard")->width() > 2 * child<QWidget>("platformCard")->width());
        view->resize(700, 1000);
        QVERIFY(!view->isWide());
        QCOMPARE(child<QWidget>("chartCard")->height(), 450);
        // Two buttons share a row: (700 - 72) / 2 = 314 each. The last button has a row to itself
        // and takes 700 - 64 = 636, which is two buttons and a gap of 8.
        QCOMPARE(child("period_0")->width(), (700 - 72) / 2);
        QCOMPARE(child("period_6")->width(), 700 - 64);
        // The state survives the change of layout.
        QCOMPARE(view->table()->rowCount(), 1);
        QCOMPARE(view->pagerText(), QStringLiteral("1 / 1"));
        QCOMPARE(view->series("naver")->count(), 1);
        // The new chart's axes take the range again.
        auto* axisY = qobject_cast<QValueAxis*>(view->chartView()->chart()->axes(Qt::Vertical).first());
        // The one payout of 1,000, three days old, has to lie strictly inside both ranges, which
        // axes left without the data's range would not ensure.
        QVERIFY(axisY->min() < 1000 && axisY->max() > 1000);
        auto* axisX = qobject_cast<QDateTimeAxis*>(view->chartView()->chart()->axes(Qt::Horizontal).first());
        QVERIFY(axisX->min() < QDateTime::currentDateTime().addDays(-3) &&
                axisX->max() > QDateTime::currentDateTime().addDays(-3));
    }

    void pageTabsFollowTheModel() {
        backend->on("GET", "/api/status", Response::json(200, statuses(true, true)));
        SFLogic sf;
        SettingLogic settings;
        // The models are declared before the page, so at the end of the test the page is destroyed
        // first.
        SFPage page(&sf, &settings);
        QCOMPARE(page.tabBar()->count(), 2);
        QCOMPARE(page.tabBar()->tabText(0), QStringLiteral("매출 내역"));
        QCOMPARE(page.tabBar()->tabText(1), QStringLiteral("정산 내역"));
        QCOMPARE(page.stack()->currentIndex(), 0);
        // The link is tested both ways: a change in the model switches the page, then a change in
        // the tab bar has to reach the model.
        sf.changeTab(1);
        QCOMPARE(page.stack()->currentWidget(), page.financeView());
        page.tabBar()->setCurrentIndex(0);
        QCOMPARE(sf.tabIndex(), 0);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TstFinanceView)
#include "tst_finance_view.moc"
