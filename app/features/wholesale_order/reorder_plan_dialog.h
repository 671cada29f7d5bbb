#pragma once

#include "reorder_plan.h"

#include "core/ui/record_delegate.h"

#include <QFont>
#include <QFrame>
#include <QPointer>
#include <QSet>

class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QToolButton;
class RecordListView;
class WholesaleOrderLogic;
template <typename Record, typename Key> class RecordListModel;

// A product of the plan: picture, name and total, then one row per option with its tick box, the need,
// the reason in one line and the forecast's error.
class PlanGroupDelegate : public RecordDelegate {
    Q_OBJECT
public:
    PlanGroupDelegate(QAbstractItemView* view, const QSet<qint64>* ticked);

    int rowHeight(const QModelIndex& index, int width) const override;
    void paintRow(QPainter* painter, const QRect& rect, const QModelIndex& index, bool hovered,
                  bool pressed) const override;

    static const reorder::PlanGroup& group(const QModelIndex& index);
    // The option row under `pointInRow`, or -1.
    static int optionAt(const QRect& row, const reorder::PlanGroup& group, const QPoint& pointInRow);

private:
    const QSet<qint64>* m_ticked;
    QFont m_name, m_text, m_small, m_bold;
};

// "발주 추천": what to buy per option before the next order arrives, against the wholesale list; the
// ticked rows go to the list as manual lines do. Lead time and order cycle are remembered.
class ReorderPlanDialog : public QFrame {
    Q_OBJECT
public:
    ReorderPlanDialog(WholesaleOrderLogic* logic, QWidget* page, QWidget* parent = nullptr);

    // Opens the dialog in the window's dialog layer of `page` and starts reading the plan.
    static ReorderPlanDialog* open(WholesaleOrderLogic* logic, QWidget* page);

    ReorderPlan* plan() const { return m_plan; }
    RecordListView* list() const { return m_list; }
    const QSet<qint64>& ticked() const { return m_ticked; }
    void toggle(qint64 optionId);
    // Ticks every row, or none when all are ticked.
    void toggleAll();
    // Adds the ticked rows to the wholesale list and closes.
    void addTicked();
    void closeDialog();

    static constexpr const char* kLeadTimeKey = "wholesale/leadTimeDays";
    static constexpr const char* kOrderEveryKey = "wholesale/orderEveryDays";

private:
    void planChanged();
    void horizonChanged();
    void ticksChanged();

    QPointer<WholesaleOrderLogic> m_logic;
    QPointer<QWidget> m_page;
    ReorderPlan* m_plan;
    QSet<qint64> m_ticked;
    bool m_wasLoading = false;
    QToolButton* m_close;
    QSpinBox* m_leadTime;
    QSpinBox* m_orderEvery;
    QTimer* m_reload;
    QStackedWidget* m_stack;
    QLabel* m_status;
    RecordListView* m_list;
    RecordListModel<reorder::PlanGroup, qint64>* m_model;
    PlanGroupDelegate* m_delegate;
    QPushButton* m_all;
    QPushButton* m_add;
};
