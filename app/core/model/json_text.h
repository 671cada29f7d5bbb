#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace json_text {
// A scalar's text form, as the service sends some keys either as text or as a number ("12" and 12 alike):
// whole numbers in full digits, other numbers in shortest round-trip form, booleans as "true"/"false";
// none for null, absent, lists and objects.
std::optional<QString> scalarText(const QJsonValue& value);
// Any value's text form: a scalar's as above, a list or an object as compact JSON, "" for null and absent.
QString anyText(const QJsonValue& value);

// Typed reads of a record's key for the models' own answers. Absent and null read as "" or 0; anything
// else of the wrong type throws JsonError naming the key.
QString requiredText(const QJsonObject& record, const char* key);
qint64 wholeNumber(const QJsonObject& record, const char* key);
double finiteNumber(const QJsonObject& record, const char* key);
} // namespace json_text
