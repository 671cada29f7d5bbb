#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class CalculateLogic;
class HomeLogic;
class IRLogic;
class OrderLogic;
class ProductLogic;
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
enum class PageId {
    home,
    product,
    order,
    saleFinance,
    inquiryReview,
    wholesaleOrder,
    wholesaleNew,
    calculate,
    setting
};
