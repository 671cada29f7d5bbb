#pragma once

#include "core/global/observable.h"

#include <QJsonValue>
#include <QCoro/QCoroTask>

// Model of the products page. Holds the catalogue answer as read; the product screens build on it.
class ProductLogic : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    const QJsonValue& data() const { return m_data; }

    QCoro::Task<> loadData();
    QCoro::Task<> loadDataReload();
    void changeTab(int index) { m_tab = index; notify(); }
    int tab() const { return m_tab; }

private:
    QCoro::Task<> load(QString path);

    QJsonValue m_data;
    int m_tab = 0;
};
