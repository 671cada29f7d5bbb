#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Starts a task that nobody awaits. What it throws is logged with `what` instead of being lost.
void runDetached(QCoro::Task<> task, QString what);
// The same for a task whose result nobody needs.
template <typename T> void runDetached(QCoro::Task<T> task, QString what) {
    runDetached([](QCoro::Task<T> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(task)),
                std::move(what));
}
