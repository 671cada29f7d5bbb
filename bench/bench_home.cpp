// Home page of a large seller: 2,000 events over three years on the calendar, and the six figures over
// 50,000 order lines, 150,000 daily sales and 3,000 settlements. Each case is what one frame does after the
// change, painting included. Run: build/bench/bench_home (offscreen).
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/time_zone.h"
#include "fake_backend.h"
#include "features/home/calendar_view.h"
#include "features/home/dashboard_body.h"
#include "features/home/dashboard_figures.h"
#include "features/home/home_logic.h"
#include "features/inquiry_and_review/ir_logic.h"
#include "features/order/order_logic.h"
#include "features/sale_and_finance/sf_logic.h"
#include "frame.h"
#include "guarded_main.h"
#include "test_app.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QWindow>
#include <benchmark/benchmark.h>

namespace {
HomeLogic* home = nullptr;
DashboardBody* body = nullptr;
QJsonArray calendarItems;

// Stand-ins with the fields the figures read, at the large seller's sizes.
struct Sale {
    QString date;
    double totalAmount;
};
struct Payout {
    double settlementAmount;
    QString scheduledDate;
    QString completedDate;
};
struct Need {
    int quantity;
};
QMap<QString, QList<Sale>> sales;
QList<Payout> payouts;
QList<Need> needs;

QJsonArray largeCalendar(int count) {
    const QStringList titles{"신상 촬영", "도매시장 방문", "라이브 방송",
                             "재고 정리", "촬영 준비",     "정산 확인"};
    const QStringList colors{"blue", "green", "red", "orange", "purple", "navy"};
    QRandomGenerator rnd(7);
    QJsonArray list;
    const QDate first(2025, 1, 1);
    for (int i = 0; i < count; ++i) {
        const QDate start = first.addDays(rnd.bounded(3 * 365));
        const QDate end = start.addDays(rnd.bounded(100) < 70 ? 0 : rnd.bounded(1, 6));
        list << QJsonObject{{"id", i + 1},
                            {"title", titles[i % titles.size()] + " " + QString::number(i)},
                            {"description", i % 3 ? "" : "메모: 담당자 확인"},
                            {"start_date", start.toString(Qt::ISODate) + "T00:00:00"},
                            {"end_date", end.toString(Qt::ISODate) + "T00:00:00"},
                            {"color", colors[i % colors.size()]}};
    }
    return list;
}

// What only a broken backend sends: `count` events on the same three days of the shown month.
QJsonArray crowdedCalendar(int count) {
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list << QJsonObject{{"id", i + 1},
                            {"title", "일정 " + QString::number(i)},
                            {"start_date", "2026-03-10T00:00:00"},
                            {"end_date", "2026-03-12T00:00:00"},
                            {"color", "blue"}};
    return list;
}

void makeFigureInputs() {
    const QStringList markets{"naver", "zigzag", "cafe24"};
    const QDate today = QDate::currentDate();
    for (int i = 0; i < 150000; ++i)
        sales[markets[i % 3]].append(
            {today.addDays(-(i % 180)).toString(i % 2 ? "yyyy-MM-dd" : "yyyyMMdd"), 1000.0 + i % 97});
    for (int i = 0; i < 3000; ++i)
        payouts.append({i % 7 ? 120000.0 : -3000.0, today.addDays(i % 60 - 30).toString("yyyy.MM.dd"), ""});
    for (int i = 0; i < 50000; ++i)
        needs.append({i % 5});
}

double figures() {
    const QDate today = QDate::currentDate();
    return dashboard_figures::wholesaleQuantity(needs) + dashboard_figures::todaySales(sales, today) +
           dashboard_figures::upcomingPayouts(payouts, today);
}

void settle() {
    settleFrame(body);
}

// A model notification: the whole page refreshes (cards, calendar, both lists, memos) and repaints;
// the figures are computed over the large inputs as they will be once their models feed them.
void BM_HomeRebuild(benchmark::State& state) {
    for (auto _ : state) {
        home->changePage(0);
        benchmark::DoNotOptimize(figures());
        settle();
    }
}
BENCHMARK(BM_HomeRebuild)->Unit(benchmark::kMillisecond);

void BM_FiguresOnly(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(figures());
}
BENCHMARK(BM_FiguresOnly)->Unit(benchmark::kMillisecond);

// The 2,000 decoded events filed by day and laned, and the repaint that follows.
void BM_FilingAndLanes(benchmark::State& state) {
    for (auto _ : state) {
        home->fileEvents(calendarItems);
        settle();
    }
}
BENCHMARK(BM_FilingAndLanes)->Unit(benchmark::kMillisecond);

void BM_FilingAndLanesNoPaint(benchmark::State& state) {
    const QSignalBlocker quiet(home);
    for (auto _ : state)
        home->fileEvents(calendarItems);
}
BENCHMARK(BM_FilingAndLanesNoPaint)->Unit(benchmark::kMillisecond);

void BM_Lanes(benchmark::State& state) {
    for (auto _ : state)
        home->_calculateEventLanes();
}
BENCHMARK(BM_Lanes)->Unit(benchmark::kMillisecond);

// Reading the 2,000 events over loopback, filing, lanes, and the repaint that follows.
void BM_LoadCalendar(benchmark::State& state) {
    for (auto _ : state) {
        awaitTask(home->loadCalendarDatas());
        settle();
    }
}
BENCHMARK(BM_LoadCalendar)->Unit(benchmark::kMillisecond);

void BM_MonthChange(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        const QDate f = body->focusedDay();
        body->setFocusedDay(QDate(f.year(), f.month(), 1).addMonths(++i % 2 ? 1 : -1));
        settle();
    }
}
BENCHMARK(BM_MonthChange)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state) {
    const QStringList queries{"촬", "촬영", "촬영 ", "촬영 1", "촬영 12", ""};
    int i = 0;
    for (auto _ : state) {
        body->setSearchQuery(queries[i++ % queries.size()]);
        settle();
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_ColorToggle(benchmark::State& state) {
    for (auto _ : state) {
        body->toggleColorFilter(EventColor::red);
        settle();
    }
}
BENCHMARK(BM_ColorToggle)->Unit(benchmark::kMillisecond);

void BM_PaintOnly(benchmark::State& state) {
    for (auto _ : state)
        body->repaint();
}
BENCHMARK(BM_PaintOnly)->Unit(benchmark::kMillisecond);

// N events on three days: filing, lanes and the frame that shows them, then a repaint alone. The other
// cases' calendar comes back afterwards.
void BM_CrowdedDays(benchmark::State& state) {
    const QJsonArray items = crowdedCalendar(int(state.range(0)));
    for (auto _ : state) {
        home->fileEvents(items);
        settle();
    }
    home->fileEvents(calendarItems);
    settle();
}
BENCHMARK(BM_CrowdedDays)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_CrowdedLanes(benchmark::State& state) {
    const QSignalBlocker quiet(home);
    home->fileEvents(crowdedCalendar(int(state.range(0))));
    for (auto _ : state)
        home->_calculateEventLanes();
    home->fileEvents(calendarItems);
}
BENCHMARK(BM_CrowdedLanes)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_CrowdedRepaint(benchmark::State& state) {
    home->fileEvents(crowdedCalendar(int(state.range(0))));
    settle();
    for (auto _ : state)
        body->repaint();
    home->fileEvents(calendarItems);
    settle();
}
BENCHMARK(BM_CrowdedRepaint)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
} // namespace

namespace {
int run(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    pinSystemTimeZone(); // as the program does at start
    QApplication app(argc, argv);
    test_app::prepare();
    FakeBackend backend;
    calendarItems = largeCalendar(2000);
    backend.on("GET", "/service/calendar",
               FakeBackend::Response::json(200, QJsonObject{{"result", true}, {"data", calendarItems}}));
    AuthService::instance().client().setBaseUrl(backend.baseUrl());
    makeFigureInputs();
    HomeLogic homeLogic;
    OrderLogic order;
    SFLogic sf;
    IRLogic ir;
    home = &homeLogic;
    awaitTask(homeLogic.loadCalendarDatas());
    awaitTask(homeLogic.getHolidaysFromApi(false));
    DashboardBody page(&homeLogic, &order, &sf, &ir);
    page.resize(1400, 900);
    page.show();
    body = &page;
    page.setFocusedDay(QDate(2026, 3, 1));
    waitExposed(&page);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    return guardedMain(run, argc, argv);
}
