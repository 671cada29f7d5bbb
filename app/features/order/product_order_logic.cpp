#include "product_order_logic.h"

#include "core/global/auth_service.h"
#include "core/global/worker.h"
#include "core/model/json_error.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QDebug>

#include <algorithm>
#include <numeric>

ProductOrderLogic::ProductOrderLogic(QObject* parent)
    : Observable(parent) {}

void ProductOrderLogic::setAnswer(std::shared_ptr<const OrderAnswer> answer) {
    // Whoever lets go of the previous answer last frees it on a worker.
    if (auto previous = std::exchange(m_answer, std::move(answer)))
        releaseOnWorker(std::move(previous));
}

void ProductOrderLogic::answerShown() {
    const quint64 generation = m_answer ? m_answer->generation : 0;
    if (generation == m_seenGeneration && !m_stockUnseen)
        return;
    m_seenGeneration = generation;
    m_stockUnseen = false;
    notify();
}

const OrderDerived& ProductOrderLogic::derived() const {
    static const OrderDerived none;
    return m_answer ? m_answer->derived : none;
}

AggregatedOrders ProductOrderLogic::normalOrders() const {
    return derived().normal;
}

AggregatedOrders ProductOrderLogic::cancelOrders() const {
    return derived().cancel;
}

AggregatedOrders ProductOrderLogic::exchangeOrders() const {
    return derived().exchange;
}

AggregatedOrders ProductOrderLogic::returnOrders() const {
    return derived().returns;
}

const ClaimBreakdown& ProductOrderLogic::claimPlatformBreakdown() const {
    return derived().breakdown;
}

const QHash<qint64, qint64>& ProductOrderLogic::firstIndex(bool inventory) const {
    std::optional<QHash<qint64, qint64>>& index = inventory ? m_firstInventory : m_firstBackorder;
    if (!index) {
        index.emplace();
        for (const StockItem& item : inventory ? m_inventories : m_backorders)
            if (!index->contains(item.optionId))
                index->insert(item.optionId, item.quantity);
    }
    return *index;
}

void ProductOrderLogic::replacedStock() {
    m_firstInventory.reset();
    m_firstBackorder.reset();
    m_stockUnseen = true;
    emit stockReplaced();
}

qint64 ProductOrderLogic::need(const StockItem& ordered) const {
    return ordered.quantity - firstIndex(true).value(ordered.optionId) -
           firstIndex(false).value(ordered.optionId);
}

QList<StockItem> ProductOrderLogic::calculateWholesaleOrderItems() const {
    // A later entry for the same option replaces an earlier one.
    QHash<qint64, qint64> inventory, backorder;
    for (const StockItem& item : m_inventories)
        inventory.insert(item.optionId, item.quantity);
    for (const StockItem& item : m_backorders)
        backorder.insert(item.optionId, item.quantity);
    QList<StockItem> items;
    for (const auto& [name, options] : normalOrders())
        for (const StockItem& option : options) {
            const qint64 needed =
                option.quantity - inventory.value(option.optionId) - backorder.value(option.optionId);
            if (needed >= 1)
                items << StockItem{option.optionId, name, option.optionConfig, needed, option.imageUrl};
        }
    return items;
}

int ProductOrderLogic::getRank(const QList<StockItem>& group) const {
    return std::any_of(group.cbegin(), group.cend(), [this](const StockItem& o) { return need(o) > 0; }) ? 0
                                                                                                         : 1;
}

AggregatedOrders ProductOrderLogic::rankedNormalOrders() const {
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

qint64 ProductOrderLogic::total(const AggregatedOrders& list) {
    qint64 sum = 0;
    for (const auto& group : list)
        for (const StockItem& option : group.second)
            sum += option.quantity;
    return sum;
}

void ProductOrderLogic::setStock(QList<StockItem> inventories, QList<StockItem> backorders) {
    m_inventories = std::move(inventories);
    m_backorders = std::move(backorders);
    replacedStock();
    notify();
}

namespace {
struct StockRead {
    QList<StockItem> inventories;
    QList<StockItem> backorders;
};

// On a worker: a large seller keeps thousands of stock rows.
StockRead readStock(const QByteArray& bytes) {
    const QJsonValue body = decodeBody(bytes);
    if (!body.isObject())
        throw JsonError("the stock answer is not an object");
    StockRead read;
    auto list = [&body](const char* key, QList<StockItem>& into) {
        const QJsonValue value = body.toObject().value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return;
        if (!value.isArray())
            throw JsonError(std::string("\"") + key + "\" is not a list");
        for (const QJsonValue& element : value.toArray()) {
            if (!element.isObject())
                throw JsonError("a stock row is not an object");
            into << StockItem::fromJson(element.toObject());
        }
    };
    list("inventories", read.inventories);
    list("backorders", read.backorders);
    return read;
}

} // namespace

QCoro::Task<> ProductOrderLogic::loadStockData() {
    QPointer<ProductOrderLogic> self(this);
    try {
        RawResponse raw =
            co_await AuthService::instance().client().getBytes(QStringLiteral("/service/stock"));
        // Another 2xx leaves the lists as they were.
        if (raw.status == 200) {
            StockRead read = co_await onWorker([bytes = std::move(raw.bytes)] { return readStock(bytes); });
            if (!self)
                co_return;
            m_inventories = std::move(read.inventories);
            m_backorders = std::move(read.backorders);
            replacedStock();
        }
        if (!self)
            co_return;
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("미송/재고 목록 로딩 실패: ") + QString::fromUtf8(error.what());
        if (!self)
            co_return;
        m_inventories.clear();
        m_backorders.clear();
        replacedStock();
    }
    notify();
}

// A member, used before the first suspension.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
QCoro::Task<bool> ProductOrderLogic::stockWrite(QObject* context, WriteOperation& operation, QString path,
                                                QJsonObject body, WriteTexts texts) {
    QPointer<ProductOrderLogic> self(this);
    const auto result = co_await runWrite(
        context, this, operation, {path, body}, texts,
        // runWrite keeps it and the result alive until it ends.
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines,cppcoreguidelines-avoid-reference-coroutine-parameters)
        [self](const WriteResult& result) -> QCoro::Task<> {
            // Both lists, after the write and after an answer that never
            // came.
            if (self && result.outcome != WriteOutcome::failed)
                co_await self->loadStockData();
        });
    co_return result && result->outcome == WriteOutcome::done && result->told;
}

QCoro::Task<bool> ProductOrderLogic::addInventoryItem(QObject* context, qint64 optionId) {
    return stockWrite(
        context, m_inventoryAdd, QStringLiteral("/service/stock/inventory/add"),
        QJsonObject{{QStringLiteral("optionId"), optionId}, {QStringLiteral("quantity"), 1}},
        {QStringLiteral("상품이 추가되었습니다."), 1000, QStringLiteral("추가에 실패했습니다.")});
}

QCoro::Task<bool> ProductOrderLogic::addBackorderItem(QObject* context, qint64 optionId) {
    return stockWrite(
        context, m_backorderAdd, QStringLiteral("/service/stock/backorder/add"),
        QJsonObject{{QStringLiteral("optionId"), optionId}, {QStringLiteral("quantity"), 1}},
        {QStringLiteral("상품이 추가되었습니다."), 1000, QStringLiteral("추가에 실패했습니다.")});
}

QCoro::Task<> ProductOrderLogic::updateInventoryItems(QObject* context, QJsonArray items) {
    if (items.isEmpty())
        co_return;
    co_await stockWrite(
        context, m_inventoryUpdate, QStringLiteral("/service/stock/inventory/update-bulk"),
        QJsonObject{{QStringLiteral("items"), items}},
        {QStringLiteral("재고 수량이 저장되었습니다."), 4000, QStringLiteral("저장에 실패했습니다.")});
}

QCoro::Task<> ProductOrderLogic::updateBackorderItems(QObject* context, QJsonArray items) {
    if (items.isEmpty())
        co_return;
    co_await stockWrite(
        context, m_backorderUpdate, QStringLiteral("/service/stock/backorder/update-bulk"),
        QJsonObject{{QStringLiteral("items"), items}},
        {QStringLiteral("미송 수량이 저장되었습니다."), 4000, QStringLiteral("저장에 실패했습니다.")});
}

QCoro::Task<> ProductOrderLogic::processBackorderArrival(QObject* context, StockItem item, qint64 quantity) {
    if (quantity <= 0)
        co_return;
    co_await stockWrite(
        context, m_arrival, QStringLiteral("/service/stock/backorder/arrive"),
        QJsonObject{{QStringLiteral("optionId"), item.optionId}, {QStringLiteral("quantity"), quantity}},
        {QStringLiteral("입고 처리되었습니다."), 1000, QStringLiteral("입고 처리에 실패했습니다.")});
}

QCoro::Task<WriteOutcome> ProductOrderLogic::addBackorderItems(QObject* contextArg, QJsonArray items) {
    if (items.isEmpty())
        co_return WriteOutcome::done;
    (void)contextArg;
    QPointer<ProductOrderLogic> self(this);
    const QJsonObject body{{QStringLiteral("items"), items}};
    const QByteArray key = m_backorderBulk.key.take(QJsonDocument(body).toJson(QJsonDocument::Compact));
    WriteOutcome outcome = WriteOutcome::failed;
    try {
        // Whether the service booked them, whatever became of the screen: the caller must not book the
        // same goods again because the page went away meanwhile.
        const ApiResponse response = co_await AuthService::instance().client().post(
            QStringLiteral("/service/stock/backorder/add-bulk"), body, withIdempotencyKey(key));
        outcome = response.status == 200 ? WriteOutcome::done : WriteOutcome::failed;
    } catch (const std::exception& error) {
        outcome = outcomeUnknown(error) ? WriteOutcome::unknown : WriteOutcome::failed;
    }
    if (self)
        m_backorderBulk.key.settle(outcome);
    co_return outcome;
}
