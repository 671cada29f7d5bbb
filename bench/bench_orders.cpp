// Orders page with the large seller's orders (20,000 orders, about 50,000 lines, 6,000 options) and a full
// stock list: what a notification, a tab change, a stock-panel keystroke, a packing search keystroke, a
// marketplace change and a tick cost, each with the repaint of the frame that follows; and the whole load.
// Run: build/bench/bench_orders (offscreen); ZORV_BENCH_ORDERS sets the number of orders (20,000).
#include "await_task.h"
#include "bench_app.h"
#include "fake_backend.h"
#include "features/order/order_logic.h"
#include "features/order/order_page.h"
#include "features/order/product_order_logic.h"
#include "features/order/product_order_view.h"
#include "features/order/whole_order_logic.h"
#include "features/order/whole_order_view.h"
#include "features/setting/setting_logic.h"
#include "frame.h"
#include "guarded_main.h"
#include "test_app.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>

#include <algorithm>

namespace {
OrderLogic* orders = nullptr;
OrderPage* page = nullptr;

const QStringList kMarkets{"naver", "zigzag", "cafe24", "ably"};
const QStringList kWords{"데일리", "롱", "크롭", "슬림핏", "오버핏", "빈티지", "베이직", "스탠다드"};
const QStringList kKinds{"원피스", "슬랙스", "코트", "가디건", "티셔츠", "블라우스", "스커트", "니트"};
const QStringList kColours{"블랙", "아이보리", "네이비"};

QString productName(int p) {
    return QStringLiteral("%1 %2 %3").arg(kWords[p % kWords.size()], kKinds[(p / 8) % kKinds.size()]).arg(p);
}

QJsonObject ordersAnswer(int orderCount) {
    QJsonObject data;
    QHash<QString, QJsonArray> byMarket;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-120);
    for (int o = 0; o < orderCount; ++o) {
        // Past the large seller's 20,000 come the rows of an Ably import: paid and waiting.
        const bool imported = o >= 20000;
        const QString market = imported ? QStringLiteral("ably") : kMarkets[o % kMarkets.size()];
        const QDateTime at = start.addSecs(qint64(o) * 120 * 24 * 3600 / orderCount);
        QJsonArray lines;
        const int count = 1 + (o * 7) % 4; // 1..4 lines, 2.5 on average
        for (int l = 0; l < count; ++l) {
            const int product = (o * 13 + l * 101) % 2000;
            const int colour = (o + l) % 3;
            // The newest third is paid and waiting; a few carry claims; the rest went out.
            const bool recent = imported || o > std::min(orderCount, 20000) * 2 / 3;
            QString status = recent ? QStringLiteral("PAYED") : QStringLiteral("DELIVERED");
            QJsonObject line{
                {"product_order_no", QStringLiteral("%1-%2").arg(o).arg(l)},
                {"product_order_status", status},
                {"option_id", product * 3 + colour + 1},
                {"product_id", product + 100000},
                {"quantity", 1 + (o + l) % 3},
                {"remain_quantity", recent ? 1 + (o + l) % 3 : 0},
                {"product_name", productName(product)},
                {"image_url", QStringLiteral("http://127.0.0.1:9/p/%1.png").arg(product)},
                {"option_config", QStringLiteral("%1/%2").arg(kColours[colour], l % 2 ? "M" : "S")},
                {"order_date", at.toString(Qt::ISODateWithMs)}};
            if (recent && (o + l) % 29 == 0)
                line.insert("claim_status", (o % 3 == 0)   ? "CANCEL_REQUEST"
                                            : (o % 3 == 1) ? "RETURN_REQUEST"
                                                           : "EXCHANGE_REQUEST");
            lines << line;
        }
        byMarket[market] << QJsonObject{{"order_no", QStringLiteral("%1%2").arg(market.left(1)).arg(o)},
                                        {"buyer_name", QStringLiteral("구매자%1").arg(o % 997)},
                                        {"order_date", at.toString(Qt::ISODateWithMs)},
                                        {"products", lines}};
    }
    for (auto it = byMarket.cbegin(); it != byMarket.cend(); ++it)
        data.insert(it.key(), it.value());
    return QJsonObject{{"result", true}, {"data", data}};
}

QJsonObject stockAnswer() {
    QJsonArray inventories;
    QJsonArray backorders;
    for (int product = 0; product < 2000; ++product)
        for (int colour = 0; colour < 3; ++colour) {
            const QJsonObject row{{"option_id", product * 3 + colour + 1},
                                  {"product_name", productName(product)},
                                  {"option_config", QStringLiteral("%1/%2").arg(kColours[colour], "S")},
                                  {"quantity", (product + colour) % 7},
                                  {"image_url", QStringLiteral("http://127.0.0.1:9/p/%1.png").arg(product)}};
            if ((product + colour) % 2 == 0)
                inventories << row;
            if ((product + colour) % 4 == 1)
                backorders << row;
        }
    return QJsonObject{{"inventories", inventories}, {"backorders", backorders}};
}

void settle() {
    settleFrame(page);
}

// A notification of the orders model (as after a reload): every cache dropped, the shown tab rebuilt.
void BM_OrdersNotify(benchmark::State& state) {
    orders->changeTab(0);
    settle();
    for (auto _ : state) {
        orders->changeTab(0);
        settle();
    }
}
BENCHMARK(BM_OrdersNotify)->Unit(benchmark::kMillisecond);

void BM_OrderTabChange(benchmark::State& state) {
    orders->changeTab(0);
    settle();
    int i = 0;
    for (auto _ : state) {
        page->productOrderView()->setOrderTab(order_view::OrderTab(i++ % 4));
        settle();
    }
    page->productOrderView()->setOrderTab(order_view::OrderTab::normal);
}
BENCHMARK(BM_OrderTabChange)->Unit(benchmark::kMillisecond);

// "주문 처리" → "모든 주문": the packing desk shown with the lines it already holds.
void BM_AllOrdersSwitch(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        orders->changeTab(0);
        settle();
        state.ResumeTiming();
        orders->changeTab(1);
        settle();
    }
    orders->changeTab(0);
    settle();
}
BENCHMARK(BM_AllOrdersSwitch)->Unit(benchmark::kMillisecond);

// The same switch when a new answer arrived while "주문 처리" was shown: the desk regroups its lines.
void BM_AllOrdersSwitchAfterReload(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        orders->changeTab(0);
        awaitTask(orders->loadDatas());
        settle();
        state.ResumeTiming();
        orders->changeTab(1);
        settle();
    }
    orders->changeTab(0);
    settle();
}
BENCHMARK(BM_AllOrdersSwitchAfterReload)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StockSearchKeystroke(benchmark::State& state) {
    orders->changeTab(0);
    settle();
    QLineEdit* search = page->productOrderView()->inventoryPanel()->searchField();
    const QStringList typed{"데", "데일", "데일리", "데일리 ", "데일리 원", ""};
    int i = 0;
    for (auto _ : state) {
        search->setText(typed[i++ % typed.size()]);
        settle();
    }
    search->clear();
}
BENCHMARK(BM_StockSearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_PackingSearchKeystroke(benchmark::State& state) {
    orders->changeTab(1);
    settle();
    const QStringList typed{"구", "구매", "구매자", "구매자1", "구매자12", ""};
    int i = 0;
    for (auto _ : state) {
        page->wholeOrderView()->setSearchText(typed[i++ % typed.size()]);
        settle();
    }
    page->wholeOrderView()->setSearchText({});
}
BENCHMARK(BM_PackingSearchKeystroke)->Unit(benchmark::kMillisecond);

// A stock change: the allocation over every waiting line again, then the list.
void BM_PackingStockChange(benchmark::State& state) {
    orders->changeTab(1);
    settle();
    ProductOrderLogic* logic = orders->orderLogic();
    for (auto _ : state) {
        logic->setStock(logic->inventories(), logic->backorders());
        settle();
    }
}
BENCHMARK(BM_PackingStockChange)->Unit(benchmark::kMillisecond);

void BM_MarketplaceChange(benchmark::State& state) {
    orders->changeTab(1);
    settle();
    const QStringList cycle{"naver", "zigzag", "all", "ably", "cafe24", "all"};
    int i = 0;
    for (auto _ : state) {
        page->wholeOrderView()->setSelectedPlatform(cycle[i++ % cycle.size()]);
        settle();
    }
    page->wholeOrderView()->setSelectedPlatform("all");
}
BENCHMARK(BM_MarketplaceChange)->Unit(benchmark::kMillisecond);

void BM_Tick(benchmark::State& state) {
    orders->changeTab(1);
    settle();
    WholeOrderView* view = page->wholeOrderView();
    const QStringList allocated = view->allocated().values().mid(0, 40);
    int i = 0;
    for (auto _ : state) {
        view->toggleLine(allocated[i++ % allocated.size()]);
        settle();
    }
    view->clearSelection();
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMillisecond);

// The whole load over loopback: both answers, decoded and flattened on a worker, then the notification.
void BM_Load(benchmark::State& state) {
    for (auto _ : state) {
        awaitTask(orders->loadDatas());
        settle();
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

namespace {
int run(int argc, char** argv) {
    BenchApp bench(argc, argv);
    FakeBackend backend;
    // ZORV_BENCH_ORDERS=28000 gives about 70,000 lines: the large seller after a 20,000-row Ably import.
    const int orderCount = qEnvironmentVariableIntValue("ZORV_BENCH_ORDERS") > 0
                               ? qEnvironmentVariableIntValue("ZORV_BENCH_ORDERS")
                               : 20000;
    const QJsonObject answer = ordersAnswer(orderCount);
    backend.on("GET", "/service/order", FakeBackend::Response::json(200, answer));
    backend.on("GET", "/service/stock", FakeBackend::Response::json(200, stockAnswer()));
    backend.on("GET", "/api/status", BenchApp::syncedStatus({"naver", "zigzag", "cafe24"}));
    BenchApp::use(backend);
    OrderLogic logic;
    SettingLogic setting;
    orders = &logic;
    awaitTask(setting._checkAllConnections());
    awaitTask(logic.loadDatas());
    OrderPage shown(&logic, nullptr, nullptr, &setting, nullptr);
    shown.resize(1400, 1000);
    shown.show();
    page = &shown;
    waitExposed(page);
    return bench.runBenchmarks();
}
} // namespace

int main(int argc, char** argv) {
    return guardedMain(run, argc, argv);
}
