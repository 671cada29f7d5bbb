/*
 * Sets up a list view that only shows rows: no frame, focus, selection or editing, and a new
 * layout whenever its width changes.
 */
#include "record_list_view.h"

#include <QResizeEvent>

RecordListView::RecordListView(QWidget* parent)
    : QListView(parent) {
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    // Measures one row and uses its size for all until setUniformRows(false) is called.
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    viewport()->setAutoFillBackground(false);
}

void RecordListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Row sizes follow the width (wrapped texts); ask again when it changes.
    if (event->oldSize().width() != event->size().width())
        scheduleDelayedItemsLayout();
}
