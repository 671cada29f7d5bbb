// The UI thread during an Ably import of FILE (offscreen, fake backend): the longest event-loop gap while the
// file is read and parsed, while the preview is scrolled end to end, and while the records are sent and the
// orders read again.
// Usage: bench_ably_dialog FILE (with ZORV_SHOTS=DIR it also saves pictures of the window along the way; with
// ZORV_SERVER_BIN=path/to/zorv-server the records go to the real service on a temporary SQLite file, which
// runs in its own process, instead of the fake backend, which shares the UI thread)
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/stall_meter.h"
#include "core/ui/record_list_view.h"
#include "fake_backend.h"
#include "features/order/ably_import_dialog.h"
#include "features/order/order_logic.h"
#include "guarded_main.h"
#include "my_app.h"
#include "server_process.h"
#include "test_app.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

namespace {
int run(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_ably_dialog FILE\n");
        return 2;
    }
    test_app::prepare();
    FakeBackend backend;
    ServerProcess server;
    const bool real = qEnvironmentVariableIsSet("ZORV_SERVER_BIN");
    if (real) {
        if (!server.start()) {
            std::fprintf(stderr, "%s\n", qPrintable(server.error()));
            return 1;
        }
        test_app::resetSession(server.baseUrl());
        awaitTask(AuthService::instance().regist(QStringLiteral("bench01"), QStringLiteral("pass1234")));
        awaitTask(AuthService::instance().login(QStringLiteral("bench01"), QStringLiteral("pass1234")));
    } else {
        test_app::resetSession(backend.baseUrl());
        backend.on("POST", "/auth/login", FakeBackend::Response::json(200, QJsonObject{{"token", "a.b.c"}}));
        backend.on("POST", "/service/ably/upload-order",
                   FakeBackend::Response::json(200, QJsonObject{{"result", true}}));
        backend.on("GET", "/service/order/reload", FakeBackend::Response::json(200, QJsonObject{}));
        backend.on("GET", "/service/stock", FakeBackend::Response::json(200, QJsonObject{}));
        awaitTask(AuthService::instance().login(QStringLiteral("seller1"), QStringLiteral("secret1")));
    }
    MyApp* root = test_app::makeRoot(1280, 860);
    auto* page = new QWidget(root);
    auto* logic = new OrderLogic(root);
    QPointer<AblyImportDialog> dialog = AblyImportDialog::open(logic, page);
    QTest::qWait(200);

    const QString shots = qEnvironmentVariable("ZORV_SHOTS");
    const auto shot = [&](const char* name) {
        if (shots.isEmpty())
            return;
        QTest::qWait(100);
        root->grab().save(shots + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    };
    shot("1-empty");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]))});
    QDragEnterEvent enter(dialog->dropZone()->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(dialog->dropZone(), &enter);
    shot("2-dragging");
    QDragLeaveEvent leave;
    QApplication::sendEvent(dialog->dropZone(), &leave);

    StallMeter& meter = StallMeter::instance();
    meter.setSink([](const QString&) {});
    meter.start();
    const auto phase = [&](const char* name, auto&& run) {
        QTest::qWait(50);
        meter.resetFigures();
        QElapsedTimer t;
        t.start();
        run();
        std::printf("%-8s %6lld ms, longest stall %.1f ms, stalls over 16 ms: %d\n", name,
                    static_cast<long long>(t.elapsed()), meter.longestMs(), meter.stallsOverFrame());
    };

    phase("parse", [&] {
        QSignalSpy done(dialog.data(), &AblyImportDialog::parseFinished);
        awaitTask(dialog->openPath(QString::fromLocal8Bit(argv[1])));
        if (done.isEmpty())
            done.wait(120000);
    });
    std::printf("records %lld\n", static_cast<long long>(dialog->records().size()));
    shot("3-preview");
    if (!shots.isEmpty()) {
        awaitTask(dialog->processFile(QByteArray("x"), QStringLiteral("에이블리 발주 관리.xlsx")));
        shot("4-refused");
    }
    phase("preview", [&] {
        QScrollBar* bar = dialog->previewList()->verticalScrollBar();
        for (int i = 0; i <= 20; ++i) {
            bar->setValue(bar->maximum() * i / 20);
            QTest::qWait(5);
        }
    });
    phase("upload", [&] {
        // The upload ends with the orders read again; the phase lasts until that answer is in.
        QSignalSpy reloaded(logic, &OrderLogic::changed);
        awaitTask(dialog->submit(), 300000);
        if (reloaded.isEmpty())
            reloaded.wait(120000);
        QTest::qWait(100);
    });
    meter.stop();
    std::printf("%s, dialog %s\n", real ? "real service" : "fake backend", dialog ? "open" : "closed");
    delete root;
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    return guardedMain(run, argc, argv);
}
