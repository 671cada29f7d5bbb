#pragma once

#include "wholesale_selection.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

class Navigation;
class ProductLogic;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class RecordListView;
class WholesaleOrderLogic;
class GroupCardDelegate;
class SummaryDelegate;
template <typename Record, typename Key> class RecordListModel;

// The wholesale order page: the list grouped by product with tick boxes (two thirds), the manual-add panel
// and the purchase summary (one third). The tick marks are the page's own state and survive page switches.
class WholesaleOrderPage : public QWidget {
    Q_OBJECT
public:
    WholesaleOrderPage(WholesaleOrderLogic* logic, ProductLogic* products, Navigation* home,
                       QWidget* parent = nullptr);
    ~WholesaleOrderPage() override;

    const WholesaleSelection& selection() const { return m_selection; }

    // The rows' hit areas, for the page itself and its tests.
    RecordListView* listView() const { return m_list; }
    RecordListView* summaryView() const { return m_summary; }
    GroupCardDelegate* listDelegate() const { return m_listDelegate; }
    SummaryDelegate* summaryDelegate() const { return m_summaryDelegate; }

    // What the tick box of a list row does and what minus and plus do in the summary.
    void toggle(const StockItem& listItem);
    void lower(qint64 optionId);
    void raise(qint64 optionId);
    void openManualDialog();
    void openReorderPlan();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void logicChanged();
    void applyFilter();
    void selectionChanged();
    QCoro::Task<> complete();

    WholesaleOrderLogic* m_logic;
    ProductLogic* m_products;
    QPointer<Navigation> m_home;
    WholesaleSelection m_selection;
    QList<wholesale::Group> m_groups; // the whole list, grouped and sorted once per change
    QList<QString> m_lowerNames;      // of m_groups, for the filter

    QStackedWidget* m_listStack;
    QLineEdit* m_filter;
    RecordListView* m_list;
    RecordListModel<wholesale::Group, QString>* m_listModel;
    GroupCardDelegate* m_listDelegate;
    QStackedWidget* m_summaryStack;
    RecordListView* m_summary;
    RecordListModel<wholesale::Group, QString>* m_summaryModel;
    SummaryDelegate* m_summaryDelegate;
    QPushButton* m_excel;
    QPushButton* m_complete;
};
