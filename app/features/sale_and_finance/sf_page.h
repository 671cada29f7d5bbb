#pragma once

#include <QPointer>
#include <QWidget>

class FinanceView;
class Navigation;
class OrderLogic;
class ProductLogic;
class QStackedWidget;
class QTabBar;
class SaleView;
class SFLogic;
class SettingLogic;

// The sales and settlement page: "매출 내역" and "정산 내역", opened on SFLogic's tab. Both views live as
// long as the page, so each keeps its period, filters and pages across tab switches.
class SFPage : public QWidget {
    Q_OBJECT
public:
    SFPage(SFLogic* logic, SettingLogic* setting, ProductLogic* products = nullptr,
           OrderLogic* orders = nullptr, Navigation* home = nullptr, QWidget* parent = nullptr);

    QTabBar* tabBar() const { return m_tabs; }
    QStackedWidget* stack() const { return m_stack; }
    SaleView* saleView() const { return m_sale; }
    FinanceView* financeView() const { return m_finance; }

private:
    void followTab();

    QPointer<SFLogic> m_logic;
    QTabBar* m_tabs;
    QStackedWidget* m_stack;
    SaleView* m_sale;
    FinanceView* m_finance;
};
