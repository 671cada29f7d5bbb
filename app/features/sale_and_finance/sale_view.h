#pragma once

#include "core/ui/record_list_model.h"

#include "sale_figures.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <QCoro/QCoroTask>

#include <functional>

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
    static constexpr int marginPageSize = 10;
    static constexpr int optionPageSize = 5;

    SaleView(SaleLogic* sales, ProductLogic* products, OrderLogic* orders, SettingLogic* setting, Navigation* home,
             QWidget* parent = nullptr);
    ~SaleView() override;

    // The moment every figure is computed at; the current local time unless a test pins it.
    void setClock(std::function<QDateTime()> now);
    QDateTime now() const { return m_now(); }

    int period() const { return m_days; }
    bool isWide() const { return m_wide; }
    bool filterOn(const QString& key) const;
    const sale_figures::PlatformFilter& filter() const { return m_filter; }
    bool statsBusy() const { return m_statsBusy; }
    bool forecastBusy() const { return m_forecastBusy; }
    const QList<sale_figures::ProductSaleStat>& stats() const { return m_stats; }
    const QList<sale_figures::Recommendation>& recommendations() const { return m_recommendations; }
    int marginPage() const { return m_marginPage; }
    int optionPage() const { return m_optionPage; }
    QString searchText() const { return m_search; }
    // How many statistics and recommendation runs have started (for tests).
    int statsRuns() const { return m_statsRuns; }
    int forecastRuns() const { return m_forecastRuns; }

    void _onDurationChanged(int days);
    void _togglePlatform(const QString& key);
    void _recalculateStats();
    void _recalculatePredictions();
    void setSearch(const QString& text);
    void setMarginPage(int page);
    void setOptionPage(int page);

    // Parts, for tests and the benchmark.
    bool showsProgress() const;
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

    void onSalesChanged();
    void onProductsChanged();
    void onOrdersChanged();
    void reindexSales();
    void applyLayoutMode();
    void refreshForecast();
    void refreshFigures();
    void refreshToggles();
    void refreshTables();
    void openProduct(const QString& name);
    // Whether the order index matches the orders answer; if not, starts indexing it (once) and says no.
    bool ordersIndexed();
    QCoro::Task<> indexOrdersInBackground();
    void finishStats();
    void finishPredictions();
    bool synced(const QString& key) const;

    QPointer<SaleLogic> m_sales;
    QPointer<ProductLogic> m_products;
    QPointer<OrderLogic> m_orders;
    QPointer<SettingLogic> m_setting;
    QPointer<Navigation> m_home;
    QList<QMetaObject::Connection> m_listeners;
    std::function<QDateTime()> m_now;

    int m_days = 30;
    sale_figures::PlatformFilter m_filter;
    bool m_wide = true;
    sale_figures::SalesFigures m_figures;
    sale_figures::OrderIndex m_orderIndex;
    quint64 m_indexedGeneration = 0; // the orders answer m_orderIndex was built from
    bool m_ordersIndexed = false;
    bool m_indexing = false;
    bool m_statsWaiting = false;
    bool m_forecastWaiting = false;
    QList<sale_figures::ProductSaleStat> m_stats;
    bool m_statsBusy = false;
    QList<sale_figures::Recommendation> m_recommendations;
    bool m_forecastBusy = false;
    int m_statsRuns = 0;
    int m_forecastRuns = 0;
    QString m_search;
    int m_marginPage = 1;
    int m_optionPage = 1;

    QStackedWidget* m_pages = nullptr;
    finance_view::ScrollColumn* m_scroll = nullptr;
    QBoxLayout* m_column = nullptr;
    QWidget* m_forecastSection = nullptr;
    QListView* m_forecastStrip = nullptr;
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
    QHash<QString, finance_view::PillButton*> m_toggles;
    sale_view::BusySection* m_statsSection = nullptr;
    QLineEdit* m_searchField = nullptr;
    QBoxLayout* m_tablesLayout = nullptr;
    sale_view::Pager* m_marginPager = nullptr;
    sale_view::Pager* m_optionPager = nullptr;
    QList<sale_view::MarginRow*> m_marginRows;
    QList<sale_view::OptionBlock*> m_optionBlocks;
    QLabel* m_marginEmpty = nullptr;
    QLabel* m_optionEmpty = nullptr;
};
