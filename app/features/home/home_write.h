#pragma once

#include "core/global/api_client.h"
#include "core/global/user_write.h"

#include <QJsonObject>

#include <exception>

// Helpers shared by the home page's writes (events and memos).
namespace home_write {

// {"result": true} with status 200.
inline bool succeeded(const ApiResponse& response) {
    return response.status == 200 &&
           response.body.toObject().value(QStringLiteral("result")) == QJsonValue(true);
}

inline QString messageOf(const std::exception& error, const QString& fallback) {
    if (const auto* api = dynamic_cast<const ApiError*>(&error); api && api->hasResponse())
        return ::messageOr(api->body(), fallback);
    return fallback;
}

// The red bar, in place of the current one, only while the screen that started the write is there.
inline void tellFailure(UserFeedback& feedback, const QString& text) {
    feedback.show(UserFeedback::Kind::error, text, UserFeedback::defaultMs, true);
}

} // namespace home_write
