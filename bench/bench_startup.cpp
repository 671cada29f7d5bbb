// Start-up as a seller lives it: the real service on a seeded SQLite file (large seller by default), the
// real client offscreen; from pressing sign-in until every page's load has finished ("time-to-ready"),
// then refresh-all, each with the UI thread's stalls as the stall meter sees them.
//   bench_startup [--profile small|large] [--server PATH]
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/global_loading.h"
#include "core/global/navigator.h"
#include "core/global/secure_store.h"
#include "core/global/stall_meter.h"
#include "core/global/time_zone.h"
#include "core/ui/theme.h"
#include "core/ui/widget_feedback.h"
#include "features/home/home_page.h"
#include "guarded_main.h"
#include "my_app.h"
#include "server_process.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cstdio>

namespace {
// Seeds a database with the server binary, starts the service on it, then clicks sign-in and
// refresh in the real window and times each click. Both go through measure(), which resets the
// stall meter, presses, runs the event loop with runUntil() until a condition holds, and reads the
// stalls after settle(). The order is fixed: seeding ends before the service starts, and the
// refresh button belongs to the HomePage that sign-in brings up. Progress and errors go to stderr,
// the two result lines to stdout.
constexpr int kLimitMs = 120000;

// `ms` ends when the awaited condition holds, while the stall fields also cover the settling time
// after it.
struct Figures {
    double ms = 0;
    double longestStallMs = 0;
    int stalls = 0;
};

// Runs the event loop, as the program's own does (asleep between events: spinning would take a core from
// the workers), until `done` holds or `limitMs` passes; false on the limit.
template <typename Done> bool runUntil(Done done, qint64 limitMs = kLimitMs) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    // Tested once before the loop: a condition that already holds returns at once, with no events
    // processed.
    bool met = done();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // The condition is read before the clock, so one that comes true on the last tick still
        // counts as met. Both are read only on a tick, so a blocked UI thread can carry the wait
        // past the limit.
        met = done();
        if (met || clock.elapsed() > limitMs)
            loop.quit();
    });
    if (!met) {
        poll.start();
        loop.exec();
    }
    return met;
}

// The frames right after the work count too: the first paint of what the load built.
void settle() {
    // The condition never holds, so this always runs for the full half second, and the false
    // result is ignored.
    runUntil([] { return false; }, 500);
}

QString argument(const QStringList& args, const QString& name, const QString& fallback) {
    const int at = args.indexOf(name);
    // A name given last, with no value after it, yields the fallback: for {"prog", "--profile"}
    // the index is 1 and 2 < 2 fails.
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

int fail(const QString& why) {
    std::fprintf(stderr, "bench_startup: %s\n", qPrintable(why));
    return 1;
}
} // namespace

namespace {
int run(int argc, char** argv) {
    // A platform already set in the environment wins, so the run can also be watched on a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    pinSystemTimeZone(); // as the program does at start
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString profile = argument(args, QStringLiteral("--profile"), QStringLiteral("large"));
    const QString server =
        argument(args, QStringLiteral("--server"), QStringLiteral(ZORV_SERVER_BIN_DEFAULT));
    qputenv("ZORV_SERVER_BIN", server.toUtf8());

    ServerProcess service;
    service.setCheapPasswordHashes(false); // sign-in is part of what is measured
    std::fprintf(stderr, "bench_startup: seeding the %s seller\n", qPrintable(profile));
    const QString password = QStringLiteral("bench1234");
    QProcess seed;
    seed.start(server, {QStringLiteral("seed"), QStringLiteral("--db"),
                        QStringLiteral("sqlite:") + service.dataDir() + QStringLiteral("/zorv.db"),
                        QStringLiteral("--data-dir"), service.dataDir(), QStringLiteral("--user"),
                        QStringLiteral("bench"), QStringLiteral("--password"), password,
                        QStringLiteral("--profile"), profile, QStringLiteral("--seed"), QStringLiteral("1")});
    // waitForFinished() is false on a timeout and also when the program could not be started; a
    // seeding that ran but failed shows only in its exit code.
    if (!seed.waitForFinished(600000) || seed.exitCode() != 0)
        return fail(QStringLiteral("seeding failed: ") + QString::fromUtf8(seed.readAllStandardError()));
    if (!service.start())
        return fail(QStringLiteral("the service did not start: ") + service.error());

    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    theme::apply();
    WidgetFeedback::install();
    AuthService& auth = AuthService::instance();
    // Put in place before init(), so that start-up works with this in-memory store.
    auth.setSecureStore(std::make_unique<MemorySecureStore>());
    awaitTask(auth.init());
    auth.client().setBaseUrl(service.baseUrl());

    auto* root = new MyApp();
    root->resize(1440, 900);
    root->show();
    if (!QTest::qWaitForWindowExposed(root))
        return fail(QStringLiteral("the window was not shown"));
    auto* id = root->findChild<QLineEdit*>(QStringLiteral("idField"));
    auto* pass = root->findChild<QLineEdit*>(QStringLiteral("passwordField"));
    auto* signIn = root->findChild<QPushButton*>(QStringLiteral("mainButton"));
    if (!id || !pass || !signIn)
        return fail(QStringLiteral("no sign-in form"));
    id->setText(QStringLiteral("bench"));
    pass->setText(password);

    StallMeter& meter = StallMeter::instance();
    meter.setSink([](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    meter.start();
    // Lets the sign-in window finish its first frames, so they don't count in the first
    // measurement.
    settle();

    auto measure = [&](auto press, auto done) -> std::optional<Figures> {
        meter.resetFigures();
        QElapsedTimer clock;
        clock.start();
        press();
        // Reaching the limit gives nullopt rather than figures, and the caller ends the run with
        // an error.
        if (!runUntil(done))
            return std::nullopt;
        Figures f;
        // Taken before settle(), which would otherwise add its 500 ms to the result.
        f.ms = double(clock.nsecsElapsed()) / 1e6;
        settle();
        f.longestStallMs = meter.longestMs();
        f.stalls = meter.stallsOverFrame();
        return f;
    };

    const auto ready = measure([&] { QTest::mouseClick(signIn, Qt::LeftButton); },
                               [&] {
                                   // Looked up again on each poll because sign-in changes the
                                   // current page; the cast gives null while another kind of page
                                   // is shown.
                                   auto* home = qobject_cast<HomePage*>(root->navigator()->current());
                                   return home && home->isInitialized();
                               });
    if (!ready)
        return fail(QStringLiteral("the main window did not finish loading"));
    auto* home = qobject_cast<HomePage*>(root->navigator()->current());

    // Latches once loading has been seen. runUntil() tests its condition right after the click,
    // when loading may not have begun, and "not loading" alone would then end the measurement at
    // once. The connection is made before the click so that the first change isn't missed.
    bool overlaySeen = false;
    QObject::connect(root->loading(), &GlobalLoading::changed, root,
                     [&] { overlaySeen = overlaySeen || root->loading()->isLoading(); });
    const auto refresh = measure([&] { QTest::mouseClick(home->refreshButton(), Qt::LeftButton); },
                                 [&] { return overlaySeen && !root->loading()->isLoading(); });
    if (!refresh)
        return fail(QStringLiteral("refresh-all did not finish"));
    meter.stop();

    std::printf("refresh-all %.0f ms, longest stall %.0f ms, stalls over 16 ms: %d\n", refresh->ms,
                refresh->longestStallMs, refresh->stalls);
    std::printf("time-to-ready %.0f ms, longest stall %.0f ms, stalls over 16 ms: %d\n", ready->ms,
                ready->longestStallMs, ready->stalls);
    std::fflush(stdout);
    // Deleted while the QApplication still exists, since widgets must not outlive it.
    delete root;
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    return guardedMain(run, argc, argv);
}
