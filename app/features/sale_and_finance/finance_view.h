#pragma once

#include "finance_logic.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QChart;
class QChartView;
class QDateTimeAxis;
class QGridLayout;
class QLabel;
class QLineSeries;
class QScrollArea;
class QStackedWidget;
class QValueAxis;
class QVBoxLayout;
class SettingLogic;

namespace finance_view {
class ChartView;
class PointTooltip;
class SettlementTable;
class ScrollColumn;
} // namespace finance_view

// The settlement tab: payouts over a chosen period as a chart, every settlement as a paged table, the
// totals per marketplace and overall.
class FinanceView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowsPerPage = 10;
    static constexpr int wideFrom = 900;

    FinanceView(FinanceLogic* logic, SettingLogic* setting, QWidget* parent = nullptr);

    int page() const { return m_page; }
    ChartPeriod period() const { return m_period; }
    bool isHovering() const { return m_hover; }
    bool isWide() const { return m_wide; }
    bool switchOn(const QString& platform) const { return m_switches.value(platform); }

    void _onPeriodChanged(ChartPeriod period);
    void toggleSwitch(const QString& platform);
    void setPage(int page);
    void setHover(bool hover);

    // For tests and the benchmark.
    finance_view::SettlementTable* table() const { return m_table; }
    finance_view::ChartView* chartView() const { return m_chartView; }
    QLineSeries* series(const QString& platform) const { return m_series.value(platform); }
    QString pagerText() const;
    // The tooltip's lines as shown, empty while hidden.
    QStringList tooltipLines() const;
    // Formats: "#,###" of the whole won.
    static QString money(double amount);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildStructure();
    QWidget* _buildTopSection();
    QWidget* _buildChartSidebar();
    QWidget* _buildChartCard();
    QWidget* _buildPlatformToggleButtons();
    QWidget* _buildTableCard();
    QWidget* _buildPlatformCard();
    QWidget* _buildSummaryCard();

    void rebuild();
    void refreshSidebar();
    void refreshChart();
    void refreshToggles();
    void refreshTable();
    void refreshPlatformCard();
    void refreshSummary();
    void layoutNarrowButtons();
    bool synced(const QString& platform) const;
    // A marketplace gets its switch button and its total when it is synchronised or has payouts.
    bool listed(const QString& platform) const;
    // A tap on the chart: the nearest point within reach gets the tooltip, elsewhere it closes.
    void _onChartTap(QPoint at);

    QPointer<FinanceLogic> m_logic;
    QPointer<SettingLogic> m_setting;
    int m_page = 0;
    bool m_hover = false;
    ChartPeriod m_period = ChartPeriod::month;
    QHash<QString, bool> m_switches;
    QHash<QString, bool> m_synced; // as last seen, to notice a change
    bool m_wide = true;

    finance_view::ScrollColumn* m_scroll = nullptr;
    QWidget* m_failure = nullptr;
    QList<QAbstractButton*> m_periodButtons;
    QLabel* m_periodIncome = nullptr;
    QLabel* m_periodExpense = nullptr;
    QLabel* m_periodNet = nullptr;
    QStackedWidget* m_chartStack = nullptr;
    finance_view::ChartView* m_chartView = nullptr;
    QChart* m_chart = nullptr;
    QDateTimeAxis* m_axisX = nullptr;
    QValueAxis* m_axisY = nullptr;
    double m_rawMinY = 0; // the amount range asked for, before rounding
    double m_rawMaxY = 0;
    QHash<QString, QLineSeries*> m_series;
    QHash<QString, QList<FinanceItem>> m_seriesRecords;
    finance_view::PointTooltip* m_tooltip = nullptr;
    QHash<QString, QAbstractButton*> m_toggles;
    finance_view::SettlementTable* m_table = nullptr;
    QScrollArea* m_tableScroll = nullptr;
    QAbstractButton* m_first = nullptr;
    QAbstractButton* m_previous = nullptr;
    QAbstractButton* m_next = nullptr;
    QAbstractButton* m_last = nullptr;
    QLabel* m_pagerLabel = nullptr;
    QWidget* m_platformCard = nullptr;
    QHash<QString, QWidget*> m_platformRows;
    QHash<QString, QLabel*> m_platformValues;
    QHash<QString, QLabel*> m_summaryValues;

    friend class finance_view::ChartView;
};
