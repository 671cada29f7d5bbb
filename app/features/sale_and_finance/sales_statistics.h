#pragma once

#include "sale_figures.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class OrderLogic;
class ProductLogic;
class SaleLogic;
class SettingLogic;

// The sales tab's state and its two deferred jobs, apart from how they are drawn: the period, the
// marketplace filter and the daily figures; the product statistics and the seven-day recommendation,
// each computed a frame after it was asked for, from the order records the orders model read (indexed
// on a worker once per answer); the search and the pages of the two tables.
class SalesStatistics : public QObject {
    Q_OBJECT
public:
    static constexpr int marginPageSize = 10;
    static constexpr int optionPageSize = 5;
    // The filter's keys, in the order of its buttons.
    static const QStringList& marketplaceKeys();

    SalesStatistics(SaleLogic* sales, ProductLogic* products, OrderLogic* orders, SettingLogic* setting,
                    QObject* parent = nullptr);

    // The moment every figure is computed at; the current local time unless a test pins it.
    void setClock(std::function<QDateTime()> now);
    QDateTime now() const { return m_now(); }

    int period() const { return m_days; }
    bool filterOn(const QString& key) const { return sale_figures::isOn(m_filter, key); }
    const sale_figures::PlatformFilter& filter() const { return m_filter; }
    // Whether the marketplace is connected and synchronised now (Ably, without a connection, never is).
    bool synced(const QString& key) const;
    const sale_figures::SalesFigures& figures() const { return m_figures; }

    bool statsBusy() const { return m_statsBusy; }
    bool forecastBusy() const { return m_forecastBusy; }
    const QList<sale_figures::ProductSaleStat>& stats() const { return m_stats; }
    // The statistics matching the search, and of those the ones with a selling price (the margin table).
    const QList<sale_figures::ProductSaleStat>& shownStats() const { return m_shown; }
    const QList<sale_figures::ProductSaleStat>& marginStats() const { return m_margins; }
    const QList<sale_figures::Recommendation>& recommendations() const { return m_recommendations; }
    // Pages of the two tables, always within the pages there are.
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
    // False when the text is the search already.
    bool setSearch(const QString& text);
    void setMarginPage(int page);
    void setOptionPage(int page);

signals:
    // The period, the filter, the clock or the sales changed: every figure may have.
    void figuresChanged();
    // The tables: a run started or ended, the search or a page changed.
    void tablesChanged();
    void forecastChanged();

private:
    void onSalesChanged();
    void reindexSales();
    // Whether the order index matches the orders answer; if not, starts indexing it (once) and says no.
    bool ordersIndexed();
    QCoro::Task<> indexOrdersInBackground();
    void finishStats();
    void finishPredictions();
    void refreshRows();

    QPointer<SaleLogic> m_sales;
    QPointer<ProductLogic> m_products;
    QPointer<OrderLogic> m_orders;
    QPointer<SettingLogic> m_setting;
    std::function<QDateTime()> m_now;

    int m_days = 30;
    sale_figures::PlatformFilter m_filter;
    sale_figures::SalesFigures m_figures;
    sale_figures::OrderIndex m_orderIndex;
    quint64 m_indexedGeneration = 0; // the orders answer m_orderIndex was built from
    bool m_ordersIndexed = false;
    bool m_indexing = false;
    bool m_statsWaiting = false;
    bool m_forecastWaiting = false;
    QList<sale_figures::ProductSaleStat> m_stats;
    QList<sale_figures::ProductSaleStat> m_shown;
    QList<sale_figures::ProductSaleStat> m_margins;
    bool m_statsBusy = false;
    QList<sale_figures::Recommendation> m_recommendations;
    bool m_forecastBusy = false;
    int m_statsRuns = 0;
    int m_forecastRuns = 0;
    QString m_search;
    int m_marginPage = 1;
    int m_optionPage = 1;
};
