#include "order_model.h"

#include "json_text.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>

namespace {
// The wire's loose keys ("option_id": 12 and "12" alike); none for null.
std::optional<QString> anyText(const QJsonValue& value)
{
    return json_text::scalarText(value);
}

QString text(const QJsonObject& line, const QString& key)
{
    const QJsonValue value = line.value(key);
    return value.isString() ? value.toString() : QString();
}

std::optional<QString> optionalText(const QJsonObject& line, const QString& key)
{
    const QJsonValue value = line.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Whole numbers only; anything else is taken as absent.
qint64 integer(const QJsonObject& line, const QString& key)
{
    const QJsonValue value = line.value(key);
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    return std::isfinite(number) && number == std::floor(number) && std::abs(number) < 9e15 ? qint64(number) : 0;
}
} // namespace

OrderItem OrderItem::fromJson(const QJsonObject& line, const QString& platform)
{
    OrderItem item;
    item.orderNo = text(line, QStringLiteral("order_no"));
    item.orderDate = text(line, QStringLiteral("order_date"));
    item.buyerName = text(line, QStringLiteral("buyer_name"));
    if (!item.orderDate.isEmpty()) {
        QDateTime moment = QDateTime::fromString(item.orderDate, Qt::ISODateWithMs);
        if (!moment.isValid())
            moment = QDateTime::fromString(item.orderDate, Qt::ISODate);
        if (moment.isValid())
            item.orderTimeMs = moment.toMSecsSinceEpoch();
    }
    item.productOrderNo = text(line, QStringLiteral("product_order_no"));

    const std::optional<QString> raw = anyText(line.value(QStringLiteral("product_order_status")));
    QString status = raw.value_or(QStringLiteral("PAYED"));
    if (status == u"결제완료" || status == u"결제 완료" || status == u"PAYED" ||
        status.contains(QStringLiteral("취소")))
        status = QStringLiteral("PAYED");
    item.productOrderStatus = status;

    // The claim text is compared whole; only the marketplace's status text is searched for the words.
    std::optional<QString> claim = anyText(line.value(QStringLiteral("claim_status")));
    if (claim && claim->trimmed().isEmpty())
        claim.reset();
    const QString rawText = raw.value_or(QString());
    if (claim == QStringLiteral("취소") || rawText.contains(QStringLiteral("취소")))
        claim = QStringLiteral("CANCEL_REQUEST");
    else if (claim == QStringLiteral("교환") || rawText.contains(QStringLiteral("교환")))
        claim = QStringLiteral("EXCHANGE_REQUEST");
    else if (claim == QStringLiteral("반품") || rawText.contains(QStringLiteral("반품")))
        claim = QStringLiteral("RETURN_REQUEST");
    item.claimStatus = claim;

    item.optionId = anyText(line.value(QStringLiteral("option_id"))).value_or(QString());
    item.quantity = integer(line, QStringLiteral("quantity"));
    item.remainQuantity = integer(line, QStringLiteral("remain_quantity"));
    item.platform = platform;
    item.representProductName = optionalText(line, QStringLiteral("represent_product_name"));
    item.representImageUrl = optionalText(line, QStringLiteral("represent_image_url"));
    const QJsonValue config = line.value(QStringLiteral("option_config"));
    item.optionConfig = config.isNull() ? QJsonValue(QJsonValue::Undefined) : config;
    item.receiverName = text(line, QStringLiteral("receiver_name"));
    item.receiverPhone = text(line, QStringLiteral("receiver_phone"));
    item.zipCode = text(line, QStringLiteral("zip_code"));
    item.address = text(line, QStringLiteral("address"));
    item.deliveryMemo = text(line, QStringLiteral("delivery_memo"));
    return item;
}

namespace order_json {

QStringList marketOrder(const QJsonObject& data)
{
    QStringList order;
    for (const char* known : {"naver", "zigzag", "cafe24", "ably"})
        if (data.contains(QLatin1String(known)))
            order << QString::fromLatin1(known);
    // A JSON object keeps its keys sorted, so the rest come alphabetically.
    for (const QString& key : data.keys())
        if (!order.contains(key))
            order << key;
    return order;
}

QJsonObject mergeLine(const QJsonObject& order, const QJsonObject& line)
{
    QJsonObject merged = order;
    for (auto it = line.begin(); it != line.end(); ++it)
        merged.insert(it.key(), it.value());
    merged.remove(QStringLiteral("products"));
    if (merged.contains(QStringLiteral("product_name")))
        merged.insert(QStringLiteral("represent_product_name"), merged.value(QStringLiteral("product_name")));
    if (merged.contains(QStringLiteral("image_url")))
        merged.insert(QStringLiteral("represent_image_url"), merged.value(QStringLiteral("image_url")));
    return merged;
}

QList<OrderItem> flatten(const QJsonObject& data)
{
    QList<OrderItem> items;
    for (const QString& market : marketOrder(data)) {
        const QJsonValue orders = data.value(market);
        if (!orders.isArray())
            continue;
        for (const QJsonValue& orderValue : orders.toArray()) {
            const QJsonObject order = orderValue.toObject();
            const QJsonValue lines = order.value(QStringLiteral("products"));
            if (!lines.isArray())
                continue;
            for (const QJsonValue& line : lines.toArray())
                items << OrderItem::fromJson(mergeLine(order, line.toObject()), market);
        }
    }
    return items;
}

QString optionText(const QJsonValue& option)
{
    return json_text::scalarText(option).value_or(QString());
}
} // namespace order_json
