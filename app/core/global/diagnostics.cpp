#include "diagnostics.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace {
QtMessageHandler previous = nullptr;

void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!diagnosticShown(type))
        return;
    if (previous)
        previous(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}
} // namespace

bool diagnosticShown(QtMsgType type) {
    return type == QtFatalMsg || qgetenv("ZORV_DEBUG") == "1";
}

void installQuietDiagnostics() {
    previous = qInstallMessageHandler(quietHandler);
}
