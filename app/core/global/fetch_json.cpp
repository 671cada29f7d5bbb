#include "fetch_json.h"

#include "user_write.h"

#include "auth_service.h"
#include "worker.h"

#include <QDebug>

QCoro::Task<std::optional<QJsonValue>> fetchJson(QString path, QString logPrefix, RequestOptions options) {
    try {
        const ApiResponse response = co_await AuthService::instance().client().get(path, options);
        if (response.status == 200)
            co_return response.body;
        qDebug().noquote() << logPrefix + QString::number(response.status);
    } catch (const std::exception& error) {
        qDebug().noquote() << logPrefix + QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QJsonValue>> fetchLargeJson(QString path, QString logPrefix,
                                                      RequestOptions options) {
    try {
        auto response = co_await getOnWorker(AuthService::instance().client(), path, decodeBody, options);
        if (response.status == 200)
            co_return std::move(response.value);
        qDebug().noquote() << logPrefix + QString::number(response.status);
    } catch (const std::exception& error) {
        qDebug().noquote() << logPrefix + QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

QString readFailureText(const std::exception& error, const char* what, const QString& refused,
                        const QString& unreachable) {
    qDebug().noquote() << what << QString::fromUtf8(error.what());
    const auto* api = dynamic_cast<const ApiError*>(&error);
    if (api && !api->hasResponse())
        return unreachable;
    return api ? messageOr(api->body(), refused) : refused;
}
