#include "sale_model.h"

#include "json_error.h"

#include <nlohmann/json.hpp>

#include <QLocale>

#include <cmath>
#include <string>

using json = nlohmann::ordered_json;

namespace {
QString qstr(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const json* member(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool isNull(const json* value)
{
    return !value || value->is_null();
}

double numberOf(const json* value, const char* key)
{
    if (isNull(value))
        return 0;
    if (!value->is_number())
        throw JsonError(std::string("\"") + key + "\" is not a number");
    return value->get<double>();
}

qint64 integerOf(const json* value, const char* key)
{
    if (isNull(value))
        return 0;
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<qint64>();
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
        return qint64(value->get<std::uint64_t>());
    throw JsonError(std::string("\"") + key + "\" is not an integer");
}
} // namespace

namespace sale_json {

std::optional<QString> scalarText(const json& value)
{
    switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
        return std::nullopt;
    case json::value_t::string:
        return qstr(value.get_ref<const std::string&>());
    case json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case json::value_t::number_integer:
        return QString::number(value.get<qint64>());
    case json::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case json::value_t::number_float: {
        const double number = value.get<double>();
        if (std::isfinite(number) && number == std::floor(number) && std::abs(number) < 9.2e18)
            return QString::number(qint64(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    default:
        return qstr(value.dump());
    }
}

Decoded decode(const QByteArray& bytes)
{
    Decoded out;
    if (bytes.trimmed().isEmpty())
        return out;
    json body;
    try {
        body = json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const json::exception& error) {
        throw JsonError(std::string("the answer is not JSON: ") + error.what());
    }
    if (body.is_null())
        return out;
    if (!body.is_object())
        throw JsonError("the answer is not an object");
    out.hasBody = true;
    out.data = _parseSalesDataInBackground(body);
    return out;
}

} // namespace sale_json

SaleStatusDetail SaleStatusDetail::fromJson(const json& object)
{
    if (!object.is_object())
        throw JsonError("a status is not an object");
    SaleStatusDetail detail;
    detail.amount = numberOf(member(object, "amount"), "amount");
    detail.count = integerOf(member(object, "count"), "count");
    return detail;
}

DailySaleItem DailySaleItem::fromJson(const json& object)
{
    if (!object.is_object())
        throw JsonError("a daily sale is not an object");
    DailySaleItem item;
    const json* date = member(object, "date");
    if (!isNull(date)) {
        if (!date->is_string())
            throw JsonError("\"date\" is not text");
        item.date = qstr(date->get_ref<const std::string&>());
    }
    const json* snake = member(object, "product_id");
    item.productId = sale_json::scalarText(isNull(snake) ? (member(object, "productId") ? *member(object, "productId")
                                                                                      : json())
                                                         : *snake);
    // A present "totalAmount" wins even when null; the snake-case key only stands in for an absent one.
    const json* total = member(object, "totalAmount");
    item.totalAmount = numberOf(total ? total : member(object, "total_amount"), "totalAmount");
    const json* count = member(object, "totalCnt");
    integerOf(count ? count : member(object, "total_cnt"), "totalCnt");
    const json* statuses = member(object, "statuses");
    if (!isNull(statuses)) {
        if (!statuses->is_object())
            throw JsonError("\"statuses\" is not an object");
        item.statuses.reserve(qsizetype(statuses->size()));
        for (auto it = statuses->begin(); it != statuses->end(); ++it)
            item.statuses.append({qstr(it.key()), SaleStatusDetail::fromJson(it.value())});
    }
    return item;
}

SaleData _parseSalesDataInBackground(const json& answer)
{
    SaleData out;
    if (!answer.is_object())
        return out;
    for (auto it = answer.begin(); it != answer.end(); ++it) {
        if (!it.value().is_array())
            continue;
        QList<DailySaleItem> records;
        records.reserve(qsizetype(it.value().size()));
        for (const json& element : it.value())
            records.append(DailySaleItem::fromJson(element));
        out.append({qstr(it.key()), std::move(records)});
    }
    return out;
}
