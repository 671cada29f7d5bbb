#include "order_model.h"

#include "json_text.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>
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
        , m_renames(renames)
    {
    }

    QJsonValue value(QLatin1StringView key) const
    {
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

    bool contains(QLatin1StringView key) const
    {
        return m_line.contains(key) || (m_order && m_order->contains(key));
    }

    // The merge names a line's "product_name" and "image_url" as its representative ones.
    QJsonValue represented(QLatin1StringView key, QLatin1StringView renamedFrom) const
    {
        return m_renames && contains(renamedFrom) ? value(renamedFrom) : value(key);
    }

    QString text(QLatin1StringView key) const
    {
        const QJsonValue v = value(key);
        return v.isString() ? v.toString() : QString();
    }

    // Whole numbers only; anything else is taken as absent.
    qint64 integer(QLatin1StringView key) const
    {
        const QJsonValue v = value(key);
        if (!v.isDouble())
            return 0;
        const double number = v.toDouble();
        return std::isfinite(number) && number == std::floor(number) && std::abs(number) < 9e15 ? qint64(number)
                                                                                                  : 0;
    }

private:
    const QJsonObject* m_order;
    const QJsonObject& m_line;
    bool m_renames;
};

std::optional<QString> stringValue(const QJsonValue& value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

int digits(const QString& s, qsizetype from, qsizetype count)
{
    int n = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c - u'0');
    }
    return n;
}

// The service writes every instant as "yyyy-MM-ddTHH:mm:ss.SSSZ"; reading that form by hand is many times
// faster than QDateTime's general parser, which stays the path for every other form.
std::optional<qint64> utcMillis(const QString& s)
{
    if (s.size() != 24 || s.at(4) != u'-' || s.at(7) != u'-' || s.at(10) != u'T' || s.at(13) != u':' ||
        s.at(16) != u':' || s.at(19) != u'.' || s.at(23) != u'Z')
        return std::nullopt;
    const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    const int h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2), ms = digits(s, 20, 3);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59 || ms < 0 ||
        !QDate::isValid(y, mo, d))
        return std::nullopt;
    const qint64 days = QDate(y, mo, d).toJulianDay() - QDate(1970, 1, 1).toJulianDay();
    return ((days * 24 + h) * 60 + mi) * 60000 + qint64(sec) * 1000 + ms;
}

std::optional<qint64> orderTime(const QString& date)
{
    if (date.isEmpty())
        return std::nullopt;
    if (const auto fast = utcMillis(date))
        return fast;
    QDateTime moment = QDateTime::fromString(date, Qt::ISODateWithMs);
    if (!moment.isValid())
        moment = QDateTime::fromString(date, Qt::ISODate);
    return moment.isValid() ? std::optional<qint64>(moment.toMSecsSinceEpoch()) : std::nullopt;
}

OrderItem readLine(const LineFields& line, const QString& platform)
{
    OrderItem item;
    item.orderNo = line.text(QLatin1StringView("order_no"));
    item.orderDate = line.text(QLatin1StringView("order_date"));
    item.buyerName = line.text(QLatin1StringView("buyer_name"));
    item.orderTimeMs = orderTime(item.orderDate);
    item.productOrderNo = line.text(QLatin1StringView("product_order_no"));

    const std::optional<QString> raw = json_text::scalarText(line.value(QLatin1StringView("product_order_status")));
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
    item.quantity = line.integer(QLatin1StringView("quantity"));
    item.remainQuantity = line.integer(QLatin1StringView("remain_quantity"));
    item.platform = platform;
    item.representProductName = stringValue(
        line.represented(QLatin1StringView("represent_product_name"), QLatin1StringView("product_name")));
    item.representImageUrl =
        stringValue(line.represented(QLatin1StringView("represent_image_url"), QLatin1StringView("image_url")));
    const QJsonValue config = line.value(QLatin1StringView("option_config"));
    item.optionConfig = config.isNull() ? QJsonValue(QJsonValue::Undefined) : config;
    item.receiverName = line.text(QLatin1StringView("receiver_name"));
    item.receiverPhone = line.text(QLatin1StringView("receiver_phone"));
    item.zipCode = line.text(QLatin1StringView("zip_code"));
    item.address = line.text(QLatin1StringView("address"));
    item.deliveryMemo = line.text(QLatin1StringView("delivery_memo"));
    return item;
}
} // namespace

OrderItem OrderItem::fromJson(const QJsonObject& line, const QString& platform)
{
    return readLine(LineFields(nullptr, line, false), platform);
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

namespace {
struct OrderRef {
    QJsonObject order;
    QJsonArray lines;
    const QString* market;
};

std::vector<OrderRef> orderRefs(const QJsonObject& data, const QStringList& markets)
{
    std::vector<OrderRef> refs;
    for (const QString& market : markets) {
        const QJsonValue orders = data.value(market);
        if (!orders.isArray())
            continue;
        for (const QJsonValue& orderValue : orders.toArray()) {
            QJsonObject order = orderValue.toObject();
            const QJsonValue lines = order.value(QLatin1StringView("products"));
            if (lines.isArray())
                refs.push_back({std::move(order), lines.toArray(), &market});
        }
    }
    return refs;
}

QList<OrderItem> readOrders(const std::vector<OrderRef>& refs, std::size_t from, std::size_t to)
{
    QList<OrderItem> items;
    for (std::size_t i = from; i < to; ++i) {
        const OrderRef& ref = refs[i];
        for (const QJsonValue& line : ref.lines) {
            const QJsonObject fields = line.toObject();
            items << readLine(LineFields(&ref.order, fields, true), *ref.market);
        }
    }
    return items;
}
} // namespace

QList<OrderItem> flatten(const QJsonObject& data)
{
    const QStringList markets = marketOrder(data);
    const std::vector<OrderRef> refs = orderRefs(data, markets);
    return readOrders(refs, 0, refs.size());
}

QList<OrderItem> flattenOnTwoThreads(const QJsonObject& data)
{
    const QStringList markets = marketOrder(data);
    const std::vector<OrderRef> refs = orderRefs(data, markets);
    const std::size_t half = refs.size() / 2;
    if (half < 1000)
        return readOrders(refs, 0, refs.size());
    // Both halves only read the shared answer; its reference counts are atomic.
    QList<OrderItem> second;
    std::jthread helper([&] { second = readOrders(refs, half, refs.size());});
    QList<OrderItem> items = readOrders(refs, 0, half);
    helper.join();
    items.reserve(items.size() + second.size());
    for (OrderItem& item : second)
        items.append(std::move(item));
    return items;
}

QString optionText(const QJsonValue& option)
{
    return json_text::scalarText(option).value_or(QString());
}
} // namespace order_json
