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
    void setUniformRows(bool uniform) { setUniformItemSizes(uniform); }

protected:
    void resizeEvent(QResizeEvent* event) override;
};
