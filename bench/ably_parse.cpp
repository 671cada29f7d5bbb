// ably_parse FILE [--json]: the dialog's repair + read + records on one file, without a window.
// Prints "records N, ms T, peak KiB M" (or the records as one JSON array with --json); a refused file
// prints the dialog's message on stderr and exits 1.
#include "core/xlsx/ably_excel.h"
#include "guarded_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace {
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void quietLog(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

namespace {
int run(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool json = argc == 3 && std::strcmp(argv[2], "--json") == 0;
    if (argc < 2 || (argc == 3 && !json) || argc > 3) {
        std::fprintf(stderr, "usage: ably_parse FILE [--json]\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("ABLY_PARSE_LOG"))
        qInstallMessageHandler(quietLog);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s\n", qPrintable(file.errorString()));
        return 1;
    }
    if (file.size() > xlsx::ReadLimits{}.maxFileBytes) {
        std::fprintf(stderr, "file too large\n");
        return 1;
    }
    const QByteArray bytes = file.readAll();
    QElapsedTimer timer;
    timer.start();
    QList<ably::AblyOrderRecord> records;
    try {
        records = ably::parseAblyExcelBytesNow(bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const qint64 ms = timer.elapsed();
    if (json) {
        const QByteArray out = ably::ablyRecordsJson(records);
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fputc('\n', stdout);
    } else {
        std::printf("records %lld, ms %lld, peak KiB %ld\n", static_cast<long long>(records.size()),
                    static_cast<long long>(ms), peakKiB());
    }
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    return guardedMain(run, argc, argv);
}
