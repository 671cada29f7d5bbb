#include "order_answer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>

#include <algorithm>
#include <numeric>

namespace {
const QString kNoName = QStringLiteral("이름 없는 상품");
const QString kSingle = QStringLiteral("단일 상품");

QString productNameOf(const OrderItem& line) {
    return line.representProductName.value_or(kNoName);
}

QString optionTextOf(const OrderItem& line) {
    if (line.optionConfig.isUndefined() || line.optionConfig.isNull())
        return kSingle;
    return order_json::optionText(line.optionConfig);
}

// Negative, so a temporary id never meets one of the service's (positive) ids; the same text always gives
// the same id.
qint64 temporaryId(const QString& text) {
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(digest.at(i));
    return -qint64(value & 0x3FFFFFFFFFFFFFFFULL) - 1;
}

QDateTime readDate(const QString& text) {
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        moment = QDateTime::fromString(text, Qt::ISODate);
    return moment;
}
} // namespace

namespace order_lines {

bool isPaidWithoutClaim(const OrderItem& line) {
    return line.productOrderStatus == QLatin1String("PAYED") &&
           (!line.claimStatus || line.claimStatus->trimmed().isEmpty());
}

qint64 optionIdOf(const OrderItem& line, IdUse use) {
    bool ok = false;
    const qint64 parsed = line.optionId.trimmed().toLongLong(&ok);
    if (ok && parsed != 0)
        return parsed;
    if (use == IdUse::aggregation)
        qDebug().noquote() << QStringLiteral("⚠️ [_aggregateOrders] 유효하지 않은 optionId 발견 (") +
                                  line.optionId + QStringLiteral("), 임시 ID로 대체하여 묶습니다.");
    else
        qDebug().noquote() << QStringLiteral("⚠️ [ClaimBreakdown] 유효하지 않은 optionId 발견 (") +
                                  line.optionId + QStringLiteral("), 임시 ID로 대체합니다.");
    return temporaryId(productNameOf(line) + optionTextOf(line));
}

AggregatedOrders aggregate(const QList<OrderItem>& lines) {
    AggregatedOrders out;
    QHash<QString, int> productAt;
    QList<QHash<qint64, int>> optionAt;
    for (const OrderItem& line : lines) {
        const QString name = productNameOf(line);
        const qint64 id = optionIdOf(line, IdUse::aggregation);
        auto product = productAt.constFind(name);
        if (product == productAt.cend()) {
            product = productAt.insert(name, int(out.size()));
            out.append({name, {}});
            optionAt.append(QHash<qint64, int>());
        }
        QList<StockItem>& options = out[*product].second;
        auto option = optionAt[*product].constFind(id);
        if (option == optionAt[*product].cend()) {
            option = optionAt[*product].insert(id, int(options.size()));
            options.append(StockItem{id, name, optionTextOf(line), 0, line.representImageUrl});
        }
        options[*option].quantity += line.remainQuantity;
    }
    return out;
}

QList<OrderItem> sortOldestFirst(QList<OrderItem> paid) {
    // One "now" for the whole sort: an unreadable date counts as this moment, after every past order.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<int> order(paid.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&paid, now](int a, int b) {
        return paid[a].orderTimeMs.value_or(now) < paid[b].orderTimeMs.value_or(now);
    });
    QList<OrderItem> sorted;
    sorted.reserve(paid.size());
    for (int i : order)
        sorted << paid[i];
    return sorted;
}

qint64 packingQuantity(const OrderItem& line) {
    return line.remainQuantity >= 1 ? line.remainQuantity : line.quantity;
}

QString matchKey(const std::optional<QString>& name, const QJsonValue& option) {
    QString text = order_json::optionText(option).trimmed();
    if (text.isEmpty() || text == QStringLiteral("선택 옵션 없음") || text == QLatin1String("null"))
        text = kSingle;
    return name.value_or(kNoName).trimmed() + QLatin1Char('_') + text;
}

// "선택 옵션 없음" and "null" are options like any other here.
QString readyKey(const QString& name, const QString& option, bool untrimmedNullIsSingle) {
    const QString trimmed = option.trimmed();
    const bool single = trimmed.isEmpty() || (untrimmedNullIsSingle && option == QLatin1String("null"));
    return name.trimmed() + QLatin1Char('_') + (single ? kSingle : trimmed);
}

QString readyKeyOf(const OrderItem& line) {
    return readyKey(productNameOf(line), order_json::optionText(line.optionConfig), false);
}

QString formatKoreanDate(const QString& text) {
    const QDateTime moment = readDate(text);
    if (!moment.isValid())
        return text;
    const QDateTime local = moment.timeSpec() == Qt::LocalTime ? moment : moment.toLocalTime();
    return local.toString(QStringLiteral("yyyy년 MM월 dd일 HH:mm"));
}

} // namespace order_lines

PackingGroups PackingGroups::from(const QList<OrderItem>& paid) {
    PackingGroups out;
    QHash<QString, int> at;
    for (int i = 0; i < paid.size(); ++i) {
        auto it = at.constFind(paid.at(i).orderNo);
        if (it == at.cend()) {
            it = at.insert(paid.at(i).orderNo, int(out.lines.size()));
            out.lines.append(QList<int>());
        }
        out.lines[*it] << i;
    }
    out.groups.reserve(out.lines.size());
    out.search.reserve(out.lines.size());
    out.lineAt.reserve(paid.size());
    for (int g = 0; g < out.lines.size(); ++g) {
        QList<OrderItem> lines;
        lines.reserve(out.lines.at(g).size());
        for (int i : out.lines.at(g)) {
            out.lineAt.insert(paid.at(i).productOrderNo, {g, int(lines.size())});
            lines << paid.at(i);
        }
        QString text = lines.first().orderNo.toLower() + QChar(0x1F) + lines.first().buyerName.toLower();
        for (const OrderItem& line : lines)
            text += QChar(0x1F) + line.representProductName.value_or(QString()).toLower();
        out.search << text;
        out.groups.append({lines.first().orderNo, std::move(lines)});
    }
    return out;
}

OrderDerived OrderDerived::from(const QList<OrderItem>& lines) {
    using namespace order_lines;
    OrderDerived d;
    QList<OrderItem> paid, cancel, exchange, returns;
    const QString cancelKey = QStringLiteral("CANCEL_REQUEST");
    const QString exchangeKey = QStringLiteral("EXCHANGE_REQUEST");
    const QString returnKey = QStringLiteral("RETURN_REQUEST");
    for (const OrderItem& line : lines) {
        if (isPaidWithoutClaim(line))
            paid << line;
        if (!line.claimStatus)
            continue;
        if (*line.claimStatus == cancelKey)
            cancel << line;
        else if (*line.claimStatus == exchangeKey)
            exchange << line;
        else if (*line.claimStatus == returnKey)
            returns << line;
        else
            continue;
        d.breakdown[optionIdOf(line, IdUse::breakdown)][line.platform] += line.remainQuantity;
    }
    d.normal = aggregate(paid);
    d.cancel = aggregate(cancel);
    d.exchange = aggregate(exchange);
    d.returns = aggregate(returns);
    d.paid = sortOldestFirst(std::move(paid));
    d.paidMatchKeys.reserve(d.paid.size());
    d.paidReadyKeys.reserve(d.paid.size());
    for (const OrderItem& line : std::as_const(d.paid)) {
        d.paidMatchKeys << matchKey(line.representProductName, line.optionConfig);
        d.paidReadyKeys << readyKeyOf(line);
    }
    d.packing = PackingGroups::from(d.paid);
    return d;
}
