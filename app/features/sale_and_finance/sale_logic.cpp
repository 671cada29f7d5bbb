/*
 * Loads the seller's sales and keeps them with the two indexes built from them. A load raises the
 * loading flag and notifies, has the answer decoded and indexed on a worker, then stores the
 * result and notifies again. State belongs to the object's own side of the await; the worker
 * function touches only its own locals.
 */
#include "sale_logic.h"

#include "core/global/auth_service.h"
#include "core/global/worker.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QPointer>

namespace {
struct SaleRead {
    bool hasBody = false;
    SaleData data;
    sale_figures::SaleDayIndex days;
    sale_figures::ProductSaleIndex products;
    qint64 decodeMs = 0;
};

// Runs on a worker: the bytes are decoded with the number kinds kept, then indexed once for the screen.
SaleRead readSales(const QByteArray& bytes) {
    QElapsedTimer timer;
    timer.start();
    SaleRead read;
    sale_json::Decoded decoded = parseSalesDataInBackground(bytes);
    read.hasBody = decoded.hasBody;
    read.data = std::move(decoded.data);
    read.days = sale_figures::indexByDay(read.data);
    read.products = sale_figures::indexProductSales(read.data);
    read.decodeMs = timer.elapsed();
    return read;
}
} // namespace

SaleLogic::SaleLogic(QObject* parent)
    : Observable(parent) {}

QCoro::Task<> SaleLogic::getData() {
    if (!m_data.isEmpty())
        co_return;
    co_await _fetchData();
}

QCoro::Task<> SaleLogic::getDataReload() {
    return _fetchData();
}

QCoro::Task<> SaleLogic::_fetchData() {
    if (m_loading)
        co_return;
    QPointer<SaleLogic> self(this);
    m_loading = true;
    notify();
    SaleRead next;
    bool failed = true;
    try {
        auto answer = co_await getOnWorker(AuthService::instance().client(), QStringLiteral("/service/sale"),
                                           readSales);
        // A 200 answer without a body counts as a failure too. On failure `next` keeps its empty
        // defaults, so the assignments below clear what was held before.
        if (answer.status == 200 && answer.value.hasBody) {
            next = std::move(answer.value);
            failed = false;
        } else
            next.decodeMs = answer.value.decodeMs;
    } catch (const ApiError& error) {
        qDebug().noquote() << QStringLiteral("❌ Error fetching sale data: ") + error.text();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("❌ Error fetching sale data: ") +
                                  QString::fromUtf8(error.what());
    }
    // The object can be destroyed while the request is awaited, so no member is touched before
    // this check.
    if (!self)
        co_return;
    // Records, indexes and flags are replaced before notify(), so listeners don't meet new records
    // beside old indexes.
    m_data = std::move(next.data);
    m_days = std::move(next.days);
    m_products = std::move(next.products);
    m_lastDecodeMs = next.decodeMs;
    m_loading = false;
    m_failed = failed;
    notify();
}
