#pragma once

#include "core/model/order_model.h"
#include "core/model/stock_model.h"
#include "order_answer.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVarLengthArray>

#include <optional>

namespace packing {
// One order card: which group of the current answer, and the state of each of its lines.
struct CardRow {
    QString orderNo;
    int group = -1;
    int position = 0;       // 1-based place in the list
    quint64 generation = 0; // of the groups it points into
    // Per line; an order rarely has more than a few lines, so no allocation per card.
    QVarLengthArray<bool, 8> allocated;
    QVarLengthArray<bool, 8> selected;
    bool operator==(const CardRow&) const = default;
};

// One order of the packing list: the selected lines of one order number, in ticking order.
struct SummaryGroup {
    QString orderNo;
    QString buyerName;
    QList<OrderItem> lines;
    bool operator==(const SummaryGroup& o) const;
};
} // namespace packing

// The packing desk's rules, apart from how it is drawn: which paid lines the inventory covers for the
// chosen marketplace, which orders a search shows (those with a covered line first), and the packing
// list in ticking order, which holds covered lines only.
class PackingDesk {
public:
    using Group = QPair<QString, QList<OrderItem>>;

    // The groups of a new answer (shared, grouped on the worker that read it); the packing list stays
    // until the next allocation says which of its lines are still covered.
    void setGroups(const PackingGroups& packing);
    const QList<Group>& groups() const { return m_groups; }
    // Counts the group lists taken in; cards carry it so a card of older groups is never drawn from newer.
    quint64 generation() const { return m_generation; }

    // "all" or a marketplace key.
    const QString& platform() const { return m_platform; }
    void setPlatform(const QString& platform) { m_platform = platform; }

    // Allocates `inventories` over `paid` (the desk's lines oldest first, with their match keys) for the
    // marketplace, then drops ticks no longer covered; true when the packing list lost lines.
    bool allocate(const QList<OrderItem>& paid, const QStringList& matchKeys,
                  const QList<StockItem>& inventories);
    bool isAllocated(const QString& productOrderNo) const;
    QSet<QString> allocated() const;

    // The cards a search shows (lower-cased needle; empty for all), orders with a covered line first,
    // each part in the order of its oldest line; `position` counts from 1.
    QList<packing::CardRow> cards(const QString& needle) const;

    // Ticks a covered line or unticks a ticked one: its (group, place in the group), or none when
    // nothing changed (an unknown or uncovered line).
    std::optional<QPair<int, int>> toggle(const QString& productOrderNo);
    // Empties the packing list; false when it was empty.
    bool clear();
    bool isSelected(const QString& productOrderNo) const { return m_selected.contains(productOrderNo); }
    qsizetype selectedCount() const { return m_selectionOrder.size(); }
    // The packing list in ticking order.
    QList<OrderItem> selectedLines() const;
    // The packing list by order, orders in the order of their first ticked line.
    QList<packing::SummaryGroup> summary() const;

private:
    QString m_platform = QStringLiteral("all");
    QList<Group> m_groups;
    QList<QString> m_groupSearch;             // lower-cased, 0x1F between the parts
    QList<QList<int>> m_groupLines;           // each group's lines as places in the paid lines
    QHash<QString, QPair<int, int>> m_lineAt; // product order number → (group, place in the group)
    QList<bool> m_allocated;                  // per paid line
    quint64 m_generation = 0;
    QHash<QString, OrderItem> m_selected;
    QList<QString> m_selectionOrder;
};
