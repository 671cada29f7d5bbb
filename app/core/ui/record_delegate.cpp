/*
 * Turns the view's paint and mouse events into calls on a subclass that draws whole rows. A left
 * press stores the row in m_pressed, paint() passes that on as the pressed look, and a release on
 * the same row becomes rowClicked.
 */
#include "record_delegate.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>

RecordDelegate::RecordDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view)
    , m_view(view) {
    // Hover is painted from the view's state, which needs move events without a button.
    view->setMouseTracking(true);
    view->viewport()->setAttribute(Qt::WA_Hover);
}

void RecordDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    painter->save();
    painter->setClipRect(option.rect);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    paintRow(painter, option.rect, index, hovered, m_pressed.isValid() && m_pressed == index);
    painter->restore();
}

QSize RecordDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The viewport width is used so that rowHeight() gets the width a row really has.
    const int width = m_view ? m_view->viewport()->width() : option.rect.width();
    return QSize(width, rowHeight(index, width));
}

bool RecordDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // A persistent index follows its row when others are inserted or removed, and turns
            // invalid if the row goes.
            m_pressed = index;
            m_view->viewport()->update(option.rect);
        }
        break;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool same = m_pressed.isValid() && m_pressed == index;
        // Cleared before rowClicked, so a handler that changes the model sees no pressed row.
        m_pressed = QPersistentModelIndex();
        m_view->viewport()->update(option.rect);
        if (same && mouse->button() == Qt::LeftButton) {
            // A release at (130, 245) in a row starting at (0, 240) reports (130, 5).
            emit rowClicked(index, mouse->position().toPoint() - option.rect.topLeft());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
