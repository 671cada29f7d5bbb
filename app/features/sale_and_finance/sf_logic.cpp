#include "sf_logic.h"

#include "core/global/fetch_json.h"
#include "finance_logic.h"

#include <QPointer>

SFLogic::SFLogic(QObject* parent)
    : Observable(parent)
    , m_finance(new FinanceLogic(this))
{
}

void SFLogic::changeTab(int index)
{
    m_tab = index;
    notify();
}

QCoro::Task<> SFLogic::loadDatas()
{
    return load(false);
}

QCoro::Task<> SFLogic::loadDataReload()
{
    return load(true);
}

QCoro::Task<> SFLogic::load(bool reload)
{
    QPointer<SFLogic> self(this);
    // Both reads run side by side; the settlement model notifies its own listeners.
    auto finance = reload ? m_finance->getDataReload() : m_finance->getData();
    auto sales = fetchLargeJson(QString::fromUtf8("/service/sale"), QString::fromUtf8("매출 불러오기 에러: "));
    co_await finance;
    const auto salesBody = co_await sales;
    if (!self)
        co_return;
    if (salesBody)
        m_sales = *salesBody;
    notify();
}
