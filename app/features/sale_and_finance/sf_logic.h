#pragma once

#include "core/global/observable.h"

#include <QJsonValue>
#include <QCoro/QCoroTask>

// Model of the sales and settlement page: settlements and daily sales, read side by side.
class SFLogic : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    const QJsonValue& finance() const { return m_finance; }
    const QJsonValue& sales() const { return m_sales; }

    QCoro::Task<> loadDatas();
    QCoro::Task<> loadDataReload();
    void changeTab(int index) { m_tab = index; notify(); }
    int tab() const { return m_tab; }

private:
    QCoro::Task<> load(QString financePath);

    QJsonValue m_finance;
    QJsonValue m_sales;
    int m_tab = 0;
};
