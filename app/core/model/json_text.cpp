#include "json_text.h"

#include "json_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace json_text {

std::optional<QString> scalarText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::floor(number) && std::abs(number) < 9.2e18)
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    default:
        return std::nullopt;
    }
}

} // namespace json_text

namespace json_text {
QString anyText(const QJsonValue& value) {
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return scalarText(value).value_or(QString());
}
QString requiredText(const QJsonObject& record, const char* key) {
    const QJsonValue value = record.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        throw JsonError(std::string("\"") + key + "\" is not text");
    return value.toString();
}

double finiteNumber(const QJsonObject& record, const char* key) {
    const QJsonValue value = record.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return 0;
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        throw JsonError(std::string("\"") + key + "\" is not a number");
    return value.toDouble();
}

qint64 wholeNumber(const QJsonObject& record, const char* key) {
    // Counts and ids stay far below 2^53, where doubles are exact.
    const double value = finiteNumber(record, key);
    if (value != std::floor(value) || std::fabs(value) > 1e15)
        throw JsonError(std::string("\"") + key + "\" is not a whole number");
    return qint64(value);
}

} // namespace json_text
