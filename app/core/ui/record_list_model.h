#pragma once

#include <QAbstractListModel>
#include <QList>

#include <algorithm>
#include <functional>

// A thin list model over typed records (the long-list pattern: records → this model → optional proxy →
// a view with a painted delegate). The delegate reads the record itself through `record(row)`; `data`
// offers Qt::DisplayRole and whatever else the `describe` function answers, for proxies and accessibility.
//
// A new list is handed over with `setRecords`, which tells the views what changed in parts: rows whose
// key stays at the start or the end and whose value changed are `dataChanged`, the rest of the middle is
// removed and inserted. A view of 50,000 rows then repaints only what it shows.
template <typename Record, typename Key = qint64> class RecordListModel : public QAbstractListModel {
public:
    using KeyOf = std::function<Key(const Record&)>;
    using Describe = std::function<QVariant(const Record&, int role)>;

    RecordListModel(KeyOf keyOf, Describe describe, QObject* parent = nullptr)
        : QAbstractListModel(parent)
        , m_keyOf(std::move(keyOf))
        , m_describe(std::move(describe)) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_records.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        return m_describe ? m_describe(m_records.at(index.row()), role) : QVariant();
    }

    const Record& record(int row) const { return m_records.at(row); }
    const QList<Record>& records() const { return m_records; }

    // Replaces the list, signalling only the rows that changed (Record needs operator==).
    void setRecords(QList<Record> next) {
        const qsizetype oldSize = m_records.size();
        const qsizetype newSize = next.size();
        if (oldSize == 0) {
            // A first fill takes the list as it is (20,000 rows: no default rows to overwrite).
            if (newSize > 0) {
                beginInsertRows({}, 0, int(newSize - 1));
                m_records = std::move(next);
                endInsertRows();
            }
            return;
        }
        qsizetype head = 0;
        while (head < oldSize && head < newSize && m_keyOf(m_records.at(head)) == m_keyOf(next.at(head)))
            ++head;
        qsizetype tail = 0;
        while (tail < oldSize - head && tail < newSize - head &&
               m_keyOf(m_records.at(oldSize - 1 - tail)) == m_keyOf(next.at(newSize - 1 - tail)))
            ++tail;

        // Rows kept at both ends: only those whose value changed.
        QList<std::pair<int, int>> changed;
        auto collect = [&](qsizetype fromOld, qsizetype fromNew, qsizetype count) {
            for (qsizetype i = 0; i < count; ++i)
                if (!(m_records.at(fromOld + i) == next.at(fromNew + i))) {
                    const int row = int(fromNew + i);
                    if (!changed.isEmpty() && changed.last().second == row - 1)
                        changed.last().second = row;
                    else
                        changed.append({row, row});
                }
        };
        collect(0, 0, head);
        collect(oldSize - tail, newSize - tail, tail);

        const qsizetype removed = oldSize - head - tail;
        const qsizetype inserted = newSize - head - tail;
        if (removed > 0) {
            beginRemoveRows({}, int(head), int(head + removed - 1));
            m_records.remove(head, removed);
            endRemoveRows();
        }
        if (inserted > 0) {
            beginInsertRows({}, int(head), int(head + inserted - 1));
            m_records.insert(head, inserted, Record());
            std::move(next.begin() + head, next.begin() + head + inserted, m_records.begin() + head);
            endInsertRows();
        }
        // Now the rows line up one to one; take the new values of the kept rows.
        for (qsizetype i = 0; i < newSize; ++i)
            if (i < head || i >= newSize - tail)
                m_records[i] = std::move(next[i]);
        for (const auto& [first, last] : std::as_const(changed))
            emit dataChanged(index(first), index(last));
    }

    // One record changed in place (an edit): one row repaints.
    void replace(int row, Record value) {
        if (row < 0 || row >= m_records.size())
            return;
        m_records[row] = std::move(value);
        emit dataChanged(index(row), index(row));
    }

private:
    QList<Record> m_records;
    KeyOf m_keyOf;
    Describe m_describe;
};

// The record behind a row of a `RecordListModel` view, for delegates.
template <typename Record, typename Key = qint64> const Record& recordAt(const QModelIndex& index) {
    return static_cast<const RecordListModel<Record, Key>*>(index.model())->record(index.row());
}
