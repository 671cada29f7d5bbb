#include "detached.h"

#include <QDebug>

#include <exception>

namespace {
QCoro::Task<> guarded(QCoro::Task<> task, QString what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        qDebug().noquote() << what + QStringLiteral(": ") + QString::fromUtf8(error.what());
    } catch (...) {
        qDebug().noquote() << what + QStringLiteral(": unknown failure");
    }
}
} // namespace

void runDetached(QCoro::Task<> task, QString what) {
    guarded(std::move(task), std::move(what));
}
