#include "inquiry_model.h"

#include "core/global/market.h"
#include "record_value.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace ir_json {

QString text(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    return value.isString() ? value.toString() : QString();
}

QString platformLabel(const QJsonObject& json) {
    const QString raw = text(json, QStringLiteral("platform"));
    const MarketType* market = MarketType::fromKey(raw);
    return market ? market->label : raw;
}

QString localDate(const QJsonObject& json) {
    const QString raw = text(json, QStringLiteral("date"));
    if (raw.isEmpty())
        return {};
    QDateTime moment = QDateTime::fromString(raw, Qt::ISODateWithMs);
    if (!moment.isValid())
        moment = QDateTime::fromString(raw, Qt::ISODate);
    if (!moment.isValid())
        return {};
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString idText(const QJsonObject& json) {
    const QJsonValue value = json.value(QStringLiteral("id"));
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::floor(number) && std::abs(number) < 9e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    return {};
}

QList<QJsonObject> envelopeObjects(const QJsonValue& body, bool& ok) {
    const QJsonObject envelope = body.toObject();
    ok = envelope.value(QStringLiteral("result")) == QJsonValue(true) &&
         envelope.value(QStringLiteral("data")).isArray();
    QList<QJsonObject> out;
    if (!ok)
        return out;
    const QJsonArray data = envelope.value(QStringLiteral("data")).toArray();
    out.reserve(data.size());
    for (const QJsonValue& item : data)
        if (item.isObject()) // anything else is skipped
            out << item.toObject();
    return out;
}
} // namespace ir_json

Inquiry Inquiry::fromJson(const QJsonObject& json) {
    Inquiry inquiry;
    inquiry.id = ir_json::idText(json);
    inquiry.title = ir_json::text(json, QStringLiteral("title"));
    inquiry.date = ir_json::localDate(json);
    inquiry.productName = ir_json::text(json, QStringLiteral("product_name"));
    inquiry.platform = ir_json::platformLabel(json);
    inquiry.customerName = ir_json::text(json, QStringLiteral("customer_name"));
    inquiry.content = ir_json::text(json, QStringLiteral("content"));
    inquiry.isAnswered = record_value::flag(json.value(QLatin1StringView("is_answered")), "Inquiry",
                                            QLatin1StringView("is_answered"));
    return inquiry;
}

bool ir_json::newerFirst(const QString& a, const QString& b) {
    if (a.isEmpty() != b.isEmpty())
        return b.isEmpty();
    return a > b;
}

QList<Inquiry> sortedNewestFirst(QList<Inquiry> list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Inquiry& a, const Inquiry& b) { return ir_json::newerFirst(a.date, b.date); });
    return list;
}
