#pragma once

#include "stock_history.h"

#include <QFrame>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class RecordListView;
template <typename Record, typename Key> class RecordListModel;

// "재고 이력": who changed an option's inventory or backorders, when, by how much and why; newest first,
// more on request.
class StockHistoryDialog : public QFrame {
    Q_OBJECT
public:
    StockHistoryDialog(qint64 optionId, const QString& title, QWidget* parent = nullptr);

    // Opens the dialog in the window's dialog layer of `context` and reads the first page.
    static StockHistoryDialog* open(QWidget* context, qint64 optionId, const QString& productName,
                                    const QString& optionConfig);

    StockHistory* history() const { return m_history; }
    RecordListView* list() const { return m_list; }
    void closeDialog();

private:
    void historyChanged();

    StockHistory* m_history;
    QToolButton* m_close;
    QStackedWidget* m_stack;
    QLabel* m_status;
    RecordListView* m_list;
    RecordListModel<StockChange, qint64>* m_model;
    QPushButton* m_more;
};
