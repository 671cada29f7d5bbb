// Sales tab of the large seller: 2,000 products, 20,000 orders (50,000 lines), 150,000 daily records over
// 180 days. Each case is what one frame does after a change: a rebuild at 90 days (merges, summary, growth,
// trend, chart and paint), a marketplace flip, a statistics run after a period change, a search keystroke;
// plus the recommendation run and the load (decode and indexing on the worker).
// Run: build/bench/bench_sales (offscreen).
#include "await_task.h"
#include "bench_app.h"
#include "core/global/auth_service.h"
#include "fake_backend.h"
#include "features/home/home_logic.h"
#include "features/order/order_logic.h"
#include "features/product/product_logic.h"
#include "features/sale_and_finance/sale_logic.h"
#include "features/sale_and_finance/sale_view.h"
#include "features/sale_and_finance/sale_view_parts.h"
#include "features/setting/setting_logic.h"
#include "frame.h"
#include "guarded_main.h"
#include "test_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <benchmark/benchmark.h>

namespace {
SaleView* view = nullptr;
SaleLogic* sales = nullptr;
OrderLogic* orders = nullptr;
ProductLogic* products = nullptr;

const QStringList kMarkets{"naver", "zigzag", "ably", "cafe24"};
const QStringList kCodes{"PURCHASE_DECIDED", "PAYED", "DELIVERING", "CANCELED", "RETURNED"};

QByteArray salesAnswer() {
    const QDate today = QDate::currentDate();
    QJsonObject answer;
    for (int m = 0; m < kMarkets.size(); ++m) {
        QJsonArray list;
        for (int i = 0; i < 150000 / 4; ++i) {
            const int product = 1 + (i * 7 + m * 13) % 2000;
            QJsonObject statuses;
            for (int k = 0; k < 1 + i % 3; ++k)
                statuses.insert(
                    kCodes[(i + k) % kCodes.size()],
                    QJsonObject{{"amount", 10000.0 + (i * 31 + k) % 90000}, {"count", 1 + i % 4}});
            list << QJsonObject{{"date", today.addDays(-(i % 180)).toString(Qt::ISODate)},
                                {"product_id", product},
                                {"statuses", statuses},
                                {"totalAmount", 0},
                                {"totalCnt", 0}};
        }
        answer.insert(kMarkets[m], list);
    }
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

QJsonArray catalogue() {
    QJsonArray list;
    for (int i = 1; i <= 2000; ++i)
        list << QJsonObject{{"id", i},
                            {"represent_product_name", QStringLiteral("오버핏 셔츠 %1").arg(i)},
                            {"represent_image_url", QString()},
                            {"represent_sale_price", 5000 + (i * 37) % 20000}};
    return list;
}

QJsonObject orderAnswer() {
    const QDateTime now = QDateTime::currentDateTime();
    QJsonObject data;
    for (int m = 0; m < kMarkets.size(); ++m) {
        QJsonArray list;
        for (int o = m; o < 20000; o += kMarkets.size()) {
            QJsonArray lines;
            for (int l = 0; l < (o % 4 == 0 ? 3 : o % 2 == 0 ? 2 : 3); ++l)
                lines << QJsonObject{
                    {"product_id", 1 + (o * 3 + l * 101) % 2000},
                    {"quantity", 1 + (o + l) % 3},
                    {"option_config", QStringLiteral("색상: %1 / 사이즈: %2").arg(l).arg(o % 4)},
                    {"product_order_status", o % 23 == 0 ? "CANCELED" : "PAYED"}};
            list << QJsonObject{{"order_date", now.addSecs(-qint64(o) * 777).toString(Qt::ISODate)},
                                {"products", lines}};
        }
        data.insert(kMarkets[m], list);
    }
    return data;
}

void settle() {
    settleFrame(view);
}

void waitIdle() {
    while (view->statsBusy() || view->forecastBusy())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_RebuildAt90Days(benchmark::State& state) {
    view->_onDurationChanged(90);
    waitIdle();
    settle();
    for (auto _ : state) {
        view->rebuild();
        settle();
    }
}
BENCHMARK(BM_RebuildAt90Days)->Unit(benchmark::kMillisecond);

void BM_ChartPaintOnly(benchmark::State& state) {
    for (auto _ : state)
        view->chart()->viewport()->repaint();
}
BENCHMARK(BM_ChartPaintOnly)->Unit(benchmark::kMillisecond);

// A change's own frame: layouts and the repaint, without the posted deferred runs (the event loop runs
// those after the paint).
void paintFrame() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    view->repaint();
}

// A marketplace flip: merges again, rebuilds, paints. Its statistics run is measured below.
void BM_MarketplaceFlip(benchmark::State& state) {
    for (auto _ : state) {
        view->_togglePlatform(QStringLiteral("zigzag"));
        paintFrame();
        state.PauseTiming();
        waitIdle();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MarketplaceFlip)->Unit(benchmark::kMillisecond);

// The deferred statistics run after a flip, with the tables' repaint.
void BM_StatsAfterFlip(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        view->_togglePlatform(QStringLiteral("zigzag"));
        paintFrame();
        state.ResumeTiming();
        waitIdle();
        settle();
    }
}
BENCHMARK(BM_StatsAfterFlip)->Unit(benchmark::kMillisecond);

// A period change's own frame (7, 30, 90 days in turn).
void BM_PeriodChange(benchmark::State& state) {
    const int periods[] = {7, 30, 90};
    int i = 0;
    for (auto _ : state) {
        view->_onDurationChanged(periods[i++ % 3]);
        paintFrame();
        state.PauseTiming();
        waitIdle();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PeriodChange)->Unit(benchmark::kMillisecond);

// The deferred statistics run after a period change, with the tables' repaint.
void BM_StatsAfterPeriodChange(benchmark::State& state) {
    const int periods[] = {7, 30, 90};
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        view->_onDurationChanged(periods[i++ % 3]);
        paintFrame();
        state.ResumeTiming();
        waitIdle();
        settle();
    }
}
BENCHMARK(BM_StatsAfterPeriodChange)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state) {
    const QStringList texts{"1", "12", "123", "셔츠", ""};
    int i = 0;
    for (auto _ : state) {
        view->searchField()->setText(texts[i++ % texts.size()]);
        settle();
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_TablePage(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        view->setOptionPage(1 + i++ % 50);
        settle();
    }
}
BENCHMARK(BM_TablePage)->Unit(benchmark::kMillisecond);

void BM_RecommendationRun(benchmark::State& state) {
    for (auto _ : state) {
        view->_recalculatePredictions();
        waitIdle();
    }
    state.counters["entries"] = double(view->recommendations().size());
}
BENCHMARK(BM_RecommendationRun)->Unit(benchmark::kMillisecond);

// Parsing the order dates: once per orders answer, on the first run after it arrives.
void BM_OrderIndex(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(sale_figures::indexOrders(orders->allOrders()));
}
BENCHMARK(BM_OrderIndex)->Unit(benchmark::kMillisecond);

// Whether the orders answer changed since it was indexed: the same answer shares its data.
void BM_OrdersUnchangedCheck(benchmark::State& state) {
    // A copy, as a holder of the answer keeps one: comparing it shares the data, not the object.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const QJsonObject kept = orders->data();
    for (auto _ : state)
        benchmark::DoNotOptimize(kept == orders->data());
}
BENCHMARK(BM_OrdersUnchangedCheck)->Unit(benchmark::kMicrosecond);

// The whole load over loopback; the worker's decode and indexing time beside it.
void BM_Load(benchmark::State& state) {
    qint64 decode = 0;
    for (auto _ : state) {
        awaitTask(sales->getDataReload());
        decode += sales->lastDecodeMs();
        state.PauseTiming();
        waitIdle();
        state.ResumeTiming();
    }
    state.counters["worker_ms"] = benchmark::Counter(double(decode) / double(state.iterations()));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

namespace {
int run(int argc, char** argv) {
    BenchApp bench(argc, argv);
    FakeBackend backend;
    FakeBackend::Response answer;
    answer.body = salesAnswer();
    backend.on("GET", "/service/sale", answer);
    backend.on("GET", "/service/product", FakeBackend::Response::json(200, catalogue()));
    backend.on("GET", "/service/order",
               FakeBackend::Response::json(200, QJsonObject{{"result", true}, {"data", orderAnswer()}}));
    backend.on("GET", "/service/stock",
               FakeBackend::Response::json(200, QJsonObject{{"result", true}, {"data", QJsonObject{}}}));
    backend.on("GET", "/api/status", BenchApp::syncedStatus({"naver", "zigzag", "cafe24"}));
    BenchApp::use(backend);
    SaleLogic saleLogic;
    ProductLogic productLogic;
    OrderLogic orderLogic;
    SettingLogic setting;
    HomeLogic home;
    sales = &saleLogic;
    orders = &orderLogic;
    products = &productLogic;
    awaitTask(setting._checkAllConnections());
    awaitTask(productLogic.loadData());
    awaitTask(orderLogic.loadDatas());
    awaitTask(saleLogic.getData());
    SaleView page(&saleLogic, &productLogic, &orderLogic, &setting, &home);
    page.resize(1400, 1000);
    page.show();
    view = &page;
    waitExposed(&page);
    waitIdle();
    return bench.runBenchmarks();
}
} // namespace

int main(int argc, char** argv) {
    return guardedMain(run, argc, argv);
}
