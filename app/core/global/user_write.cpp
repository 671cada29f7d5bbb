#include "user_write.h"

#include <QUuid>

bool outcomeUnknown(const std::exception& error)
{
    const auto* api = dynamic_cast<const ApiError*>(&error);
    return api && api->outcomeUnknown();
}

QString unknownOutcomeText()
{
    return QStringLiteral("응답을 받지 못해 처리 여부를 확인하지 못했습니다. 목록을 다시 불러왔습니다.");
}

QByteArray ActionKey::take(const QByteArray& fingerprint)
{
    if (m_key.isEmpty() || fingerprint != m_fingerprint) {
        m_key = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        m_fingerprint = fingerprint;
    }
    return m_key;
}

void ActionKey::settle(WriteOutcome outcome)
{
    if (outcome == WriteOutcome::unknown)
        return;
    m_key.clear();
    m_fingerprint.clear();
}

RequestOptions withIdempotencyKey(const QByteArray& key, RequestOptions options)
{
    options.headers.append({QByteArrayLiteral("Idempotency-Key"), key});
    return options;
}
