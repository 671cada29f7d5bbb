#include "product_order_logic.h"

#include "order_logic.h"

#include <QCryptographicHash>
#include <QDebug>

#include <algorithm>
#include <numeric>

namespace {
const QString kNoName = QStringLiteral("이름 없는 상품");
const QString kSingle = QStringLiteral("단일 상품");

QString productNameOf(const OrderItem& line)
{
    return line.representProductName.value_or(kNoName);
}

QString optionTextOf(const OrderItem& line)
{
    if (line.optionConfig.isUndefined() || line.optionConfig.isNull())
        return kSingle;
    if (line.optionConfig.isString())
        return line.optionConfig.toString();
    if (line.optionConfig.isDouble())
        return QString::number(line.optionConfig.toDouble(), 'g', 17);
    if (line.optionConfig.isBool())
        return line.optionConfig.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// Negative, so a temporary id never meets one of the service's (positive) ids; the same text always gives
// the same id.
qint64 temporaryId(const QString& text)
{
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(digest.at(i));
    return -qint64(value & 0x3FFFFFFFFFFFFFFFULL) - 1;
}

qint64 firstMatch(const QList<StockItem>& list, qint64 optionId)
{
    for (const StockItem& item : list)
        if (item.optionId == optionId)
            return item.quantity;
    return 0;
}
} // namespace

ProductOrderLogic::ProductOrderLogic(OrderLogic* orders, QObject* parent)
    : Observable(parent)
    , m_orders(orders)
{
    if (orders)
        connect(orders, &Observable::changed, this, [this] {
            m_claimBreakdownCache.reset();
            notify();
        });
}

QList<OrderItem> ProductOrderLogic::_allOrders() const
{
    return m_orders ? m_orders->allOrders() : QList<OrderItem>();
}

qint64 ProductOrderLogic::optionIdOf(const OrderItem& line, IdUse use)
{
    bool ok = false;
    const qint64 parsed = line.optionId.trimmed().toLongLong(&ok);
    if (ok && parsed != 0)
        return parsed;
    if (use == IdUse::aggregation)
        qDebug().noquote() << QStringLiteral("⚠️ [_aggregateOrders] 유효하지 않은 optionId 발견 (") + line.optionId +
                                  QStringLiteral("), 임시 ID로 대체하여 묶습니다.");
    else
        qDebug().noquote() << QStringLiteral("⚠️ [ClaimBreakdown] 유효하지 않은 optionId 발견 (") + line.optionId +
                                  QStringLiteral("), 임시 ID로 대체합니다.");
    return temporaryId(productNameOf(line) + optionTextOf(line));
}

AggregatedOrders ProductOrderLogic::_aggregateOrders(const QList<OrderItem>& lines) const
{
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

bool ProductOrderLogic::isPaidWithoutClaim(const OrderItem& line)
{
    return line.productOrderStatus == QLatin1String("PAYED") &&
           (!line.claimStatus || line.claimStatus->trimmed().isEmpty());
}

AggregatedOrders ProductOrderLogic::normalOrders() const
{
    QList<OrderItem> paid;
    for (const OrderItem& line : _allOrders())
        if (isPaidWithoutClaim(line))
            paid << line;
    return _aggregateOrders(paid);
}

AggregatedOrders ProductOrderLogic::withClaim(const QString& claim) const
{
    QList<OrderItem> claimed;
    for (const OrderItem& line : _allOrders())
        if (line.claimStatus == claim)
            claimed << line;
    return _aggregateOrders(claimed);
}

AggregatedOrders ProductOrderLogic::cancelOrders() const
{
    return withClaim(QStringLiteral("CANCEL_REQUEST"));
}

AggregatedOrders ProductOrderLogic::exchangeOrders() const
{
    return withClaim(QStringLiteral("EXCHANGE_REQUEST"));
}

AggregatedOrders ProductOrderLogic::returnOrders() const
{
    return withClaim(QStringLiteral("RETURN_REQUEST"));
}

const ClaimBreakdown& ProductOrderLogic::claimPlatformBreakdown() const
{
    if (m_claimBreakdownCache)
        return *m_claimBreakdownCache;
    ClaimBreakdown& breakdown = m_claimBreakdownCache.emplace();
    for (const OrderItem& line : _allOrders()) {
        if (line.claimStatus != QStringLiteral("CANCEL_REQUEST") && line.claimStatus != QStringLiteral("EXCHANGE_REQUEST") &&
            line.claimStatus != QStringLiteral("RETURN_REQUEST"))
            continue;
        breakdown[optionIdOf(line, IdUse::breakdown)][line.platform] += line.remainQuantity;
    }
    return breakdown;
}

qint64 ProductOrderLogic::need(const StockItem& ordered) const
{
    return ordered.quantity - firstMatch(m_inventories, ordered.optionId) - firstMatch(m_backorders, ordered.optionId);
}

QList<StockItem> ProductOrderLogic::calculateWholesaleOrderItems() const
{
    // A later entry for the same option replaces an earlier one.
    QHash<qint64, qint64> inventory, backorder;
    for (const StockItem& item : m_inventories)
        inventory.insert(item.optionId, item.quantity);
    for (const StockItem& item : m_backorders)
        backorder.insert(item.optionId, item.quantity);
    QList<StockItem> items;
    for (const auto& [name, options] : normalOrders())
        for (const StockItem& option : options) {
            const qint64 needed = option.quantity - inventory.value(option.optionId) - backorder.value(option.optionId);
            if (needed >= 1)
                items << StockItem{option.optionId, name, option.optionConfig, needed, option.imageUrl};
        }
    return items;
}

int ProductOrderLogic::getRank(const QList<StockItem>& group) const
{
    return std::any_of(group.cbegin(), group.cend(), [this](const StockItem& o) { return need(o) > 0; }) ? 0 : 1;
}

AggregatedOrders ProductOrderLogic::rankedNormalOrders() const
{
    AggregatedOrders list = normalOrders();
    QList<int> ranks;
    ranks.reserve(list.size());
    for (const auto& group : std::as_const(list))
        ranks << getRank(group.second);
    QList<int> order(list.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return ranks[a] < ranks[b]; });
    AggregatedOrders sorted;
    sorted.reserve(list.size());
    for (int i : order)
        sorted << list[i];
    return sorted;
}

qint64 ProductOrderLogic::total(const AggregatedOrders& list)
{
    qint64 sum = 0;
    for (const auto& group : list)
        for (const StockItem& option : group.second)
            sum += option.quantity;
    return sum;
}

void ProductOrderLogic::setStock(QList<StockItem> inventories, QList<StockItem> backorders)
{
    m_inventories = std::move(inventories);
    m_backorders = std::move(backorders);
    notify();
}
