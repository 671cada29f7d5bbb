#include "user_write.h"

#include "auth_service.h"

#include <QJsonDocument>
#include <QPointer>

#include <QUuid>

bool outcomeUnknown(const std::exception& error) {
    const auto* api = dynamic_cast<const ApiError*>(&error);
    return api && api->outcomeUnknown();
}

QString unknownOutcomeText() {
    return QStringLiteral("응답을 받지 못해 처리 여부를 확인하지 못했습니다. 목록을 다시 불러왔습니다.");
}

QByteArray ActionKey::take(const QByteArray& fingerprint) {
    if (m_key.isEmpty() || fingerprint != m_fingerprint) {
        m_key = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        m_fingerprint = fingerprint;
    }
    return m_key;
}

void ActionKey::settle(WriteOutcome outcome) {
    if (outcome == WriteOutcome::unknown)
        return;
    m_key.clear();
    m_fingerprint.clear();
}

RequestOptions withIdempotencyKey(const QByteArray& key, RequestOptions options) {
    options.headers.append({QByteArrayLiteral("Idempotency-Key"), key});
    return options;
}

QString messageOr(const QJsonValue& body, const QString& fallback) {
    const QJsonValue message = body.toObject().value(QStringLiteral("message"));
    return message.isString() && !message.toString().isEmpty() ? message.toString() : fallback;
}

// `operation` is a member of the owner, touched after a suspension only while the owner lives.
// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters)
QCoro::Task<std::optional<WriteResult>>
runWrite(QObject* context, QObject* ownerArg, WriteOperation& operation, WriteRequest request,
         // NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)
         WriteTexts texts, std::function<QCoro::Task<>(const WriteResult&)> after) {
    if (operation.busy)
        co_return std::nullopt;
    BusyScope running(operation.busy, ownerArg);
    QPointer<QObject> owner(ownerArg);
    const std::unique_ptr<UserFeedback> feedback = UserFeedback::of(context);
    feedback->busy(true);
    RequestOptions options;
    if (operation.keyed)
        options = withIdempotencyKey(
            operation.key.take(QJsonDocument(request.body).toJson(QJsonDocument::Compact)));
    WriteResult result;
    bool answered = false;
    try {
        result.response = co_await AuthService::instance().client().post(request.path, request.body, options);
        answered = true;
        result.outcome = result.response.status == 200 ? WriteOutcome::done : WriteOutcome::failed;
    } catch (const std::exception& error) {
        result.outcome = outcomeUnknown(error) ? WriteOutcome::unknown : WriteOutcome::failed;
    }
    if (owner) {
        operation.key.settle(result.outcome);
        if (after)
            co_await after(result);
    }
    result.told = feedback->isShown();
    if (result.told) {
        if (result.outcome == WriteOutcome::done) {
            if (!texts.success.isEmpty())
                feedback->show(UserFeedback::Kind::success, texts.success, texts.successMs, texts.replace);
        } else if (result.outcome == WriteOutcome::unknown) {
            feedback->show(UserFeedback::Kind::warning, unknownOutcomeText(), UserFeedback::defaultMs,
                           texts.replace);
        } else {
            const QString text = !answered              ? texts.error
                                 : texts.serviceMessage ? messageOr(result.response.body, texts.failure)
                                                        : texts.failure;
            if (!text.isEmpty())
                feedback->show(UserFeedback::Kind::error, text, UserFeedback::defaultMs, texts.replace);
        }
    }
    feedback->busy(false);
    co_return result;
}
