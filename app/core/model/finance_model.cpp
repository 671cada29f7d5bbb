#include "finance_model.h"

#include "iso_time.h"
#include "json_error.h"
#include "json_text.h"

#include <QJsonDocument>

#include <cmath>

namespace {
bool absent(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

QString textForm(const QJsonValue& v) {
    return json_text::scalarText(v).value_or(QString());
}

std::optional<qint64> integerOf(const QJsonValue& v) {
    bool ok = false;
    const qint64 n = textForm(v).toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

double realOf(const QJsonValue& v) {
    if (v.isDouble())
        return v.toDouble();
    bool ok = false;
    const double d = textForm(v).trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

std::optional<QString> optionalText(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isString())
        throw JsonError(QStringLiteral("\"%1\" is not text").arg(key).toStdString());
    return v.toString();
}

QString text(const QJsonObject& json, const QString& key, const QString& fallback = {}) {
    return optionalText(json, key).value_or(fallback);
}
} // namespace

namespace finance_json {
std::optional<QDateTime> parseIsoDate(const QString& text) {
    if (const auto ms = iso_time::millis(text))
        return QDateTime::fromMSecsSinceEpoch(*ms); // local time, as every moment here
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (!day.isValid())
        return std::nullopt;
    return day.startOfDay();
}

qint64 fallbackMoment() {
    return QDate(2000, 1, 1).startOfDay().toMSecsSinceEpoch();
}
} // namespace finance_json

void FinanceItem::readMoments() {
    const auto completed = finance_json::parseIsoDate(completedDate);
    completedAt = completed ? completed->toMSecsSinceEpoch() : finance_json::fallbackMoment();
    if (!completedDate.isEmpty()) {
        effectiveAt = completedAt;
    } else {
        const auto scheduled = finance_json::parseIsoDate(scheduledDate);
        effectiveAt = scheduled ? scheduled->toMSecsSinceEpoch() : finance_json::fallbackMoment();
    }
}

FinanceItem FinanceItem::fromJson(const QJsonObject& json) {
    FinanceItem item;
    item.id = integerOf(json.value(QStringLiteral("id"))).value_or(0);
    item.userId = integerOf(json.value(QStringLiteral("user_id")));
    item.settlementAmount = realOf(json.value(QStringLiteral("settlement_amount")));
    item.settlementStatus = text(json, QStringLiteral("settlement_status"));
    item.settlementMethod = text(json, QStringLiteral("settlement_method"));
    item.settlementAccount = optionalText(json, QStringLiteral("settlement_account"));
    item.scheduledDate = text(json, QStringLiteral("scheduled_date"));
    item.completedDate = text(json, QStringLiteral("completed_date"));
    item.platform = text(json, QStringLiteral("platform"), QStringLiteral("naver"));
    item.readMoments();
    return item;
}
