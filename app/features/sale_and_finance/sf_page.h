#pragma once

#include <QPointer>
#include <QWidget>

class FinanceView;
class QStackedWidget;
class QTabBar;
class SFLogic;
class SettingLogic;

// The sales and settlement page: "매출 내역" and "정산 내역", opened on SFLogic's tab.
class SFPage : public QWidget {
    Q_OBJECT
public:
    SFPage(SFLogic* logic, SettingLogic* setting, QWidget* parent = nullptr);

    QTabBar* tabBar() const { return m_tabs; }
    QStackedWidget* stack() const { return m_stack; }
    FinanceView* financeView() const { return m_finance; }

private:
    void followTab();

    QPointer<SFLogic> m_logic;
    QTabBar* m_tabs;
    QStackedWidget* m_stack;
    FinanceView* m_finance;
};
