#pragma once

#include "core/global/observable.h"

// Model of the wholesale order page; its list is generated from the orders page.
class WholesaleOrderLogic : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    void changeTab(int index) { m_tab = index; notify(); }
    int tab() const { return m_tab; }

private:
    int m_tab = 0;
};
