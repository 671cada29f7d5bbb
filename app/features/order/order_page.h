#pragma once

#include <QPointer>
#include <QWidget>

class DispatchView;
class Navigation;
class OrderLogic;
class ProductLogic;
class ProductOrderView;
class QPushButton;
class QStackedWidget;
class SettingLogic;
class WholeOrderView;
class WholesaleOrderLogic;

// "주문/재고": the per-option order view and the packing desk under two tabs, with the ways out to the
// Ably import and the wholesale order list.
class OrderPage : public QWidget {
    Q_OBJECT
public:
    OrderPage(OrderLogic* logic, ProductLogic* products, Navigation* home, SettingLogic* settings,
              WholesaleOrderLogic* wholesale, QWidget* parent = nullptr);

    ProductOrderView* productOrderView() const { return m_productView; }
    WholeOrderView* wholeOrderView() const { return m_wholeView; }
    QPushButton* tabButton(int index) const { return index == 0 ? m_tab0 : index == 1 ? m_tab1 : m_tab2; }
    DispatchView* dispatchView() const { return m_dispatchView; }
    QPushButton* ablyButton() const { return m_ably; }
    QPushButton* wholesaleButton() const { return m_wholesale; }
    // "도매처 주문": hands the items still to buy to the wholesale list and opens its page.
    void openWholesaleOrder();

private:
    void refresh();

    QPointer<OrderLogic> m_logic;
    QPointer<ProductLogic> m_products;
    QPointer<Navigation> m_home;
    QPointer<WholesaleOrderLogic> m_wholesaleLogic;
    QPushButton* m_tab0;
    QPushButton* m_tab1;
    QPushButton* m_tab2;
    QPushButton* m_ably;
    QPushButton* m_wholesale;
    QStackedWidget* m_stack;
    ProductOrderView* m_productView;
    WholeOrderView* m_wholeView;
    DispatchView* m_dispatchView;
};
