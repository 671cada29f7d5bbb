#pragma once

#include "core/global/observable.h"

#include <QCoro/QCoroTask>

// Model of the inquiries and reviews page. Its lists need no backend request.
class IRLogic : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    QCoro::Task<> loadDatas();
    QCoro::Task<> loadDataReload() { return loadDatas(); }
    void changeTab(int index) { m_tab = index; notify(); }
    int tab() const { return m_tab; }

private:
    int m_tab = 0;
};
