// Settlement tab with 3,000 settlements over five years: a period change, a marketplace switch, a table page
// change, a wheel zoom and a drag pan, each with the repaint of the frame that follows; and the load's
// parse on the worker. Run: build/bench/bench_finance (offscreen).
#include "await_task.h"
#include "bench_app.h"
#include "core/global/auth_service.h"
#include "fake_backend.h"
#include "features/sale_and_finance/finance_logic.h"
#include "features/sale_and_finance/finance_view.h"
#include "features/sale_and_finance/finance_view_parts.h"
#include "features/setting/setting_logic.h"
#include "frame.h"
#include "guarded_main.h"
#include "test_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QWindow>
#include <benchmark/benchmark.h>

namespace {
// Registered benchmarks are free functions that take only a State, so they reach the page and its
// data through these two pointers. run() sets both to its own locals before the benchmarks start,
// so they are valid only while run() is active. The page is shared: each case starts from the
// period, page and switches the last one left, unless it sets them itself.
FinanceLogic* logic = nullptr;
FinanceView* view = nullptr;

// With 3,000 rows the step is 157,680,000 s / 3,000 = 52,560 s, or 14.6 hours. The product is
// taken in 64 bits and before the division, since in 32 bits it would overflow from row 14 on.
QJsonArray settlements(int count) {
    const QStringList markets{"naver", "zigzag", "ably", "cafe24"};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        // Spread over five years, newest last; a few deductions, the latest few still pending.
        const QDateTime scheduled =
            now.addSecs(-qint64(5 * 365 * 24 * 3600) + qint64(i) * (5 * 365 * 24 * 3600) / count);
        const bool paid = i < count - 20;
        // Row 17 is a deduction of -(1000 + 17 * 100) = -2,700; row 1 is an income of 50,000 +
        // 7,919 = 57,919. Of 3,000 rows, 2,980 to 2,999 are pending and carry a null completed
        // date.
        list << QJsonObject{
            {"id", i + 1},
            {"user_id", 1},
            {"platform", markets[i % markets.size()]},
            {"settlement_amount", i % 17 == 0 ? -(1000 + i % 30 * 100) : 50000 + (i * 7919) % 2000000},
            {"settlement_status", paid ? "COMPLETED" : "PENDING"},
            {"settlement_method", "계좌이체"},
            {"settlement_account", "국민은행 123-45-6789"},
            {"scheduled_date", scheduled.date().toString(Qt::ISODate)},
            {"completed_date", paid ? QJsonValue(scheduled.addSecs(3 * 3600).toString(Qt::ISODate))
                                    : QJsonValue(QJsonValue::Null)}};
    }
    return list;
}

// What one frame does after the change: posted layout and scene updates, then painting the view.
void settle(QWidget* changed = nullptr) {
    QCoreApplication::sendPostedEvents();
    // Outside a running event loop the plain call above holds back deleteLater() requests. Asking
    // for them by type destroys such objects here, so they don't pile up over the iterations.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (changed) {
        changed->repaint();
        return;
    }
    // repaint() paints before it returns, while update() would only post a request and leave the
    // painting outside the timed step.
    view->repaint();
    view->chartView()->viewport()->repaint();
}

// The period change is settled before the loop, so the time is the chart's painting alone, a base
// to hold the other cases against.
void BM_ChartPaintOnly(benchmark::State& state) {
    view->_onPeriodChanged(ChartPeriod::all);
    settle();
    for (auto _ : state)
        view->chartView()->viewport()->repaint();
}
BENCHMARK(BM_ChartPaintOnly)->Unit(benchmark::kMillisecond);

// Leaves painting out: set beside BM_SwitchFlipAllPeriod, it shows how much of a flip is spent on
// the update itself.
void BM_SwitchFlipNoPaint(benchmark::State& state) {
    view->_onPeriodChanged(ChartPeriod::all);
    for (auto _ : state) {
        view->toggleSwitch(QStringLiteral("naver"));
        QCoreApplication::sendPostedEvents();
    }
}
BENCHMARK(BM_SwitchFlipNoPaint)->Unit(benchmark::kMillisecond);

void BM_PeriodChange(benchmark::State& state) {
    const QList<ChartPeriod> cycle{ChartPeriod::month,       ChartPeriod::year,      ChartPeriod::all,
                                   ChartPeriod::threeMonths, ChartPeriod::fiveYears, ChartPeriod::week};
    int i = 0;
    for (auto _ : state) {
        // Neighbours in the cycle differ, also where week wraps round to month, so no step asks
        // for the period just shown. The result is a mean over short and long periods.
        view->_onPeriodChanged(cycle[i++ % cycle.size()]);
        settle();
    }
}
BENCHMARK(BM_PeriodChange)->Unit(benchmark::kMillisecond);

// The heaviest period: every settlement drawn.
void BM_SwitchFlipAllPeriod(benchmark::State& state) {
    view->_onPeriodChanged(ChartPeriod::all);
    for (auto _ : state) {
        view->toggleSwitch(QStringLiteral("naver"));
        settle();
    }
}
BENCHMARK(BM_SwitchFlipAllPeriod)->Unit(benchmark::kMillisecond);

void BM_TablePageChange(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        view->setPage(i++ % 300);
        // Only the table's card is repainted. If no child has this object name, findChild gives
        // null and settle() repaints the whole page, which would change what is measured.
        settle(view->findChild<QWidget*>(QStringLiteral("tableCard")));
    }
}
BENCHMARK(BM_TablePageChange)->Unit(benchmark::kMillisecond);

void BM_WheelZoom(benchmark::State& state) {
    view->_onPeriodChanged(ChartPeriod::all);
    const qreal x = view->chartView()->chart()->plotArea().center().x();
    int i = 0;
    for (auto _ : state) {
        // The factors cancel out, 0.8 * 1.25 = 1, so the zoom swings between two ranges and does
        // not drift however many iterations run.
        view->chartView()->zoomTime(i++ % 2 ? 1.25 : 0.8, x);
        view->chartView()->viewport()->repaint();
    }
}
BENCHMARK(BM_WheelZoom)->Unit(benchmark::kMillisecond);

void BM_DragPan(benchmark::State& state) {
    view->_onPeriodChanged(ChartPeriod::all);
    int i = 0;
    for (auto _ : state) {
        // Steps of -40 and 40 alternate for the same reason: the pan comes back every second
        // iteration.
        view->chartView()->panTime(i++ % 2 ? 40 : -40);
        view->chartView()->viewport()->repaint();
    }
}
BENCHMARK(BM_DragPan)->Unit(benchmark::kMillisecond);

// The whole load over loopback; the worker's parse time is reported beside it.
void BM_Load(benchmark::State& state) {
    qint64 decode = 0;
    for (auto _ : state) {
        awaitTask(logic->getData());
        // Read after the task has finished, as each load reports its own parse time.
        decode += logic->lastDecodeMs();
        QCoreApplication::sendPostedEvents();
    }
    // Mean per load: 10 loads with 120 ms of parsing in total are reported as 12.
    state.counters["parse_ms"] = benchmark::Counter(double(decode) / double(state.iterations()));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(10);
} // namespace

namespace {
int run(int argc, char** argv) {
    // Comes first because it owns the QApplication, which must exist before any widget and outlive
    // them all.
    BenchApp bench(argc, argv);
    FakeBackend backend;
    backend.on("GET", "/service/finance", FakeBackend::Response::json(200, settlements(3000)));
    backend.on("GET", "/api/status", BenchApp::syncedStatus({"naver", "zigzag"}));
    BenchApp::use(backend);
    FinanceLogic finance;
    SettingLogic setting;
    logic = &finance;
    // Both loads finish before the page is built, so neither the connection check nor the first
    // fetch falls into a measurement.
    awaitTask(setting._checkAllConnections());
    awaitTask(finance.getData());
    // Declared after the two logic objects it points to, so it is destroyed before them.
    FinanceView page(&finance, &setting);
    page.resize(1400, 1000);
    page.show();
    view = &page;
    waitExposed(&page);
    return bench.runBenchmarks();
}
} // namespace

int main(int argc, char** argv) {
    return guardedMain(run, argc, argv);
}
