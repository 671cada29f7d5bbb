#include "order_model.h"

#include "iso_time.h"
#include "json_text.h"
#include "record_value.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>

#include <thread>
#include <vector>

namespace {
// The fields of one line as the merged map of its order and the line would show them (the line wins),
// read without building that map: a large seller has 50,000 lines and the copies cost most of the load.
class LineFields {
public:
    LineFields(const QJsonObject* order, const QJsonObject& line, bool renames)
        : m_order(order)
        , m_line(line)
        , m_renames(renames) {}

    QJsonValue value(QLatin1StringView key) const {
        const auto own = m_line.constFind(key);
        if (own != m_line.constEnd())
            return own.value();
        if (m_order) {
            const auto shared = m_order->constFind(key);
            if (shared != m_order->constEnd())
                return shared.value();
        }
        return QJsonValue(QJsonValue::Undefined);
    }

    bool contains(QLatin1StringView key) const {
        return m_line.contains(key) || (m_order && m_order->contains(key));
    }

    // The merge names a line's "product_name" and "image_url" as its representative ones.
    QJsonValue represented(QLatin1StringView key, QLatin1StringView renamedFrom) const {
        return m_renames && contains(renamedFrom) ? value(renamedFrom) : value(key);
    }

    QString text(QLatin1StringView key) const {
        const QJsonValue v = value(key);
        return v.isString() ? v.toString() : QString();
    }

    // A count: a whole number from 0; anything else reads as 0, with a diagnostic line.
    qint64 count(QLatin1StringView key) const { return record_value::count(value(key), "Order line", key); }

private:
    const QJsonObject* m_order;
    const QJsonObject& m_line;
    bool m_renames;
};

std::optional<QString> stringValue(const QJsonValue& value) {
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Either key's value, the second when the first is missing or null.
QJsonValue eitherValue(const LineFields& line, QLatin1StringView key, QLatin1StringView fallback) {
    const QJsonValue first = line.value(key);
    return first.isUndefined() || first.isNull() ? line.value(fallback) : first;
}

void readSales(const LineFields& line, OrderItem& item) {
    OrderItem::Sales& sales = item.sales;
    sales.productKey = json_text::anyText(
        eitherValue(line, QLatin1StringView("product_id"), QLatin1StringView("product_no")));
    sales.quantity = order_json::salesQuantity(line.value(QLatin1StringView("quantity")));
    const QString status =
        json_text::anyText(line.value(QLatin1StringView("product_order_status"))).toUpper();
    sales.cancelled = status.contains(QLatin1String("CANCEL")) || status.contains(QLatin1String("RETURN"));
    const QJsonValue date =
        eitherValue(line, QLatin1StringView("order_date"), QLatin1StringView("orderDate"));
    if (date.isString() && date.toString() == item.orderDate && item.orderTimeMs) {
        sales.orderedAtMs = item.orderTimeMs; // the common case: read once above
    } else {
        const QString text = json_text::anyText(date);
        sales.orderedAtMs = iso_time::millis(text);
        if (!sales.orderedAtMs) {
            const QDate day = QDate::fromString(text, Qt::ISODate);
            if (day.isValid())
                sales.orderedAtMs = day.startOfDay().toMSecsSinceEpoch();
        }
    }
}

OrderItem readLine(const LineFields& line, const QString& platform) {
    OrderItem item;
    item.orderNo = line.text(QLatin1StringView("order_no"));
    item.orderDate = line.text(QLatin1StringView("order_date"));
    item.buyerName = line.text(QLatin1StringView("buyer_name"));
    item.orderTimeMs = iso_time::millis(item.orderDate);
    item.productOrderNo = line.text(QLatin1StringView("product_order_no"));

    const std::optional<QString> raw =
        json_text::scalarText(line.value(QLatin1StringView("product_order_status")));
    QString status = raw.value_or(QStringLiteral("PAYED"));
    if (status == u"결제완료" || status == u"결제 완료" || status == u"PAYED" ||
        status.contains(QStringLiteral("취소")))
        status = QStringLiteral("PAYED");
    item.productOrderStatus = status;

    // The claim text is compared whole; only the marketplace's status text is searched for the words.
    std::optional<QString> claim = json_text::scalarText(line.value(QLatin1StringView("claim_status")));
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

    item.optionId = json_text::scalarText(line.value(QLatin1StringView("option_id"))).value_or(QString());
    item.quantity = line.count(QLatin1StringView("quantity"));
    item.remainQuantity = line.count(QLatin1StringView("remain_quantity"));
    item.platform = platform;
    item.representProductName = stringValue(
        line.represented(QLatin1StringView("represent_product_name"), QLatin1StringView("product_name")));
    item.representImageUrl = stringValue(
        line.represented(QLatin1StringView("represent_image_url"), QLatin1StringView("image_url")));
    const QJsonValue config = line.value(QLatin1StringView("option_config"));
    item.optionConfig = config.isNull() ? QJsonValue(QJsonValue::Undefined) : config;
    item.receiverName = line.text(QLatin1StringView("receiver_name"));
    item.receiverPhone = line.text(QLatin1StringView("receiver_phone"));
    item.zipCode = line.text(QLatin1StringView("zip_code"));
    item.address = line.text(QLatin1StringView("address"));
    item.deliveryMemo = line.text(QLatin1StringView("delivery_memo"));
    item.awaitingTracking = line.value(QLatin1StringView("awaiting_tracking")).toBool(false);
    item.courier = line.text(QLatin1StringView("courier"));
    item.trackingNo = line.text(QLatin1StringView("tracking_no"));
    readSales(line, item);
    return item;
}
} // namespace

OrderItem OrderItem::fromJson(const QJsonObject& line, const QString& platform) {
    return readLine(LineFields(nullptr, line, false), platform);
}

namespace order_json {

qint64 salesQuantity(const QJsonValue& value) {
    if (value.isUndefined() || value.isNull())
        return 1;
    bool ok = false;
    const qint64 quantity = json_text::scalarText(value).value_or(QString()).toLongLong(&ok);
    return ok ? quantity : 1;
}

QStringList marketOrder(const QJsonObject& data) {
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

namespace {
struct OrderRef {
    QJsonObject order;
    QJsonArray lines;
    QString market;
};

std::vector<OrderRef> orderRefs(const QJsonObject& data) {
    std::vector<OrderRef> refs;
    for (const QString& market : marketOrder(data)) {
        const QJsonValue orders = data.value(market);
        if (!orders.isArray())
            continue;
        for (const QJsonValue& orderValue : orders.toArray()) {
            QJsonObject order = orderValue.toObject();
            const QJsonValue lines = order.value(QLatin1StringView("products"));
            if (lines.isArray())
                refs.push_back({std::move(order), lines.toArray(), market});
        }
    }
    return refs;
}

QList<OrderItem> readLines(const std::vector<OrderRef>& refs, std::size_t from, std::size_t to) {
    QList<OrderItem> items;
    for (std::size_t i = from; i < to; ++i) {
        const OrderRef& ref = refs[i];
        for (const QJsonValue& line : ref.lines) {
            const QJsonObject fields = line.toObject();
            items << readLine(LineFields(&ref.order, fields, true), ref.market);
        }
    }
    return items;
}
} // namespace

QList<OrderItem> flatten(const QJsonObject& data) {
    const std::vector<OrderRef> refs = orderRefs(data);
    const std::size_t half = refs.size() / 2;
    if (half < 1000)
        return readLines(refs, 0, refs.size());
    // A large seller's 50,000 lines take a fifth of a second: the second half goes to a thread of its own.
    // Both halves only read the shared answer; its reference counts are atomic.
    QList<OrderItem> second;
    std::jthread helper([&] { second = readLines(refs, half, refs.size()); });
    QList<OrderItem> items = readLines(refs, 0, half);
    helper.join();
    items.reserve(items.size() + second.size());
    for (OrderItem& item : second)
        items.append(std::move(item));
    return items;
}

QString optionText(const QJsonValue& option) {
    return json_text::scalarText(option).value_or(QString());
}
} // namespace order_json
