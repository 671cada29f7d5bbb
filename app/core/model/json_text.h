#pragma once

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
} // namespace json_text
