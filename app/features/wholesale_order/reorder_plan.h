#pragma once

#include "core/global/observable.h"
#include "core/model/stock_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// What to buy from the wholesaler before the next order arrives: the service forecasts each option and
// answers its need before the wholesale list; the list the seller already holds is taken off here, so a
// line added to it shows at once without asking the service again.
namespace reorder {

// One option of the service's plan.
struct PlanLine {
    qint64 optionId = 0;
    qint64 productId = 0;
    QString productName;
    QString optionConfig;
    std::optional<QString> imageUrl;
    QString method;          // the forecast method chosen for this option
    double perWeek = 0;      // forecast units per week
    double expected = 0;     // forecast units over lead time and order cycle
    double safetyStock = 0;  // units held against a forecast that falls short
    double errorPerWeek = 0; // the method's backtest error, units per week
    qint64 inventory = 0;
    qint64 backorder = 0;

    // Throws JsonError when a key holds the wrong type or the option id is missing.
    static PlanLine fromJson(const QJsonObject& json);
};

// A line of the plan as the seller sees it, against her wholesale list.
struct PlanRow {
    PlanLine line;
    qint64 onList = 0;
    qint64 quantity = 0;
};

struct PlanGroup {
    qint64 productId = 0;
    QString productName;
    std::optional<QString> imageUrl;
    QList<PlanRow> rows;
    bool operator==(const PlanGroup& other) const;
};

// Units to order: the forecast and the safety stock, less what is in stock, on its way and on the list,
// rounded up; 0 when nothing is needed.
qint64 quantityFor(const PlanLine& line, qint64 onList);
// "주 4.2개 판매 · 재고 1 · 미송 2"
QString reasonText(const PlanLine& line);
// "예측 오차 ±1.3개"
QString errorText(const PlanLine& line);
// Rows that still need buying, grouped by product (largest need first, then by name), options in the
// service's order.
QList<PlanGroup> buildPlan(const QList<PlanLine>& lines, const QList<StockItem>& list);
// The service's answer ({"data": {"items": [...]}}) as plan lines; throws JsonError on a broken one.
QList<PlanLine> parsePlan(const QByteArray& body);

inline constexpr int kDefaultLeadTimeDays = 2;
inline constexpr int kDefaultOrderEveryDays = 3;

} // namespace reorder

// The plan's model: loads the service's forecast on a worker and keeps the rows against the list.
class ReorderPlan : public Observable {
    Q_OBJECT
public:
    explicit ReorderPlan(QObject* parent = nullptr);

    // Days from ordering to arrival, and days until the order after this one.
    void setHorizon(int leadTimeDays, int orderEveryDays);
    int leadTimeDays() const { return m_leadTimeDays; }
    int orderEveryDays() const { return m_orderEveryDays; }

    // Reads the plan again; one read at a time (a second call while one runs does nothing).
    QCoro::Task<> load();
    bool isLoading() const { return m_loading; }
    bool loaded() const { return m_loaded; }
    // What went wrong with the last read, for the seller; "" after a good one.
    const QString& failure() const { return m_failure; }

    // The seller's wholesale list changed: the rows follow without a read.
    void setList(const QList<StockItem>& list);
    const QList<reorder::PlanGroup>& groups() const { return m_groups; }

private:
    void rebuild();

    int m_leadTimeDays = reorder::kDefaultLeadTimeDays;
    int m_orderEveryDays = reorder::kDefaultOrderEveryDays;
    bool m_loading = false;
    bool m_loaded = false;
    QString m_failure;
    QList<reorder::PlanLine> m_lines;
    QList<StockItem> m_list;
    QList<reorder::PlanGroup> m_groups;
};
