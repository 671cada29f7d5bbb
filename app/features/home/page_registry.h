#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QCoro/QCoroTask>

#include <functional>

class CalculateLogic;
class HomeLogic;
class IRLogic;
class OrderLogic;
class ProductLogic;
class QWidget;
class SFLogic;
class SettingLogic;
class WholesaleOrderLogic;

// The page models of one main window.
struct PageModels {
    HomeLogic* home = nullptr;
    SFLogic* sf = nullptr;
    ProductLogic* product = nullptr;
    OrderLogic* order = nullptr;
    IRLogic* ir = nullptr;
    WholesaleOrderLogic* wholesale = nullptr;
    CalculateLogic* calculate = nullptr;
    SettingLogic* setting = nullptr;
};

// What the coordinator runs for one page: the first load and the refresh-all variant (none: refresh-all
// leaves the page alone). Loads marked `afterOthers` start once every other load has finished.
struct PageLoad {
    QString name; // the page's title, for diagnostics
    std::function<QCoro::Task<>()> load;
    std::function<QCoro::Task<>()> reload;
    bool afterOthers = false;
};

// The sidebar's pages, in order; a page's index is its position.
enum class PageId { home, product, order, saleFinance, inquiryReview, wholesaleOrder, wholesaleNew, calculate, setting };

struct PageEntry {
    PageId id;
    QString title;
    QIcon (*icon)(const QColor&);
    bool dividerBefore; // a line above the entry in the sidebar
    // Builds the page; `reloadAll` runs refresh-all of the main window.
    std::function<QWidget*(const PageModels&, std::function<void()> reloadAll)> create;
    // Empty when the page has nothing to load.
    std::function<PageLoad(const PageModels&)> loads;
};

// Adding a page touches this list only.
const QList<PageEntry>& pageRegistry();
int pageIndex(PageId id);
QString pageTitle(int index);
// The loads of every page that has one, in page order.
QList<PageLoad> pageLoads(const PageModels& models);
