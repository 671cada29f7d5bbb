#include "order_logic.h"

#include "core/global/auth_service.h"
#include "core/global/worker.h"
#include "product_order_logic.h"
#include "whole_order_logic.h"

#include <QDebug>
#include <QPointer>

namespace {
struct OrdersRead {
    QJsonObject data;
    QList<OrderItem> lines;
    OrderDerived derived;
    bool answered = false; // the service answered with its orders (possibly none)
};

// On a worker: a large seller's orders answer is over 20 MB.
OrdersRead readOrders(const QByteArray& bytes)
{
    OrdersRead read;
    const QJsonObject envelope = decodeBody(bytes).toObject();
    if (envelope.value(QStringLiteral("result")) == QJsonValue(true)) {
        read.answered = true;
        read.data = envelope.value(QStringLiteral("data")).toObject();
        read.lines = order_json::flatten(read.data);
        read.derived = OrderDerived::from(read.lines);
    }
    return read;
}
} // namespace

OrderLogic::OrderLogic(QObject* parent)
    : Observable(parent)
    , m_productOrders(new ProductOrderLogic(this, this))
    , m_wholeOrders(new WholeOrderLogic(this, this))
{
}

QCoro::Task<> OrderLogic::loadDatas()
{
    return load(false);
}

QCoro::Task<> OrderLogic::loadDataReload()
{
    return load(true);
}

QCoro::Task<> OrderLogic::_fetchOrders(bool reload)
{
    QPointer<OrderLogic> self(this);
    const QString path = reload ? QStringLiteral("/service/order/reload") : QStringLiteral("/service/order");
    OrdersRead read;
    try {
        // Assembling a large seller's orders takes the service a while.
        auto answer = co_await getOnWorker(AuthService::instance().client(), path, readOrders,
                                           RequestOptions{180000, 180000});
        if (answer.status == 200)
            read = std::move(answer.value);
    } catch (const ApiError& error) {
        qDebug().noquote() << QStringLiteral("Error fetching order data: ") + error.text();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("Error fetching order data: ") + QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    m_failed = !read.answered;
    std::swap(m_data, read.data);
    std::swap(m_allOrders, read.lines);
    std::swap(m_derived, read.derived);
    ++m_generation;
    releaseOnWorker(std::move(read));
}

QCoro::Task<> OrderLogic::load(bool reload)
{
    QPointer<OrderLogic> self(this);
    auto orders = _fetchOrders(reload);
    auto stock = m_productOrders->loadStockData();
    co_await std::move(orders);
    co_await std::move(stock);
    if (self)
        notify();
}
