#include "product_logic.h"

#include "core/global/fetch_json.h"

#include <QPointer>

QCoro::Task<> ProductLogic::loadData()
{
    return load(QStringLiteral("/service/product"));
}

QCoro::Task<> ProductLogic::loadDataReload()
{
    return load(QStringLiteral("/service/product/reload"));
}

QCoro::Task<> ProductLogic::load(QString path)
{
    QPointer<ProductLogic> self(this);
    // The catalogue of a large seller takes a while to assemble.
    const auto body = co_await fetchJson(path, QString::fromUtf8("상품 불러오기 에러: "), RequestOptions{10000, 180000});
    if (!self || !body)
        co_return;
    m_data = *body;
    notify();
}
