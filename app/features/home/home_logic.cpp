#include "home_logic.h"

#include "core/global/auth_service.h"
#include "features/inquiry_and_review/ir_logic.h"
#include "features/order/order_logic.h"
#include "features/product/product_logic.h"
#include "features/sale_and_finance/sf_logic.h"
#include "features/setting/setting_logic.h"

#include <QDebug>
#include <QJsonDocument>

HomeLogic::HomeLogic(QObject* parent)
    : Observable(parent)
{
}

void HomeLogic::userData()
{
    const QString token = AuthService::instance().token();
    if (token.isEmpty())
        return;
    const QStringList parts = token.split(QLatin1Char('.'));
    QJsonParseError error{};
    const QJsonDocument payload =
        parts.size() >= 2 ? QJsonDocument::fromJson(QByteArray::fromBase64(parts.at(1).toLatin1(),
                                                                            QByteArray::Base64UrlEncoding |
                                                                                QByteArray::OmitTrailingEquals),
                                                    &error)
                          : QJsonDocument();
    const QJsonValue name = payload.object().value(QStringLiteral("username"));
    m_userName = name.isString() ? name.toString() : QStringLiteral("사용자");
}

void HomeLogic::changePage(int index)
{
    m_currentPageIndex = index;
    notify();
}

void HomeLogic::toggleSidebar()
{
    m_isSidebarOpen = !m_isSidebarOpen;
    notify();
}

QCoro::Task<bool> HomeLogic::init(SFLogic* sf, OrderLogic* order, IRLogic* ir, SettingLogic* setting,
                                  ProductLogic* product)
{
    if (m_initialised)
        co_return false;
    m_initialised = true;
    _sfLogic = sf;
    _orderLogic = order;
    _irLogic = ir;
    _settingLogic = setting;
    _productLogic = product;
    userData();

    QPointer<HomeLogic> self(this);
    // Started together; each load absorbs its own failures.
    auto todo = loadTodoDatas();
    auto calendar = loadCalendarDatas();
    auto status = setting->loadDatas();
    auto sales = sf->loadDatas();
    auto inquiries = ir->loadDatas();
    auto products = product->loadData();
    auto holidays = getHolidaysFromApi(false);
    co_await todo;
    co_await calendar;
    co_await status;
    co_await sales;
    co_await inquiries;
    co_await products;
    co_await holidays;
    if (!self || !_orderLogic)
        co_return true;
    co_await _orderLogic->loadDatas();
    co_return true;
}

QCoro::Task<> HomeLogic::reloadData()
{
    m_holidays.clear();
    m_loadedHolidayYears.clear();
    QPointer<HomeLogic> self(this);
    auto todo = loadTodoDatas(true);
    auto calendar = loadCalendarDatas();
    auto holidays = getHolidaysFromApi();
    std::optional<QCoro::Task<>> sales, inquiries, products;
    if (_sfLogic)
        sales.emplace(_sfLogic->loadDataReload());
    if (_irLogic)
        inquiries.emplace(_irLogic->loadDataReload());
    if (_productLogic)
        products.emplace(_productLogic->loadDataReload());
    co_await todo;
    co_await calendar;
    co_await holidays;
    if (sales)
        co_await *sales;
    if (inquiries)
        co_await *inquiries;
    if (products)
        co_await *products;
    if (self && _orderLogic)
        co_await _orderLogic->loadDataReload();
}
