#pragma once

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QAbstractItemView;

// Base of the painted delegates of long lists. A subclass paints one row from its record and gives its
// height; hover and press come from the view's state, so no widget exists per row. A click on a row
// (released where it was pressed) is reported with the point inside the row, for rows with several
// hit areas (a tick box, an arrow).
class RecordDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RecordDelegate(QAbstractItemView* view);

    // Rows of one height make scrolling a long list cost only the rows shown.
    virtual int rowHeight(const QModelIndex& index, int width) const = 0;
    virtual void paintRow(QPainter* painter, const QRect& rect, const QModelIndex& index, bool hovered,
                          bool pressed) const = 0;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const final;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const final;

    QPersistentModelIndex pressedIndex() const { return m_pressed; }

signals:
    void rowClicked(const QModelIndex& index, const QPoint& pointInRow);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QAbstractItemView* m_view;
    QPersistentModelIndex m_pressed;
};
