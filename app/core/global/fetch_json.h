#pragma once

#include "api_client.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QString>

#include <exception>
#include <optional>

// One read through the shared client: the body of a 200 answer, or nothing (the failure is logged
// with `logPrefix`). For loads that fail silently on screen.
QCoro::Task<std::optional<QJsonValue>> fetchJson(QString path, QString logPrefix,
                                                 RequestOptions options = {});

// What a read that failed with `error` tells the seller: the service's own message for a refusal (else
// `refused`), `unreachable` when no answer came. `what` names the read in the diagnostic line.
QString readFailureText(const std::exception& error, const char* what, const QString& refused,
                        const QString& unreachable);

// The same for answers too large to decode on the UI thread (orders, sales, settlements): the body is
// decoded on a worker.
QCoro::Task<std::optional<QJsonValue>> fetchLargeJson(QString path, QString logPrefix,
                                                      RequestOptions options = {});
