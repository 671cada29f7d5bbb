#pragma once

#include "api_client.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QString>

#include <optional>

// One read through the shared client: the body of a 200 answer, or nothing (the failure is logged
// with `logPrefix`). For loads that fail silently on screen.
QCoro::Task<std::optional<QJsonValue>> fetchJson(QString path, QString logPrefix,
                                                 RequestOptions options = {});

// The same for answers too large to decode on the UI thread (orders, sales, settlements): the body is
// decoded on a worker.
QCoro::Task<std::optional<QJsonValue>> fetchLargeJson(QString path, QString logPrefix,
                                                      RequestOptions options = {});
