#pragma once

#include "core/model/stock_model.h"

#include <QList>
#include <QString>

// The wholesale page's tick marks: copies of list items, one per option, in the order ticked. A copy's
// quantity is what to order now, between 1 and its list item's current quantity.
class WholesaleSelection {
public:
    enum class Tick { unticked, partial, ticked };

    const QList<StockItem>& items() const { return m_items; }
    bool isEmpty() const { return m_items.isEmpty(); }
    const StockItem* find(qint64 optionId) const;

    Tick state(const StockItem& listItem) const;
    // Unticked: a fresh copy of the list item; otherwise the copy leaves.
    void toggle(const StockItem& listItem);
    // One less; below 1 the copy leaves.
    void lower(qint64 optionId);
    // Whether one more is allowed: only while below the quantity of the first list item with that option.
    bool canRaise(qint64 optionId, const QList<StockItem>& list) const;
    bool raise(qint64 optionId, const QList<StockItem>& list);
    void clear() { m_items.clear(); }

private:
    QList<StockItem> m_items;
};

namespace wholesale {

struct Group {
    QString productName;
    QList<StockItem> items;
    bool operator==(const Group& o) const;
};

// The list for display: grouped by product name, options and groups in UTF-16 code-unit order.
QList<Group> groupList(const QList<StockItem>& items);
// Keeps the groups whose lower-cased name contains the lower-cased filter.
QList<Group> filterGroups(const QList<Group>& groups, const QString& filter);
// The summary: groups in the order of their first copy, copies in selection order; nothing sorted.
QList<Group> groupSelection(const QList<StockItem>& selection);

} // namespace wholesale
