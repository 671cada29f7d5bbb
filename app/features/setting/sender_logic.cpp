#include "sender_logic.h"

#include "core/global/fetch_json.h"
#include "core/model/json_error.h"
#include "core/model/json_text.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

namespace {

qsizetype digits(const QString& text) {
    return std::count_if(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

Sender Sender::fromJson(const QJsonObject& json) {
    return {json_text::requiredText(json, "shopName"), json_text::requiredText(json, "phone"),
            json_text::requiredText(json, "zipCode"), json_text::requiredText(json, "address")};
}

QJsonObject Sender::toJson() const {
    return {{QStringLiteral("shopName"), shopName.trimmed()},
            {QStringLiteral("phone"), phone.trimmed()},
            {QStringLiteral("zipCode"), zipCode.trimmed()},
            {QStringLiteral("address"), address.trimmed()}};
}

QString validateSender(const Sender& sender) {
    const QString phone = sender.phone.trimmed();
    const bool phoneChars = std::all_of(phone.begin(), phone.end(),
                                        [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'-'; });
    if (!phone.isEmpty() && (!phoneChars || digits(phone) < 8 || digits(phone) > 12))
        return QStringLiteral("발송인 연락처는 8~12자리 숫자와 '-'로 입력해 주세요.");
    const QString zip = sender.zipCode.trimmed();
    if (!zip.isEmpty() && (zip.size() != 5 || digits(zip) != 5))
        return QStringLiteral("우편번호는 5자리 숫자여야 합니다.");
    if (sender.shopName.trimmed().size() > 50)
        return QStringLiteral("상호는 50자까지 입력할 수 있습니다.");
    if (sender.address.trimmed().size() > 200)
        return QStringLiteral("주소는 200자까지 입력할 수 있습니다.");
    return {};
}

QCoro::Task<std::optional<Sender>> fetchSender() {
    const std::optional<QJsonValue> body =
        co_await fetchJson(QStringLiteral("/service/sender"), QStringLiteral("발송인 정보 조회 실패: "));
    if (!body)
        co_return std::nullopt;
    try {
        co_return Sender::fromJson(body->toObject().value(QStringLiteral("data")).toObject());
    } catch (const JsonError& error) {
        qDebug().noquote() << "발송인 정보 조회 실패:" << QString::fromUtf8(error.what());
        co_return std::nullopt;
    }
}

SenderLogic::SenderLogic(QObject* parent)
    : Observable(parent) {}

QCoro::Task<> SenderLogic::load() {
    QPointer<SenderLogic> self(this);
    const std::optional<Sender> sender = co_await fetchSender();
    if (!self || !sender)
        co_return;
    m_sender = *sender;
    m_loaded = true;
    notify();
}

QCoro::Task<> SenderLogic::save(QObject* context, Sender sender) {
    QPointer<SenderLogic> self(this);
    co_await runWrite(
        context, this, m_saving, {QStringLiteral("/service/sender"), sender.toJson()},
        {QStringLiteral("발송인 정보가 저장되었습니다."), UserFeedback::defaultMs,
         QStringLiteral("발송인 정보를 저장하지 못했습니다."), true},
        // runWrite keeps it and the result alive until it ends.
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines,cppcoreguidelines-avoid-reference-coroutine-parameters)
        [self](const WriteResult& result) -> QCoro::Task<> {
            // Saved or not known: what the service holds now is what the card shows.
            if (self && result.outcome != WriteOutcome::failed)
                co_await self->load();
        });
}
