/*
 * Joins the sales and settlement models under one page model, which owns both as children, loads
 * them together and announces tab changes.
 */
#include "sf_logic.h"

#include "finance_logic.h"
#include "sale_logic.h"

SFLogic::SFLogic(QObject* parent)
    : Observable(parent)
    , m_finance(new FinanceLogic(this))
    , m_sale(new SaleLogic(this)) {}

void SFLogic::changeTab(int index) {
    m_tab = index;
    notify();
}

QCoro::Task<> SFLogic::loadDatas() {
    // Started together; each model notifies its own listeners.
    auto finance = m_finance->getData();
    auto sales = m_sale->getData();
    // QCoro tasks start when called, so both loads are already under way; awaiting them in turn
    // adds no delay.
    co_await std::move(finance);
    co_await std::move(sales);
}

QCoro::Task<> SFLogic::loadDataReload() {
    auto finance = m_finance->getDataReload();
    auto sales = m_sale->getDataReload();
    co_await std::move(finance);
    co_await std::move(sales);
}

void SFLogic::dispose() {
    m_finance->disconnect();
    m_sale->disconnect();
    disconnect();
}
