/*
 * Declares the widget for the sales tab, which draws the figures but does not compute them. State
 * such as the period, the marketplace filter, the search text and the two page numbers sits in one
 * SalesStatistics object, and the inline accessors and slots forward straight to it, so the view
 * keeps no second copy that could fall out of step. The members below it are mostly pointers to
 * widgets that start out null. The refresh methods are split by area, covering forecast, figures,
 * toggles and tables, and rebuild() covers the whole tab.
 */
#pragma once

#include "core/ui/record_list_model.h"

#include "sale_figures.h"
#include "sales_statistics.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Only pointers to these types appear below, so forward declarations are enough here. Code that
// calls into them must include their real headers.
class Navigation;
class OrderLogic;
class ProductLogic;
class QBoxLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QScrollArea;
class QStackedWidget;
class SaleLogic;
class SettingLogic;

namespace finance_view {
class FitLabel;
class PillButton;
class ScrollColumn;
} // namespace finance_view

namespace sale_view {
class BusySection;
class GrowthCard;
class MarginRow;
class OptionBlock;
class Pager;
class PeriodButton;
class SalesChart;
class TrendCard;
} // namespace sale_view

// The sales tab: the order recommendation, growth and trend, the period summary, the daily graph with its
// marketplace filter, and the margin and option tables per product.
class SaleView : public QWidget {
    Q_OBJECT
public:
    // Of the tab's own width, not the window's: beside the open sidebar a 1,100 px window leaves 860, too
    // little for three cards and two tables in a row.
    static constexpr int wideFrom = 1000;
    // Taken from SalesStatistics rather than written again, so the number of rows the view expects
    // cannot drift from the number the statistics put on a page.
    static constexpr int marginPageSize = SalesStatistics::marginPageSize;
    static constexpr int optionPageSize = SalesStatistics::optionPageSize;

    // Has to set m_statistics, which has no default value: the inline accessors dereference it
    // without a null check.
    SaleView(SaleLogic* sales, ProductLogic* products, OrderLogic* orders, SettingLogic* setting,
             Navigation* home, QWidget* parent = nullptr);
    ~SaleView() override;

    // The tab's state and jobs; the accessors below read it.
    SalesStatistics* statistics() const { return m_statistics; }

    // The moment every figure is computed at; the current local time unless a test pins it.
    void setClock(std::function<QDateTime()> now) { m_statistics->setClock(std::move(now)); }
    QDateTime now() const { return m_statistics->now(); }

    int period() const { return m_statistics->period(); }
    bool isWide() const { return m_wide; }
    bool filterOn(const QString& key) const { return m_statistics->filterOn(key); }
    const sale_figures::PlatformFilter& filter() const { return m_statistics->filter(); }
    bool statsBusy() const { return m_statistics->statsBusy(); }
    bool forecastBusy() const { return m_statistics->forecastBusy(); }
    // This and recommendations() return references into the statistics object. Copy the list if it
    // must outlive a recalculation.
    const QList<sale_figures::ProductSaleStat>& stats() const { return m_statistics->stats(); }
    const QList<sale_figures::Recommendation>& recommendations() const {
        return m_statistics->recommendations();
    }
    int marginPage() const { return m_statistics->marginPage(); }
    int optionPage() const { return m_statistics->optionPage(); }
    QString searchText() const { return m_statistics->searchText(); }
    int statsRuns() const { return m_statistics->statsRuns(); }
    int forecastRuns() const { return m_statistics->forecastRuns(); }

    // These calls act on the statistics object alone and touch no widget themselves. The widgets
    // change through the refresh methods.
    void _onDurationChanged(int days) { m_statistics->_onDurationChanged(days); }
    void _togglePlatform(const QString& key) { m_statistics->_togglePlatform(key); }
    void _recalculateStats() { m_statistics->_recalculateStats(); }
    void _recalculatePredictions() { m_statistics->_recalculatePredictions(); }
    // Has its body outside the class, unlike the one-line forwards around it.
    void setSearch(const QString& text);
    void setMarginPage(int page) { m_statistics->setMarginPage(page); }
    void setOptionPage(int page) { m_statistics->setOptionPage(page); }

    // Parts, for tests and the benchmark.
    bool showsProgress() const;
    // The part accessors hand out the raw member pointers, which are null until the widgets have
    // been created. The view keeps ownership through the Qt parent chain.
    QWidget* forecastSection() const { return m_forecastSection; }
    // The recommendation strip (a horizontal painted list).
    QListView* forecastStrip() const { return m_forecastStrip; }
    sale_view::GrowthCard* monthCard() const { return m_monthCard; }
    sale_view::GrowthCard* weekCard() const { return m_weekCard; }
    sale_view::TrendCard* trendCard() const { return m_trendCard; }
    sale_view::SalesChart* chart() const { return m_chart; }
    QString graphTitle() const;
    QStringList summaryTexts() const;
    QWidget* toggle(const QString& key) const;
    sale_view::PeriodButton* periodButton(int days) const;
    QLineEdit* searchField() const { return m_searchField; }
    bool showsStatsProgress() const;
    QList<QStringList> marginRows() const;
    QList<QStringList> optionRows() const;
    QList<sale_view::MarginRow*> marginRowWidgets() const;
    QList<sale_view::OptionBlock*> optionBlockWidgets() const;
    sale_view::Pager* marginPager() const { return m_marginPager; }
    sale_view::Pager* optionPager() const { return m_optionPager; }
    QString marginEmptyText() const;
    QString optionEmptyText() const;

    // Rebuilds everything from the models' state (also what a notification does).
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildStructure();
    QWidget* _buildSalesForecastSection();
    QWidget* _buildTopMetricsRow();
    QWidget* _buildGraphSection();
    QWidget* _buildSummaryDetailsCard();
    QWidget* _buildDurationButtonsPanel();
    QWidget* _buildSalesGraph();
    QWidget* _buildPlatformToggleButtons();
    QWidget* _buildProductStatsSection();
    QWidget* _buildMarginAnalysisCard();
    QWidget* _buildOptionSalesCard();

    void applyLayoutMode();
    void refreshForecast();
    void refreshFigures();
    void refreshToggles();
    void refreshTables();
    // Works from a product name, not an id. NameCell emits the full name on a click, even when the
    // label has cut it short on screen.
    void openProduct(const QString& name);

    // QPointer turns null when its object is destroyed, so these four need a null check before
    // each use.
    QPointer<SaleLogic> m_sales;
    QPointer<ProductLogic> m_products;
    QPointer<SettingLogic> m_setting;
    QPointer<Navigation> m_home;
    // Connection handles, kept so that the connections can be cut one by one with disconnect().
    QList<QMetaObject::Connection> m_listeners;
    SalesStatistics* m_statistics;
    // The layout mode isWide() reports. It starts as wide, before any resize has been seen.
    bool m_wide = true;

    QStackedWidget* m_pages = nullptr;
    finance_view::ScrollColumn* m_scroll = nullptr;
    QBoxLayout* m_column = nullptr;
    QWidget* m_forecastSection = nullptr;
    QListView* m_forecastStrip = nullptr;
    // ForecastDelegate reads its entries through recordAt with these same two template arguments,
    // so a change to the types here has to be made there too.
    RecordListModel<sale_figures::Recommendation, QString>* m_forecastModel = nullptr;
    QBoxLayout* m_metricsLayout = nullptr;
    sale_view::GrowthCard* m_monthCard = nullptr;
    sale_view::GrowthCard* m_weekCard = nullptr;
    sale_view::TrendCard* m_trendCard = nullptr;
    QBoxLayout* m_graphLayout = nullptr;
    QWidget* m_sideColumn = nullptr;
    QBoxLayout* m_sideLayout = nullptr;
    QWidget* m_summaryCard = nullptr;
    QLabel* m_summaryRate = nullptr;
    finance_view::FitLabel* m_summaryNet = nullptr;
    QLabel* m_summaryConfirmed = nullptr;
    QLabel* m_summaryCanceled = nullptr;
    QLabel* m_summaryTotal = nullptr;
    QWidget* m_periodPanel = nullptr;
    QLabel* m_periodTitle = nullptr;
    QBoxLayout* m_periodButtonsLayout = nullptr;
    QScrollArea* m_periodScroll = nullptr;
    QList<sale_view::PeriodButton*> m_periodButtons;
    QFrame* m_graphCard = nullptr;
    QLabel* m_graphTitle = nullptr;
    sale_view::SalesChart* m_chart = nullptr;
    // Keyed by marketplace key. A QHash has no stable order, so walking it does not give the order
    // of the buttons on screen.
    QHash<QString, finance_view::PillButton*> m_toggles;
    // Covers its own area with a spinner while busy, without removing the widgets underneath.
    sale_view::BusySection* m_statsSection = nullptr;
    QLineEdit* m_searchField = nullptr;
    QBoxLayout* m_tablesLayout = nullptr;
    sale_view::Pager* m_marginPager = nullptr;
    sale_view::Pager* m_optionPager = nullptr;
    // The two lists hold plain pointers: clearing a list does not delete the row widgets, and
    // deleting a widget leaves a dangling entry behind.
    QList<sale_view::MarginRow*> m_marginRows;
    QList<sale_view::OptionBlock*> m_optionBlocks;
    QLabel* m_marginEmpty = nullptr;
    QLabel* m_optionEmpty = nullptr;
};
