#include "order_logic.h"

#include "dispatch_logic.h"

#include "core/global/auth_service.h"
#include "core/global/worker.h"
#include "product_order_logic.h"
#include "whole_order_logic.h"

#include <QDebug>
#include <QPointer>

namespace {
// On a worker: a large seller's orders answer is over 20 MB. Failed unless the service answered with its
// orders (possibly none).
std::shared_ptr<OrderAnswer> readOrders(const QByteArray& bytes) {
    auto read = std::make_shared<OrderAnswer>();
    read->failed = true;
    const QJsonObject envelope = decodeBody(bytes).toObject();
    if (envelope.value(QStringLiteral("result")) == QJsonValue(true)) {
        read->failed = false;
        read->data = envelope.value(QStringLiteral("data")).toObject();
        read->lines = order_json::flatten(read->data);
        read->derived = OrderDerived::from(read->lines);
    }
    return read;
}

QCoro::Task<> reloadIfAlive(QPointer<OrderLogic> orders) {
    if (orders)
        co_await orders->loadDatas();
}
} // namespace

OrderLogic::OrderLogic(QObject* parent)
    : Observable(parent)
    , m_answer(std::make_shared<OrderAnswer>())
    , m_productOrders(new ProductOrderLogic(this))
    , m_wholeOrders(new WholeOrderLogic(
          m_productOrders, [self = QPointer<OrderLogic>(this)] { return reloadIfAlive(self); }, this))
    , m_dispatch(new DispatchLogic(this)) {}

void OrderLogic::changeTab(int index) {
    m_tab = index;
    publish();
}

void OrderLogic::publish() {
    m_productOrders->answerShown();
    m_wholeOrders->showAnswer(m_answer);
    // A failed read shows nothing new: the numbers typed so far stay with their parcels.
    if (!m_answer->failed)
        m_dispatch->setLines(m_answer->lines);
    notify();
}

QCoro::Task<> OrderLogic::loadDatas() {
    return load(false);
}

QCoro::Task<> OrderLogic::loadDataReload() {
    return load(true);
}

QCoro::Task<> OrderLogic::_fetchOrders(bool reload) {
    QPointer<OrderLogic> self(this);
    const QString path = reload ? QStringLiteral("/service/order/reload") : QStringLiteral("/service/order");
    std::shared_ptr<OrderAnswer> read;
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
    if (!read) {
        read = std::make_shared<OrderAnswer>();
        read->failed = true;
    }
    read->generation = m_answer->generation + 1;
    // The list models read it at once; the desk takes it when this model notifies. Whoever lets go of the
    // previous answer last frees it on a worker.
    m_productOrders->setAnswer(read);
    releaseOnWorker(std::exchange(m_answer, std::move(read)));
}

QCoro::Task<> OrderLogic::load(bool reload) {
    QPointer<OrderLogic> self(this);
    auto orders = _fetchOrders(reload);
    auto stock = m_productOrders->loadStockData();
    co_await std::move(orders);
    co_await std::move(stock);
    if (self)
        publish();
}
