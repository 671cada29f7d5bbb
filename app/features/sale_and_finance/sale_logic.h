#pragma once

#include "core/global/observable.h"
#include "core/model/sale_model.h"
#include "sale_figures.h"

#include <QCoro/QCoroTask>

// Daily sales of the seller by marketplace, loaded from the service and decoded on a worker together
// with the by-day and by-product indexes the sales screen reads.
class SaleLogic : public Observable {
    Q_OBJECT
public:
    explicit SaleLogic(QObject* parent = nullptr);

    const SaleData& data() const { return m_data; }
    bool isLoading() const { return m_loading; }
    bool isEmpty() const { return m_data.isEmpty(); }
    // The last load ended without the sales (its data is empty then, not a real zero).
    bool loadFailed() const { return m_failed; }
    const sale_figures::SaleDayIndex& dayIndex() const { return m_days; }
    const sale_figures::ProductSaleIndex& productIndex() const { return m_products; }

    // Loads only while nothing is held.
    QCoro::Task<> getData();
    QCoro::Task<> getDataReload();
    // A load asked for while one runs is dropped; any failure leaves no data.
    QCoro::Task<> _fetchData();

    // Milliseconds the last load spent decoding and indexing on the worker (for the benchmark).
    qint64 lastDecodeMs() const { return m_lastDecodeMs; }

private:
    SaleData m_data;
    sale_figures::SaleDayIndex m_days;
    sale_figures::ProductSaleIndex m_products;
    bool m_loading = false;
    bool m_failed = false;
    qint64 m_lastDecodeMs = 0;
};
