// Inquiries and reviews page at the large seller's size (3,000 inquiries, 5,000 reviews): opening the page,
// switching tabs, scrolling the reviews and re-reading the lists, each with the frame that follows.
// Run: build/bench/bench_inquiry_review (offscreen).
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/time_zone.h"
#include "core/ui/record_list_view.h"
#include "fake_backend.h"
#include "features/inquiry_and_review/inquiry_logic.h"
#include "features/inquiry_and_review/inquiry_review_page.h"
#include "features/inquiry_and_review/ir_logic.h"
#include "features/inquiry_and_review/review_logic.h"
#include "frame.h"
#include "guarded_main.h"
#include "test_app.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QScrollBar>
#include <QWindow>
#include <benchmark/benchmark.h>

namespace {
// Set by run() to its own locals before the benchmarks start; every case works on this one logic
// object, and all but BM_OpenPage on this one page.
IRLogic* logic = nullptr;
InquiryReviewPage* page = nullptr;

// The envelope in which both the inquiry and the review routes answer: the list sits under "data",
// beside a success flag.
QJsonObject wire(QJsonArray data) {
    return QJsonObject{{"result", true}, {"data", data}};
}

// The fields depend only on the index and a fixed start date, so each call builds the same list.
// Index 1499, for example, gets id 1500, platform cafe24 and is answered, as 1499 % 5 is 4; one in
// five is not. Dates are 40 minutes apart.
QJsonArray inquiries(int count) {
    const QStringList titles{"사이즈 문의", "재입고 문의", "배송 문의", "교환 문의"};
    QJsonArray list;
    const QDateTime start(QDate(2026, 9, 1), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < count; ++i)
        list << QJsonObject{
            {"id", i + 1},
            {"platform", i % 3 == 0   ? "naver"
                         : i % 3 == 1 ? "zigzag"
                                      : "cafe24"},
            {"title", titles[i % titles.size()]},
            {"content", "평소 55 입는데 오버핏 린넨 셔츠 " + QString::number(i) + " 어떤 사이즈가 맞을까요?"},
            {"product_name", "오버핏 린넨 셔츠 " + QString::number(i)},
            {"customer_name", "김민지"},
            {"is_answered", i % 5 != 0},
            {"date", start.addSecs(i * 2400).toString(Qt::ISODate)}};
    return list;
}

// Ids start at 100000, clear of the inquiries' 1 to 3,000. Ratings run from 3.0 to 5.0 in halves,
// and the 700 product names repeat, about seven reviews to each.
QJsonArray reviews(int count) {
    QJsonArray list;
    const QDateTime start(QDate(2026, 9, 1), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < count; ++i)
        list << QJsonObject{
            {"id", 100000 + i},
            {"platform", i % 2 ? "naver" : "zigzag"},
            {"reviewer_name", "박**"},
            {"content",
             "핏이 너무 예뻐요! 재구매 의사 있어요. 배송도 빠르고 포장도 꼼꼼해요. " + QString::number(i)},
            {"rating", 3.0 + (i % 5) * 0.5},
            {"product_name", "와이드 코튼 팬츠 " + QString::number(i % 700)},
            {"is_answered", i % 3 == 0},
            {"date", start.addSecs(i * 1500).toString(Qt::ISODate)}};
    return list;
}

void settle() {
    settleFrame(page);
}

void BM_SwitchTab(benchmark::State& state) {
    int tab = 0;
    for (auto _ : state) {
        // Flips between 0 and 1, starting with 1, the reviews; 0 is the inquiries.
        logic->changeTab(tab ^= 1);
        settle();
    }
}
BENCHMARK(BM_SwitchTab)->Unit(benchmark::kMillisecond);

void BM_ScrollReviews(benchmark::State& state) {
    logic->changeTab(1);
    // Lays out the reviews before the scroll bar is used, so that switching the tab is not timed
    // with the first scroll.
    settle();
    QScrollBar* bar = page->reviewView()->list()->verticalScrollBar();
    int at = 0;
    for (auto _ : state) {
        // Wraps round at the end: with a maximum of 1,000 the positions go 600, 200, 800, 400, 0.
        // The lower bound of 1 avoids a division by zero when the list has nothing to scroll.
        at = (at + 600) % std::max(1, bar->maximum());
        bar->setValue(at);
        settle();
    }
}
BENCHMARK(BM_ScrollReviews)->Unit(benchmark::kMillisecond);

void BM_OpenRow(benchmark::State& state) {
    logic->changeTab(0);
    settle();
    for (auto _ : state) {
        // Must be an id that inquiries() produces. The same row is toggled each time, so the
        // result averages the two directions.
        page->inquiryView()->toggleRow(QStringLiteral("1500"));
        settle();
    }
}
BENCHMARK(BM_OpenRow)->Unit(benchmark::kMillisecond);

// A reload that finds the same lists: the models swap in the records and signal only what changed.
void BM_ReloadSameLists(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // The task is made with the clock stopped; waiting for it and drawing the frame are what
        // is timed. The backend gives the reload routes the same records as the first load.
        auto reload = logic->loadDataReload();
        state.ResumeTiming();
        awaitTask(std::move(reload));
        settle();
    }
}
BENCHMARK(BM_ReloadSameLists)->Unit(benchmark::kMillisecond);

// Building and showing the page over loaded lists: what opening it costs.
void BM_OpenPage(benchmark::State& state) {
    for (auto _ : state) {
        // Made on the heap so that it can be deleted while the clock is stopped; a local would be
        // destroyed within the timed step.
        auto* fresh = new InquiryReviewPage(logic);
        fresh->resize(1400, 900);
        fresh->show();
        QCoreApplication::sendPostedEvents();
        // Painted directly, because settle() works on the shared page and not on this one.
        fresh->repaint();
        state.PauseTiming();
        delete fresh;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenPage)->Unit(benchmark::kMillisecond);
} // namespace

namespace {
int run(int argc, char** argv) {
    // Qt reads the platform when the application is constructed, so this has to come before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    pinSystemTimeZone(); // as the program does at start
    QApplication app(argc, argv);
    test_app::prepare();
    FakeBackend backend;
    for (const char* path : {"/service/inquiry", "/service/inquiry/reload"})
        backend.on("GET", path, FakeBackend::Response::json(200, wire(inquiries(3000))));
    for (const char* path : {"/service/review", "/service/review/reload"})
        backend.on("GET", path, FakeBackend::Response::json(200, wire(reviews(5000))));
    // Has to precede loadDatas(), whose requests go to this address.
    AuthService::instance().client().setBaseUrl(backend.baseUrl());
    IRLogic ir;
    logic = &ir;
    awaitTask(ir.loadDatas());
    // Built over lists already loaded, and declared after the logic object so that it is destroyed
    // first.
    InquiryReviewPage shown(&ir);
    shown.resize(1400, 900);
    shown.show();
    page = &shown;
    // The window must be exposed before the cases run, as Qt does not paint one that is not.
    waitExposed(&shown);
    // Runs after QApplication has taken its own options out of argc and argv, and removes the
    // benchmark flags it recognises.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    return guardedMain(run, argc, argv);
}
