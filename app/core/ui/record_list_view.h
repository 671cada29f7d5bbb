#pragma once

#include <QListView>

class RecordDelegate;

// The view of a long list: rows come from a painted delegate, scrolled by pixels, never edited or
// selected by Qt (a page keeps its own selection in its model).
class RecordListView : public QListView {
    Q_OBJECT
public:
    explicit RecordListView(QWidget* parent = nullptr);

    // All rows share the delegate's height for the first row: the view then lays out 50,000 rows at once.
    // Rows of their own heights are laid out in batches, the first at once and the rest while the program
    // is idle, so a new list of thousands of rows costs one frame only what it shows.
    void setUniformRows(bool uniform) {
        setUniformItemSizes(uniform);
        setLayoutMode(uniform ? QListView::SinglePass : QListView::Batched);
        setBatchSize(200);
    }

protected:
    void resizeEvent(QResizeEvent* event) override;
};
