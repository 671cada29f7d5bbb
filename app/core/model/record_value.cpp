#include "record_value.h"

#include "json_text.h"

#include <QDebug>

#include <cmath>

namespace record_value {

namespace {
bool absent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

qint64 countOf(const QJsonValue& value, const char* record, QLatin1StringView key, bool truncate) {
    if (absent(value))
        return 0;
    const double number = value.isDouble() ? value.toDouble() : -1;
    const double whole = std::trunc(number);
    if (number >= 0 && number <= kMaxCount && (truncate || whole == number))
        return qint64(whole);
    reportDefault(record, key, value, QStringLiteral("0"));
    return 0;
}
} // namespace

qint64 count(const QJsonValue& value, const char* record, QLatin1StringView key) {
    return countOf(value, record, key, false);
}

qint64 truncatedCount(const QJsonValue& value, const char* record, QLatin1StringView key) {
    return countOf(value, record, key, true);
}

bool flag(const QJsonValue& value, const char* record, QLatin1StringView key) {
    if (value.isBool())
        return value.toBool();
    if (!absent(value))
        reportDefault(record, key, value, QStringLiteral("false"));
    return false;
}

QString describe(const QJsonValue& value) {
    constexpr qsizetype kShown = 40;
    switch (value.type()) {
    case QJsonValue::String: {
        const QString text = value.toString();
        return QLatin1Char('"') + (text.size() > kShown ? text.left(kShown) + QChar(0x2026) : text) +
               QLatin1Char('"');
    }
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    default:
        return json_text::scalarText(value).value_or(QStringLiteral("null"));
    }
}

void reportDefault(const char* record, QLatin1StringView key, const QJsonValue& value,
                   const QString& fallback) {
    qDebug().noquote() << QStringLiteral("%1: \"%2\" holds %3, read as %4")
                              .arg(QLatin1String(record), key, describe(value), fallback);
}

} // namespace record_value
