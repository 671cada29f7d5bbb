/*
 * Keeps the sales tab's daily figures, product tables and recommendations in step with the sales,
 * product and order models. Changes to the sales, period or filter refresh the figures at once and
 * start a statistics run; product or order changes start both a statistics and a forecast run. A
 * run marks itself busy, waits for the event loop, then finishes as soon as the order index
 * matches the current orders answer. Both kinds of run share that index, so one pass on the worker
 * can finish the two together.
 */
#include "sales_statistics.h"

#include "core/global/detached.h"
#include "core/global/observable.h"
#include "core/global/worker.h"
#include "features/order/order_logic.h"
#include "features/product/product_logic.h"
#include "features/setting/setting_logic.h"
#include "sale_logic.h"

#include <QTimer>

using namespace sale_figures;

const QStringList& SalesStatistics::marketplaceKeys() {
    static const QStringList keys{QStringLiteral("naver"), QStringLiteral("zigzag"), QStringLiteral("ably"),
                                  QStringLiteral("cafe24")};
    return keys;
}

// The filter has to be filled before reindexSales() reads it. Without a settings model synced() is
// false for every key, so only Ably starts switched on.
SalesStatistics::SalesStatistics(SaleLogic* sales, ProductLogic* products, OrderLogic* orders,
                                 SettingLogic* setting, QObject* parent)
    : QObject(parent)
    , m_sales(sales)
    , m_products(products)
    , m_orders(orders)
    , m_setting(setting)
    , m_now([] { return QDateTime::currentDateTime(); }) {
    // Ably has no connection and is always on; the others as far as they are synchronised now.
    for (const QString& key : marketplaceKeys())
        m_filter.insert(key, key == QLatin1String("ably") || synced(key));
    if (m_sales)
        connect(m_sales, &Observable::changed, this, &SalesStatistics::onSalesChanged);
    auto both = [this] {
        _recalculateStats();
        _recalculatePredictions();
    };
    if (m_products)
        connect(m_products, &Observable::changed, this, both);
    if (m_orders)
        connect(m_orders, &Observable::changed, this, both);
    reindexSales();
}

void SalesStatistics::setClock(std::function<QDateTime()> now) {
    // Only the daily figures are announced; the tables and the forecast read the clock when their
    // next run finishes.
    m_now = std::move(now);
    emit figuresChanged();
}

bool SalesStatistics::synced(const QString& key) const {
    if (!m_setting)
        return false;
    for (const auto& [market, status] : m_setting->statuses())
        if (market && market->key == key)
            return status.isSynced;
    return false;
}

void SalesStatistics::onSalesChanged() {
    // The index is replaced before the signal, so listeners that read figures() already get the
    // new sales. The forecast takes no sales data and is not rerun.
    reindexSales();
    emit figuresChanged();
    _recalculateStats();
}

void SalesStatistics::reindexSales() {
    static const SaleDayIndex none;
    m_figures.setIndex(m_sales ? m_sales->dayIndex() : none, m_filter);
}

void SalesStatistics::_onDurationChanged(int days) {
    m_days = days;
    m_marginPage = 1;
    m_optionPage = 1;
    emit figuresChanged();
    _recalculateStats();
}

void SalesStatistics::_togglePlatform(const QString& key) {
    // A key missing from the filter counts as on, so its first toggle stores false and the second
    // true.
    m_filter[key] = !m_filter.value(key, true);
    m_marginPage = 1;
    m_optionPage = 1;
    reindexSales();
    emit figuresChanged();
    _recalculateStats();
}

void SalesStatistics::_recalculateStats() {
    m_statsBusy = true;
    ++m_statsRuns;
    emit tablesChanged();
    // The job runs once control is back in the event loop, after listeners have heard of the busy
    // state. With this object as context, the timer does nothing if the object is gone by then.
    QTimer::singleShot(0, this, [this] {
        m_statsWaiting = true;
        if (ordersIndexed())
            finishStats();
    });
}

void SalesStatistics::_recalculatePredictions() {
    // A request during a run is dropped without loss: finishPredictions() reads products, orders
    // and clock only at the end, so the pending run picks up the change.
    if (m_forecastBusy)
        return;
    m_forecastBusy = true;
    ++m_forecastRuns;
    QTimer::singleShot(0, this, [this] {
        m_forecastWaiting = true;
        if (ordersIndexed())
            finishPredictions();
    });
}

bool SalesStatistics::ordersIndexed() {
    // Without an orders model there is nothing to wait for, and the runs use m_orderIndex as it
    // stands.
    if (!m_orders || (m_ordersIndexed && m_indexedGeneration == m_orders->answerGeneration()))
        return true;
    if (!m_indexing)
        runDetached(indexOrdersInBackground(), QStringLiteral("sales order index"));
    return false;
}

QCoro::Task<> SalesStatistics::indexOrdersInBackground() {
    // Indexing every line takes several frames for a large seller: it runs on a worker, once per answer,
    // over the records the orders model already read.
    QPointer<SalesStatistics> self(this);
    m_indexing = true;
    // Read before the wait, so a newer answer can be told apart. If 4 is read here and the model
    // reaches 5 meanwhile, the check after the wait finds 4 against 5 and indexes again.
    const quint64 generation = m_orders->answerGeneration();
    QList<OrderItem> lines = m_orders->allOrders();
    OrderIndex index = co_await onWorker([lines] { return indexOrders(lines); });
    if (!self)
        co_return;
    // Cleared before ordersIndexed() is asked again below; otherwise that call could not start the
    // next indexing.
    m_indexing = false;
    m_indexedGeneration = generation;
    releaseOnWorker(std::move(lines));
    m_orderIndex = std::move(index);
    m_ordersIndexed = true;
    if (!ordersIndexed())
        co_return; // another answer arrived meanwhile: its index finishes the runs
    if (m_statsWaiting)
        finishStats();
    if (m_forecastWaiting)
        finishPredictions();
}

void SalesStatistics::finishStats() {
    static const QList<Product> noProducts;
    static const ProductSaleIndex noSales;
    m_stats = productStats(m_products ? m_products->products() : noProducts, m_orderIndex,
                           m_sales ? m_sales->productIndex() : noSales, m_filter, m_now(), m_days);
    m_statsWaiting = false;
    m_statsBusy = false;
    refreshRows();
    emit tablesChanged();
}

void SalesStatistics::finishPredictions() {
    static const QList<Product> noProducts;
    const auto entries = predictions(m_products ? m_products->products() : noProducts, m_orderIndex,
                                     !m_orders || m_orders->data().isEmpty(), m_now());
    // With no result the earlier recommendations stay, but the run still ends and is announced.
    if (entries)
        m_recommendations = *entries;
    m_forecastWaiting = false;
    m_forecastBusy = false;
    emit forecastChanged();
}

bool SalesStatistics::setSearch(const QString& text) {
    if (m_search == text)
        return false;
    m_search = text;
    m_marginPage = 1;
    m_optionPage = 1;
    // A search only filters the statistics already computed, so no new run is needed.
    refreshRows();
    emit tablesChanged();
    return true;
}

void SalesStatistics::setMarginPage(int page) {
    m_marginPage = clampPage(page, m_margins.size(), marginPageSize);
    emit tablesChanged();
}

void SalesStatistics::setOptionPage(int page) {
    m_optionPage = clampPage(page, m_shown.size(), optionPageSize);
    emit tablesChanged();
}

void SalesStatistics::refreshRows() {
    // Each list is built from the one before, and the pages come last because they depend on the
    // new sizes: 23 margin rows fill three pages of 10, so page 4 of a longer list no longer
    // exists.
    m_shown = searched(m_stats, m_search);
    m_margins = sale_figures::marginRows(m_shown);
    m_marginPage = clampPage(m_marginPage, m_margins.size(), marginPageSize);
    m_optionPage = clampPage(m_optionPage, m_shown.size(), optionPageSize);
}
