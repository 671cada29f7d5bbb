#pragma once

#include "core/global/observable.h"

#include <QJsonValue>
#include <QCoro/QCoroTask>

// Model of the orders page: the orders answer and the stock answer, read side by side.
class OrderLogic : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    const QJsonValue& data() const { return m_data; }
    const QJsonValue& stock() const { return m_stock; }

    QCoro::Task<> loadDatas();
    QCoro::Task<> loadDataReload();
    void changeTab(int index) { m_tab = index; notify(); }
    int tab() const { return m_tab; }

private:
    QCoro::Task<> load(QString ordersPath);

    QJsonValue m_data;
    QJsonValue m_stock;
    int m_tab = 0;
};
