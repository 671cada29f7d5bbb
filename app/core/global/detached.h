#pragma once

#include <QString>
#include <QCoro/QCoroTask>

// Starts a task that nobody awaits. What it throws is logged with `what` instead of being lost.
void runDetached(QCoro::Task<> task, QString what);
