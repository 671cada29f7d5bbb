#pragma once

#include "core/global/observable.h"
#include "core/global/user_write.h"
#include "core/model/order_model.h"
#include "core/model/stock_model.h"
#include "order_answer.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// The order lines summed per product option: paid, cancellation, exchange and return lists, the claimed
// quantities per marketplace, and what still has to be bought once stock and backorders are subtracted.
class ProductOrderLogic : public Observable {
    Q_OBJECT
public:
    explicit ProductOrderLogic(QObject* parent = nullptr);

    // The lists below read `answer` from now on; listeners hear of it with `answerShown`.
    void setAnswer(std::shared_ptr<const OrderAnswer> answer);
    // Notifies when the answer or the stock changed since the last time it did: the orders model calls it
    // whenever it notifies, also for a tab change, which changes none of these lists.
    void answerShown();

    AggregatedOrders _aggregateOrders(const QList<OrderItem>& lines) const { return aggregate(lines); }
    static AggregatedOrders aggregate(const QList<OrderItem>& lines) { return order_lines::aggregate(lines); }
    AggregatedOrders normalOrders() const;
    AggregatedOrders cancelOrders() const;
    AggregatedOrders exchangeOrders() const;
    AggregatedOrders returnOrders() const;
    const ClaimBreakdown& claimPlatformBreakdown() const;
    QList<StockItem> calculateWholesaleOrderItems() const;

    // Ordered minus inventory minus backorders, with the first matching stock entry of each list.
    qint64 need(const StockItem& ordered) const;
    // 0 when one of the group's options still has something to buy, else 1.
    int getRank(const QList<StockItem>& group) const;
    // The paid list with the groups that need buying first; ties keep their order.
    AggregatedOrders rankedNormalOrders() const;

    static qint64 total(const AggregatedOrders& list);
    static bool isPaidWithoutClaim(const OrderItem& line) { return order_lines::isPaidWithoutClaim(line); }

    const QList<StockItem>& inventories() const { return m_inventories; }
    const QList<StockItem>& backorders() const { return m_backorders; }
    void setStock(QList<StockItem> inventories, QList<StockItem> backorders);

    // Both lists from the service; always notifies.
    QCoro::Task<> loadStockData();
    // The writes below run one at a time each: a second start while one runs (with the re-read after
    // it) does nothing. Without an answer they read the lists again and say the outcome is unknown.
    // One more of the option on hand / on backorder; true when added and the screen still shows the result.
    QCoro::Task<bool> addInventoryItem(QObject* context, qint64 optionId);
    QCoro::Task<bool> addBackorderItem(QObject* context, qint64 optionId);
    // `items`: {"optionId", "quantity"} objects; an empty list sends nothing.
    QCoro::Task<> updateInventoryItems(QObject* context, QJsonArray items);
    QCoro::Task<> updateBackorderItems(QObject* context, QJsonArray items);
    QCoro::Task<> processBackorderArrival(QObject* context, StockItem item, qint64 quantity);
    // For a completed wholesale order, which reloads the stock itself: no overlay, no bar. Done when the
    // service answered 200, also when `context` is gone by then. An empty list is done at once.
    QCoro::Task<WriteOutcome> addBackorderItems(QObject* context, QJsonArray items);

signals:
    // Either stock list was replaced (always followed by `changed`).
    void stockReplaced();

private:
    // What the last notification for an answer covered.
    quint64 m_seenGeneration = 0;
    bool m_stockUnseen = false;
    // One user-started stock write under the overlay; reloads both lists after it.
    QCoro::Task<bool> stockWrite(QObject* context, WriteOperation& operation, QString path, QJsonObject body,
                                 WriteTexts texts);
    const OrderDerived& derived() const;
    // The first stock entry of each option id, as the need reads them; rebuilt after a stock change.
    const QHash<qint64, qint64>& firstIndex(bool inventory) const;
    void replacedStock();

    std::shared_ptr<const OrderAnswer> m_answer;
    QList<StockItem> m_inventories;
    QList<StockItem> m_backorders;
    mutable std::optional<QHash<qint64, qint64>> m_firstInventory;
    mutable std::optional<QHash<qint64, qint64>> m_firstBackorder;

    WriteOperation m_inventoryAdd{true};
    WriteOperation m_backorderAdd{true};
    WriteOperation m_inventoryUpdate;
    WriteOperation m_backorderUpdate;
    WriteOperation m_arrival{true};
    WriteOperation m_backorderBulk{true};
};
