// Products page with a large catalogue: every search keystroke, filter change and page change recomputes
// the derived lists and rebuilds the visible cards. Run: build/bench/bench_products (offscreen).
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/time_zone.h"
#include "fake_backend.h"
#include "features/product/product_logic.h"
#include "features/product/product_page.h"
#include "frame.h"
#include "guarded_main.h"
#include "test_app.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QWindow>
#include <benchmark/benchmark.h>

namespace {
// Times search, filtering and paging over 5,000 generated products served by a fake backend. run()
// loads them into one ProductLogic, shows one ProductPage on it and publishes both through these
// pointers, which must be set before the benchmarks start and hold only while run() is on the
// stack. Most cases change the logic and then call settle(); two leave out one half, so that
// repaint and recomputation can be read apart. The cases share these objects, so state left by one
// is seen by the next.
ProductLogic* logic = nullptr;
QWidget* shownPage = nullptr;

QJsonArray largeCatalogue(int count) {
    const QStringList kinds{"코트", "니트", "원피스", "셔츠", "팬츠", "스커트", "재킷", "후드티"};
    const QStringList looks{"오버핏", "크롭", "와이드", "슬림", "스탠다드", "루즈핏"};
    const QStringList markets{"naver", "zigzag", "cafe24", "ably"};
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        QJsonObject p{
            {"id", i + 1},
            {"represent_product_name",
             looks[i % looks.size()] + " " + kinds[(i / 7) % kinds.size()] + " " + QString::number(i)},
            {"represent_sale_price", 10000 + (i % 50) * 1000},
            {"represent_reg_date",
             QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(i * 600).toString(Qt::ISODate)}};
        // The second test gives each product at least one marketplace, even when no bit of i is
        // set. Product 0 gets only naver; product 5 (binary 101) gets naver and cafe24 from its
        // bits and zigzag from 5 % 4 = 1.
        for (int m = 0; m < markets.size(); ++m)
            if ((i >> m) & 1 || m == i % 4)
                p.insert(markets[m] + "_no", QString::number(i));
        list << p;
    }
    return list;
}

void settle() {
    settleFrame(shownPage);
}

void BM_SearchKeystroke(benchmark::State& state) {
    const QStringList queries{"오", "오버", "오버핏", "오버핏 니", "오버핏 니트", ""};
    int i = 0;
    for (auto _ : state) {
        logic->search(queries[i++ % queries.size()]);
        settle();
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_MarketplaceFilter(benchmark::State& state) {
    for (auto _ : state) {
        logic->togglePlatformFilter("naver");
        settle();
    }
}
BENCHMARK(BM_MarketplaceFilter)->Unit(benchmark::kMillisecond);

void BM_PageChange(benchmark::State& state) {
    // The search case can stop on any of its queries, so the search is cleared before paging.
    logic->clearSearch();
    int i = 0;
    for (auto _ : state) {
        // Odd passes go forward and even ones back, so paging never runs off the end of the list
        // however many passes there are.
        if (++i % 2)
            logic->nextPage();
        else
            logic->previousPage();
        settle();
    }
}
BENCHMARK(BM_PageChange)->Unit(benchmark::kMillisecond);

void BM_PaintOnly(benchmark::State& state) {
    // repaint() paints before it returns, so no event loop is needed here.
    for (auto _ : state)
        shownPage->repaint();
}
BENCHMARK(BM_PaintOnly)->Unit(benchmark::kMillisecond);

void BM_UpdateCacheOnly(benchmark::State& state) {
    for (auto _ : state)
        logic->_updateCache();
}
BENCHMARK(BM_UpdateCacheOnly)->Unit(benchmark::kMicrosecond);
} // namespace

namespace {
int run(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    pinSystemTimeZone(); // as the program does at start
    QApplication app(argc, argv);
    test_app::prepare();
    FakeBackend backend;
    backend.on("GET", "/service/product", FakeBackend::Response::json(200, largeCatalogue(5000)));
    AuthService::instance().client().setBaseUrl(backend.baseUrl());
    ProductLogic products;
    logic = &products;
    awaitTask(products.loadData());
    ProductPage page(&products, nullptr);
    page.resize(1400, 900);
    page.show();
    shownPage = &page;
    waitExposed(&page);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    return guardedMain(run, argc, argv);
}
