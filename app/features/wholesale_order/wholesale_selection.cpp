#include "wholesale_selection.h"

#include <QHash>

#include <algorithm>

const StockItem* WholesaleSelection::find(qint64 optionId) const {
    for (const StockItem& copy : m_items)
        if (copy.optionId == optionId)
            return &copy;
    return nullptr;
}

WholesaleSelection::Tick WholesaleSelection::state(const StockItem& listItem) const {
    const StockItem* copy = find(listItem.optionId);
    if (!copy)
        return Tick::unticked;
    return copy->quantity < listItem.quantity ? Tick::partial : Tick::ticked;
}

void WholesaleSelection::toggle(const StockItem& listItem) {
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].optionId == listItem.optionId) {
            m_items.removeAt(i);
            return;
        }
    }
    m_items.append(listItem);
}

void WholesaleSelection::lower(qint64 optionId) {
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].optionId != optionId)
            continue;
        if (--m_items[i].quantity < 1)
            m_items.removeAt(i);
        return;
    }
}

bool WholesaleSelection::canRaise(qint64 optionId, const QList<StockItem>& list) const {
    const StockItem* copy = find(optionId);
    if (!copy)
        return false;
    const auto line =
        std::find_if(list.begin(), list.end(), [&](const StockItem& i) { return i.optionId == optionId; });
    return line != list.end() && copy->quantity < line->quantity;
}

bool WholesaleSelection::raise(qint64 optionId, const QList<StockItem>& list) {
    if (!canRaise(optionId, list))
        return false;
    for (StockItem& copy : m_items)
        if (copy.optionId == optionId) {
            ++copy.quantity;
            break;
        }
    return true;
}

namespace wholesale {

bool Group::operator==(const Group& o) const {
    if (productName != o.productName || items.size() != o.items.size())
        return false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const StockItem& a = items[i];
        const StockItem& b = o.items[i];
        if (a.optionId != b.optionId || a.quantity != b.quantity || a.optionConfig != b.optionConfig ||
            a.imageUrl != b.imageUrl)
            return false;
    }
    return true;
}

namespace {
// UTF-16 code units, not the locale: the order the wholesaler's sheet and the page share.
bool codeUnitLess(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

// One group per product name, in the order the names first appear, each line in its given order.
QList<Group> groupByName(const QList<StockItem>& items) {
    QHash<QString, qsizetype> at;
    QList<Group> groups;
    for (const StockItem& item : items) {
        auto it = at.constFind(item.productName);
        if (it == at.constEnd()) {
            it = at.insert(item.productName, groups.size());
            groups.append(Group{item.productName, {}});
        }
        groups[*it].items.append(item);
    }
    return groups;
}
} // namespace

QList<Group> groupList(const QList<StockItem>& items) {
    QList<Group> groups = groupByName(items);
    for (Group& g : groups)
        std::stable_sort(g.items.begin(), g.items.end(), [](const StockItem& a, const StockItem& b) {
            return codeUnitLess(a.optionConfig, b.optionConfig);
        });
    std::sort(groups.begin(), groups.end(),
              [](const Group& a, const Group& b) { return codeUnitLess(a.productName, b.productName); });
    return groups;
}

QList<Group> filterGroups(const QList<Group>& groups, const QString& filter) {
    if (filter.isEmpty())
        return groups;
    const QString needle = filter.toLower();
    QList<Group> out;
    for (const Group& g : groups)
        if (g.productName.toLower().contains(needle))
            out.append(g);
    return out;
}

QList<Group> groupSelection(const QList<StockItem>& selection) {
    return groupByName(selection);
}

} // namespace wholesale
