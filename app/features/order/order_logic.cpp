#include "order_logic.h"

#include "core/global/fetch_json.h"

#include <QPointer>

QCoro::Task<> OrderLogic::loadDatas()
{
    return load(QStringLiteral("/service/order"));
}

QCoro::Task<> OrderLogic::loadDataReload()
{
    return load(QStringLiteral("/service/order/reload"));
}

QCoro::Task<> OrderLogic::load(QString ordersPath)
{
    QPointer<OrderLogic> self(this);
    auto orders = fetchLargeJson(ordersPath, QString::fromUtf8("주문 불러오기 에러: "), RequestOptions{10000, 180000});
    auto stock = fetchLargeJson(QString::fromUtf8("/service/stock"), QString::fromUtf8("재고 불러오기 에러: "));
    const auto ordersBody = co_await orders;
    const auto stockBody = co_await stock;
    if (!self)
        co_return;
    if (ordersBody)
        m_data = *ordersBody;
    if (stockBody)
        m_stock = *stockBody;
    notify();
}
