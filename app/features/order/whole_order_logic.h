#pragma once

#include "core/global/observable.h"
#include "core/global/user_write.h"
#include "core/model/order_model.h"
#include "core/model/stock_model.h"
#include "order_answer.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ProductOrderLogic;

// The packing desk's model: the paid, unclaimed lines oldest first, grouped by order, and how far the
// inventory covers them.
class WholeOrderLogic : public Observable {
    Q_OBJECT
public:
    using Group = QPair<QString, QList<OrderItem>>;

    // Reads the orders and the stock again (after a delivery, whatever its outcome).
    using Reload = std::function<QCoro::Task<>()>;

    // `stock`: the inventory the desk allocates, read on each count.
    WholeOrderLogic(const ProductOrderLogic* stock, Reload reload, QObject* parent = nullptr);

    // Takes `answer` in and notifies, unless it is the answer already shown.
    void showAnswer(std::shared_ptr<const OrderAnswer> answer);
    const QList<OrderItem>& cachedOrders() const { return shown().lines; }
    void _updateCache();
    // Paid lines without a claim, oldest first; lines with equal dates keep their order, unreadable dates
    // go after every dated line. `now` is taken once per sort.
    QList<OrderItem> filteredOrders() const { return shown().derived.paid; }
    // By order number, groups in the order of their first (oldest) line.
    QList<Group> groupedFilteredOrders() const;
    // The same as places in `filteredOrders`.
    QList<QList<int>> groupedFilteredIndices() const;
    // The groups with their lines and search texts, worked out on the worker that read the answer.
    const PackingGroups& packingGroups() const { return shown().derived.packing; }
    // Lines the inventory covers, over every marketplace (keys of its own; see `readyKey`).
    int readyToShipCount() const;

    static qint64 packingQuantity(const OrderItem& line) { return order_lines::packingQuantity(line); }
    static QString _getMatchKey(const std::optional<QString>& name, const QJsonValue& option) {
        return order_lines::matchKey(name, option);
    }
    static QString _formatKoreanDate(const QString& text) { return order_lines::formatKoreanDate(text); }

    // The allocation the desk shows: lines of the marketplace (or all) in `filteredOrders` order take
    // inventory while it lasts; a line that does not fit takes nothing and later ones may still fit.
    // `paid` in `filteredOrders` order, with their match keys worked out beforehand.
    // One flag per line of `paid`.
    static QList<bool> allocate(const QList<OrderItem>& paid, const QStringList& matchKeys,
                                const QList<StockItem>& inventories, const QString& platform);
    static QList<OrderItem> sortOldestFirst(QList<OrderItem> paid) {
        return order_lines::sortOldestFirst(std::move(paid));
    }
    static QString readyKeyOf(const OrderItem& line) { return order_lines::readyKeyOf(line); }
    const QStringList& filteredMatchKeys() const { return shown().derived.paidMatchKeys; }

    // Ships `lines` on the service under the overlay (their stock is taken, they leave the paid list).
    // True when the service took them, so the view empties its selection. Whatever the service answered,
    // and without an answer, the orders and stock are read again before it returns, so the desk shows
    // what is true now. A refusal or failure shows a red bar, no answer an orange one; both return false.
    // One at a time: a second start while one runs does nothing.
    QCoro::Task<bool> completeDelivery(QObject* context, QList<OrderItem> lines);
    bool isCompletingDelivery() const { return m_delivering; }
    // Writes the receivers of `lines` to a spreadsheet the user names (built and written on a worker), in
    // the layout `profileKey` names (delivery_export; empty or unknown: the desk's own). A courier's layout
    // reads the sender from the service first and writes nothing when that read fails. One at a time: a
    // second start while one runs does nothing.
    QCoro::Task<> exportToExcel(QObject* context, QList<OrderItem> lines, QString profileKey = QString());
    bool isExporting() const { return m_exporting; }

private:
    // The answer shown, or an empty one before the first.
    const OrderAnswer& shown() const;

    QPointer<const ProductOrderLogic> m_stock;
    Reload m_reload;
    std::shared_ptr<const OrderAnswer> m_answer;
    // Read on every refresh of the page and the dashboard; dropped with a new answer or stock.
    mutable std::optional<int> m_readyCount;
    bool m_delivering = false;
    bool m_exporting = false;
    ActionKey m_deliveryKey;
};
