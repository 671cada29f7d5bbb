#include "stock_model.h"

#include "json_error.h"
#include "json_text.h"
#include "record_value.h"

#include <QJsonValue>

#include <cmath>

StockItem StockItem::fromJson(const QJsonObject& json) {
    auto text = [&json](const char* key) { return json_text::requiredText(json, key); };
    StockItem item;
    const QJsonValue id = json.value(QStringLiteral("option_id"));
    if (id.isString()) {
        bool ok = false;
        item.optionId = id.toString().trimmed().toLongLong(&ok);
        if (!ok)
            item.optionId = 0;
    } else if (id.isDouble() && std::isfinite(id.toDouble()) && id.toDouble() == std::floor(id.toDouble())) {
        item.optionId = qint64(id.toDouble());
    }
    item.productName = text("product_name");
    item.optionConfig = text("option_config");
    const QJsonValue quantity = json.value(QStringLiteral("quantity"));
    if (!quantity.isUndefined() && !quantity.isNull() && !quantity.isDouble())
        throw JsonError("\"quantity\" is not a number");
    item.quantity = record_value::truncatedCount(quantity, "Stock row", QLatin1StringView("quantity"));
    const QJsonValue image = json.value(QStringLiteral("image_url"));
    if (image.isString())
        item.imageUrl = image.toString();
    else if (!image.isUndefined() && !image.isNull())
        throw JsonError("\"image_url\" is not text");
    return item;
}
