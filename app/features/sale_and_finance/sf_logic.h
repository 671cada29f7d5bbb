#pragma once

#include "core/global/observable.h"

#include <QJsonValue>
#include <QCoro/QCoroTask>

class FinanceLogic;

// Model of the sales and settlement page: owns the settlement records and reads the daily sales beside them.
class SFLogic : public Observable {
    Q_OBJECT
public:
    explicit SFLogic(QObject* parent = nullptr);

    FinanceLogic* financeLogic() const { return m_finance; }
    const QJsonValue& sales() const { return m_sales; }

    QCoro::Task<> loadDatas();
    QCoro::Task<> loadDataReload();
    // 0 sales, 1 settlements.
    void changeTab(int index);
    int tabIndex() const { return m_tab; }
    int tab() const { return m_tab; }

private:
    QCoro::Task<> load(bool reload);

    FinanceLogic* m_finance;
    QJsonValue m_sales;
    int m_tab = 0;
};
