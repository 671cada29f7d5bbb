#pragma once

// Signing in and failed requests, for the session tests with and without the window.
#include "await_task.h"
#include "core/global/auth_service.h"
#include "fake_backend.h"

#include <QJsonObject>
#include <QTest>

namespace auth_session {
// The error `task` ends in; an HTTP error of status -1 when it ends without one.
inline ApiError expectError(QCoro::Task<ApiResponse> task) {
    try {
        awaitTask(std::move(task));
    } catch (const ApiError& error) {
        return error;
    }
    return ApiError(ApiError::Kind::Http, QStringLiteral("no error"), -1);
}

// A token the client can read `payloadJson` from (the signature is not checked on this side).
inline QString tokenWithPayload(const QByteArray& payloadJson) {
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
           QString::fromLatin1(
               payloadJson.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".sig");
}

inline void signIn(FakeBackend* backend, const QString& token) {
    backend->on("POST", "/auth/login", FakeBackend::Response::json(200, QJsonObject{{"token", token}}));
    const ApiResponse response =
        awaitTask(AuthService::instance().login(QStringLiteral("seller1"), QStringLiteral("secret1")));
    QCOMPARE(response.status, 200);
}
} // namespace auth_session
