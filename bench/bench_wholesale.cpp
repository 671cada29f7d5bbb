// Wholesale page at the large seller's size: 6,000 options in 2,000 product groups on the list and 2,000
// products in the manual-add dialog. A filter keystroke, a tick, minus and plus, and a dialog search
// keystroke, each with the repaint of the frame that follows; the list's first build; and the 6,000-row
// purchase order built and written on a worker, with the UI thread's longest stall meanwhile. Run:
// build/bench/bench_wholesale (offscreen).
#include "await_task.h"
#include "bench_app.h"
#include "core/global/auth_service.h"
#include "core/xlsx/xlsx_writer.h"
#include "fake_backend.h"
#include "features/product/product_logic.h"
#include "features/wholesale_order/manual_order_dialog.h"
#include "features/wholesale_order/purchase_order_sheet.h"
#include "features/wholesale_order/wholesale_order_logic.h"
#include "features/wholesale_order/wholesale_order_page.h"
#include "frame.h"
#include "guarded_main.h"
#include "test_app.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {
WholesaleOrderLogic* logic = nullptr;
WholesaleOrderPage* page = nullptr;
ManualOrderDialog* dialog = nullptr;
ProductLogic* catalogueLogic = nullptr;
QList<StockItem> listItems;

const QStringList kKinds{"니트", "셔츠", "가디건", "슬랙스", "원피스", "코트", "스커트", "후드"};
const QStringList kOptions{"블랙/S", "블랙/M", "아이보리/L"};

QString productName(int i) {
    return QStringLiteral("%1 %2 %3")
        .arg(kKinds[i % kKinds.size()])
        .arg(QChar(0xAC00 + (i * 37) % 11172))
        .arg(i);
}

QList<StockItem> needs() {
    QList<StockItem> out;
    for (int g = 0; g < 2000; ++g)
        for (int o = 0; o < 3; ++o)
            out << StockItem{qint64(g) * 10 + o + 1, productName(g), kOptions[o], 1 + (g + o) % 5,
                             std::nullopt};
    return out;
}

QJsonArray catalogue() {
    QJsonArray list;
    for (int i = 0; i < 2000; ++i) {
        QJsonArray options;
        for (int o = 0; o < 3; ++o)
            options << QJsonObject{{"id", i * 10 + o + 1}, {"option_config", kOptions[o]}};
        list << QJsonObject{
            {"id", 100000 + i},
            {"represent_product_name", productName(i)},
            {"represent_sale_price", 19000},
            {"represent_reg_date",
             QDateTime(QDate(2026, 6, 1), QTime(0, 0)).addSecs(-i * 60).toString(Qt::ISODate)},
            {"naver_no", QString::number(i)},
            {"options", options}};
    }
    return list;
}

QLineEdit* filterField() {
    return page->findChild<QLineEdit*>(QStringLiteral("wholesaleFilter"));
}

// The frame alone, nothing changed: what every other figure includes.
void BM_RepaintOnly(benchmark::State& state) {
    for (auto _ : state)
        settleFrame(page);
}
BENCHMARK(BM_RepaintOnly)->Unit(benchmark::kMillisecond);

void BM_ListFirstBuild(benchmark::State& state) {
    for (auto _ : state) {
        logic->clearAllItems();
        settleFrame(page);
        logic->generateOrder(listItems, nullptr);
        settleFrame(page);
    }
}
BENCHMARK(BM_ListFirstBuild)->Unit(benchmark::kMillisecond);

void BM_FilterKeystroke(benchmark::State& state) {
    const QStringList typing{"니", "니트", "니트 ", "니트 가", "니트", "니", "", "1", "12", "1"};
    int i = 0;
    for (auto _ : state) {
        filterField()->setText(typing[i++ % typing.size()]);
        settleFrame(page);
    }
    filterField()->clear();
    settleFrame(page);
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);

void BM_Tick(benchmark::State& state) {
    const int alreadyTicked = int(state.range(0));
    for (int i = 0; i < alreadyTicked; ++i)
        page->toggle(listItems[600 + i]);
    int i = 0;
    for (auto _ : state) {
        page->toggle(listItems[i++ % 30]);
        settleFrame(page);
    }
    // Untick everything for the next run.
    while (!page->selection().isEmpty())
        page->toggle(page->selection().items().first());
    settleFrame(page);
}
BENCHMARK(BM_Tick)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_MinusPlus(benchmark::State& state) {
    const StockItem& line = listItems[4]; // quantity 3
    page->toggle(line);
    int i = 0;
    for (auto _ : state) {
        if (i++ % 2)
            page->raise(line.optionId);
        else
            page->lower(line.optionId);
        settleFrame(page);
    }
    page->toggle(line);
    settleFrame(page);
}
BENCHMARK(BM_MinusPlus)->Unit(benchmark::kMillisecond);

void BM_DialogSearchKeystroke(benchmark::State& state) {
    auto* search = dialog->findChild<QLineEdit*>(QStringLiteral("manualSearch"));
    const QStringList typing{"셔", "셔츠", "셔츠 ", "셔츠 가", "셔츠", "셔", "", "9", "99", "9"};
    int i = 0;
    for (auto _ : state) {
        search->setText(typing[i++ % typing.size()]);
        settleFrame(dialog);
    }
}
BENCHMARK(BM_DialogSearchKeystroke)->Unit(benchmark::kMillisecond);

// Opening the dialog over the whole catalogue: rows built, laid out and painted.
void BM_DialogOpen(benchmark::State& state) {
    for (auto _ : state) {
        ManualOrderDialog opened(catalogueLogic, logic, nullptr);
        opened.show();
        settleFrame(&opened);
    }
}
BENCHMARK(BM_DialogOpen)->Unit(benchmark::kMillisecond);

// The 6,000-row purchase order: built and encoded on a worker, written with the save-file dialog stood in;
// the UI thread's longest stall meanwhile is measured by a 4 ms timer.
void BM_PurchaseOrder6000(benchmark::State& state) {
    QTemporaryDir dir;
    logic->setSaveDialog([&](QObject*, const QString&, const QString&, const QString&) {
        return dir.filePath(QStringLiteral("발주서.xlsx"));
    });
    qint64 longestStall = 0;
    qint64 encodeMs = 0;
    for (auto _ : state) {
        QElapsedTimer gap;
        gap.start();
        qint64 worst = 0;
        QTimer meter;
        meter.setTimerType(Qt::PreciseTimer);
        QObject::connect(&meter, &QTimer::timeout, [&] { worst = qMax(worst, gap.restart() - 4); });
        meter.start(4);
        awaitTask(logic->excelOrder(page, listItems));
        meter.stop();
        longestStall = qMax(longestStall, worst);
        QElapsedTimer encode;
        encode.start();
        const QByteArray bytes = purchase_order::build(listItems, QDateTime::currentDateTime()).encode();
        encodeMs += encode.elapsed();
        benchmark::DoNotOptimize(bytes.size());
    }
    state.counters["ui_stall_ms"] = benchmark::Counter(double(longestStall));
    state.counters["build_encode_ms"] = benchmark::Counter(double(encodeMs) / double(state.iterations()));
}
BENCHMARK(BM_PurchaseOrder6000)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

namespace {
int run(int argc, char** argv) {
    BenchApp bench(argc, argv);
    FakeBackend backend;
    backend.on("GET", "/service/product", FakeBackend::Response::json(200, catalogue()));
    BenchApp::use(backend);
    ProductLogic products;
    awaitTask(products.loadData());
    catalogueLogic = &products;

    listItems = needs();
    WholesaleOrderLogic wholesale;
    logic = &wholesale;
    WholesaleOrderPage wholesalePage(&wholesale, &products, nullptr);
    page = &wholesalePage;
    wholesalePage.resize(1400, 1000);
    wholesalePage.show();
    waitExposed(&wholesalePage);
    wholesale.generateOrder(listItems, nullptr);
    settleFrame(&wholesalePage);

    ManualOrderDialog manual(&products, &wholesale, nullptr);
    dialog = &manual;
    manual.show();
    waitExposed(&manual);
    settleFrame(&manual);

    return bench.runBenchmarks();
}
} // namespace

int main(int argc, char** argv) {
    return guardedMain(run, argc, argv);
}
