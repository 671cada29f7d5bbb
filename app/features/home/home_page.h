/*
 * Ties the feature logic objects to the visible shell of sidebar, header and page stack. Outside
 * code reaches both through plain accessors, while starting up and reloading are coroutine tasks.
 * Page widgets come from factories held in a list, and ensurePage takes the index of the page that
 * is wanted.
 */
#pragma once

#include <functional>

#include <QCoro/QCoroTask>
#include <QWidget>

class CalculateLogic;
class HomeLogic;
class IRLogic;
class OrderLogic;
class ProductLogic;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SFLogic;
class SettingLogic;
class WholesaleOrderLogic;
// A declaration is enough here even though models() returns the struct by value; code that calls
// models() needs the full definition.
struct PageModels;

// The main window after sign-in: page models, sidebar, header and the nine pages.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);

    HomeLogic* homeLogic() const { return m_home; }
    SFLogic* sfLogic() const { return m_sf; }
    ProductLogic* productLogic() const { return m_product; }
    OrderLogic* orderLogic() const { return m_order; }
    IRLogic* irLogic() const { return m_ir; }
    WholesaleOrderLogic* wholesaleOrderLogic() const { return m_wholesale; }
    CalculateLogic* calculateLogic() const { return m_calculate; }
    SettingLogic* settingLogic() const { return m_setting; }
    PageModels models() const;

    bool isInitialized() const { return _isInitialized; }
    QStackedWidget* pages() const { return m_stack; }
    QWidget* sidebar() const { return m_sidebarColumn; }
    QToolButton* menuButton() const { return m_menu; }
    QToolButton* refreshButton() const { return m_refresh; }
    QPushButton* logoutButton() const { return m_logout; }
    QLabel* titleLabel() const { return m_title; }
    QPushButton* sidebarEntry(int index) const;

    // Both are coroutines, so a plain call can return before the work is done. Code that depends
    // on the outcome has to co_await the task.
    QCoro::Task<> _initApp();
    QCoro::Task<> _reloadData();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildShell();
    void rebuild();

    // These pointers have no default value, unlike the widgets below, so the constructor has to
    // set each of them before an accessor is used.
    HomeLogic* m_home;
    SFLogic* m_sf;
    ProductLogic* m_product;
    OrderLogic* m_order;
    IRLogic* m_ir;
    WholesaleOrderLogic* m_wholesale;
    CalculateLogic* m_calculate;
    SettingLogic* m_setting;

    bool _isInitialized = false;
    bool m_initStarted = false;
    // The widget pointers start as null, so accessors such as pages() and menuButton() return null
    // until the widgets have been created.
    QWidget* m_spinner = nullptr;
    QWidget* m_shell = nullptr;
    QWidget* m_sidebarColumn = nullptr;
    QLabel* m_userName = nullptr;
    QList<QPushButton*> m_entries;
    QPropertyAnimation* m_sidebarAnimation = nullptr;
    QToolButton* m_menu = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_refresh = nullptr;
    QPushButton* m_logout = nullptr;
    QStackedWidget* m_stack = nullptr;
    // Pages are built the first time they are shown (the home page at once): building every page at
    // sign-in cost a frame of 100 ms. Their models load at sign-in all the same.
    QList<std::function<QWidget*()>> m_pageFactories;
    void ensurePage(int index);
    bool m_lastSidebarOpen = true;
};
