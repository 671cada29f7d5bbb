#include "json_text.h"

#include <cmath>

namespace json_text {

std::optional<QString> scalarText(const QJsonValue& value)
{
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
