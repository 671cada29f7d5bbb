#include "packing_desk.h"

#include "core/global/worker.h"
#include "whole_order_logic.h"

#include <algorithm>
#include <utility>

namespace packing {
bool SummaryGroup::operator==(const SummaryGroup& o) const {
    if (orderNo != o.orderNo || buyerName != o.buyerName || lines.size() != o.lines.size())
        return false;
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).productOrderNo != o.lines.at(i).productOrderNo)
            return false;
    return true;
}
} // namespace packing

void PackingDesk::setGroups(const PackingGroups& packing) {
    // Shared with the model: taking them copies nothing, and the previous ones are freed on a worker.
    releaseOnWorker(std::exchange(m_groups, packing.groups), std::exchange(m_groupSearch, packing.search),
                    std::exchange(m_lineAt, packing.lineAt), std::exchange(m_groupLines, packing.lines));
    ++m_generation;
}

bool PackingDesk::allocate(const QList<OrderItem>& paid, const QStringList& matchKeys,
                           const QList<StockItem>& inventories) {
    m_allocated = WholeOrderLogic::allocate(paid, matchKeys, inventories, m_platform);
    bool pruned = false;
    for (auto it = m_selectionOrder.begin(); it != m_selectionOrder.end();) {
        if (isAllocated(*it)) {
            ++it;
            continue;
        }
        m_selected.remove(*it);
        it = m_selectionOrder.erase(it);
        pruned = true;
    }
    return pruned;
}

bool PackingDesk::isAllocated(const QString& productOrderNo) const {
    const auto at = m_lineAt.constFind(productOrderNo);
    return at != m_lineAt.constEnd() && m_allocated.value(m_groupLines.at(at->first).at(at->second));
}

QSet<QString> PackingDesk::allocated() const {
    QSet<QString> lines;
    for (auto it = m_lineAt.cbegin(); it != m_lineAt.cend(); ++it)
        if (m_allocated.value(m_groupLines.at(it->first).at(it->second)))
            lines.insert(it.key());
    return lines;
}

QList<packing::CardRow> PackingDesk::cards(const QString& needle) const {
    const bool all = m_platform == QLatin1String("all");
    QList<packing::CardRow> withAllocation;
    QList<packing::CardRow> without;
    for (int g = 0; g < m_groups.size(); ++g) {
        const auto& [orderNo, lines] = m_groups.at(g);
        if (!all && std::none_of(lines.cbegin(), lines.cend(),
                                 [this](const OrderItem& l) { return l.platform == m_platform; }))
            continue;
        // The parts are joined by a separator nobody types, so a needle without it matches within one part.
        if (!needle.isEmpty() && (needle.contains(QChar(0x1F)) || !m_groupSearch.at(g).contains(needle)))
            continue;
        packing::CardRow row;
        row.orderNo = orderNo;
        row.group = g;
        row.generation = m_generation;
        row.allocated.reserve(lines.size());
        row.selected.reserve(lines.size());
        bool any = false;
        const QList<int>& places = m_groupLines.at(g);
        for (int i = 0; i < places.size(); ++i) {
            const bool allocated = m_allocated.value(places.at(i));
            any = any || allocated;
            row.allocated.append(allocated);
            row.selected.append(allocated && !m_selected.isEmpty() &&
                                m_selected.contains(lines.at(i).productOrderNo));
        }
        (any ? withAllocation : without) << row;
    }
    withAllocation << without;
    for (int i = 0; i < withAllocation.size(); ++i)
        withAllocation[i].position = i + 1;
    return withAllocation;
}

std::optional<QPair<int, int>> PackingDesk::toggle(const QString& productOrderNo) {
    const auto at = m_lineAt.constFind(productOrderNo);
    if (at == m_lineAt.constEnd())
        return std::nullopt;
    const auto [group, line] = at.value();
    if (m_selected.remove(productOrderNo)) {
        m_selectionOrder.removeOne(productOrderNo);
    } else {
        if (!isAllocated(productOrderNo))
            return std::nullopt;
        m_selected.insert(productOrderNo, m_groups.at(group).second.at(line));
        m_selectionOrder << productOrderNo;
    }
    return QPair<int, int>{group, line};
}

bool PackingDesk::clear() {
    if (m_selected.isEmpty())
        return false;
    m_selected.clear();
    m_selectionOrder.clear();
    return true;
}

QList<OrderItem> PackingDesk::selectedLines() const {
    QList<OrderItem> lines;
    lines.reserve(m_selectionOrder.size());
    for (const QString& key : m_selectionOrder)
        lines << m_selected.value(key);
    return lines;
}

QList<packing::SummaryGroup> PackingDesk::summary() const {
    QList<packing::SummaryGroup> groups;
    QHash<QString, int> at;
    for (const QString& key : m_selectionOrder) {
        const OrderItem& line = *m_selected.constFind(key);
        auto it = at.constFind(line.orderNo);
        if (it == at.constEnd()) {
            it = at.insert(line.orderNo, int(groups.size()));
            groups.append(packing::SummaryGroup{line.orderNo, line.buyerName, {}});
        }
        groups[it.value()].lines << line;
    }
    return groups;
}
