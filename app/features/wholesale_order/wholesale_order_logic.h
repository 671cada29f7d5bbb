#pragma once

#include "core/global/observable.h"
#include "core/model/stock_model.h"
#include "features/order/product_order_logic.h"

#include <QList>
#include <QPointer>


// Model of the wholesale order page; its list is generated from the orders page.
class WholesaleOrderLogic : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    const QList<StockItem>& items() const { return m_items; }
    ProductOrderLogic* productOrderLogic() const { return m_productOrderLogic; }
    // Replaces the list (hand-added lines included) with what the orders page computed.
    void generateOrder(QList<StockItem> items, ProductOrderLogic* productOrderLogic)
    {
        m_items = std::move(items);
        m_productOrderLogic = productOrderLogic;
        notify();
    }

    void changeTab(int index) { m_tab = index; notify(); }
    int tab() const { return m_tab; }

private:
    QList<StockItem> m_items;
    QPointer<ProductOrderLogic> m_productOrderLogic;
    int m_tab = 0;
};
