#include "sf_logic.h"

#include "core/global/fetch_json.h"

#include <QPointer>

QCoro::Task<> SFLogic::loadDatas()
{
    return load(QStringLiteral("/service/finance"));
}

QCoro::Task<> SFLogic::loadDataReload()
{
    return load(QStringLiteral("/service/finance/reload"));
}

QCoro::Task<> SFLogic::load(QString financePath)
{
    QPointer<SFLogic> self(this);
    auto finance = fetchLargeJson(financePath, QString::fromUtf8("정산 불러오기 에러: "));
    auto sales = fetchLargeJson(QString::fromUtf8("/service/sale"), QString::fromUtf8("매출 불러오기 에러: "));
    const auto financeBody = co_await finance;
    const auto salesBody = co_await sales;
    if (!self)
        co_return;
    if (financeBody)
        m_finance = *financeBody;
    if (salesBody)
        m_sales = *salesBody;
    notify();
}
