#pragma once

#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <optional>

// Values the service only ever sends in one form (a count, a yes/no). Anything else is a broken answer:
// the key reads as its record's default, and a diagnostic line says so, so a -1 or a "no" never shows as
// a real figure. Absent and null read as the default without a word.
namespace record_value {

// Far above any real count, low enough that the sum of a large seller's lines cannot overflow.
inline constexpr double kMaxCount = 1e12;

// A whole number from 0 to kMaxCount.
qint64 count(const QJsonValue& value, const char* record, QLatin1StringView key);
// A number from 0 to kMaxCount, truncated toward zero.
qint64 truncatedCount(const QJsonValue& value, const char* record, QLatin1StringView key);
// true or false.
bool flag(const QJsonValue& value, const char* record, QLatin1StringView key);

// Writes the diagnostic line for a value read as `fallback`: the record, the key, what it held.
void reportDefault(const char* record, QLatin1StringView key, const QJsonValue& value,
                   const QString& fallback);
// A short description of a value for that line (a long text is cut).
QString describe(const QJsonValue& value);

} // namespace record_value
