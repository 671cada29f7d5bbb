#pragma once

#include "core/ui/record_delegate.h"

#include <QSet>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedWidget;
class RecordListView;

// What one row of an inquiry or review list shows.
struct ExpandableRow {
    bool answered = false;
    QString title;
    QString subtitle;
    QString trailing; // right-aligned, amber bold ("4.5 ★"); empty for none
    QString body;     // shown when the row is open
};

// Paints expandable rows: status icon, title, subtitle, optional trailing text and a chevron; an open row
// also shows its body, wrapped. Rows are open by key, kept by the view.
class ExpandableRowDelegate : public RecordDelegate {
    Q_OBJECT
public:
    enum class Pending { alert, minus }; // the grey icon of a row that waits

    ExpandableRowDelegate(QAbstractItemView* view, Pending pending,
                          std::function<ExpandableRow(int row)> rowOf, std::function<bool(int row)> isOpen);

    int rowHeight(const QModelIndex& index, int width) const override;
    void paintRow(QPainter* painter, const QRect& rect, const QModelIndex& index, bool hovered,
                  bool pressed) const override;

    static constexpr int collapsedHeight = 72;

private:
    int bodyHeight(const QString& body, int width) const;

    Pending m_pending;
    std::function<ExpandableRow(int)> m_rowOf;
    std::function<bool(int)> m_isOpen;
};

// A list of expandable rows with its three states: a spinner while the first read runs, the rows, or
// the empty text once a read found nothing. Open rows stay open while the list is re-read.
class ExpandableListView : public QWidget {
    Q_OBJECT
public:
    ExpandableListView(const QString& emptyText, QWidget* parent = nullptr);

    RecordListView* list() const { return m_list; }
    bool isRowOpen(const QString& key) const { return m_open.contains(key); }
    void toggleRow(const QString& key);
    // Which of the three is shown: 0 spinner, 1 list, 2 empty text.
    int shownState() const;

protected:
    void setDelegate(ExpandableRowDelegate* delegate, std::function<QString(int row)> keyOf);
    void showState(bool loading, bool loaded, bool empty);

private:
    QStackedWidget* m_stack;
    RecordListView* m_list;
    QLabel* m_empty;
    QSet<QString> m_open;
};
