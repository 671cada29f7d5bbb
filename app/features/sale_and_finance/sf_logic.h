#pragma once

#include "core/global/observable.h"

#include <QCoro/QCoroTask>

class FinanceLogic;
class SaleLogic;

// Model of the sales and settlement page: owns the daily sales and the settlement records and the tab shown.
class SFLogic : public Observable {
    Q_OBJECT
public:
    explicit SFLogic(QObject* parent = nullptr);

    FinanceLogic* financeLogic() const { return m_finance; }
    SaleLogic* saleLogic() const { return m_sale; }

    // Both models' loads side by side.
    QCoro::Task<> loadDatas();
    QCoro::Task<> loadDataReload();
    // 0 sales, 1 settlements.
    void changeTab(int index);
    int tabIndex() const { return m_tab; }
    int tab() const { return m_tab; }
    // Drops every listener of the settlements, the sales and this model (the window is closing).
    void dispose();

private:
    FinanceLogic* m_finance;
    SaleLogic* m_sale;
    int m_tab = 0;
};
