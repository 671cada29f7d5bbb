#include "home_logic.h"

#include "core/global/auth_service.h"
#include "features/inquiry_and_review/ir_logic.h"
#include "features/order/order_logic.h"
#include "features/product/product_logic.h"
#include "features/sale_and_finance/sf_logic.h"
#include "features/setting/setting_logic.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kTodoPath = QStringLiteral("/service/todo");
const QString kTodoReloadPath = QStringLiteral("/service/todo/reload");
const QString kCalendarPath = QStringLiteral("/service/calendar");
const QString kResult = QStringLiteral("result");
const QString kData = QStringLiteral("data");
const QString kCategory = QStringLiteral("category");
const QString kMemo = QStringLiteral("memo");
const QString kUpdatedAt = QStringLiteral("updated_at");
const QString kTodoError = QStringLiteral("Todo 불러오기 에러: ");
const QString kCalendarError = QStringLiteral("Calendar 불러오기 에러: ");

struct HolidayRow {
    int month;
    int day;
    const char16_t* name;
};
// The built-in holiday table; other years have none.
constexpr HolidayRow kHolidays2026[] = {
    {1, 1, u"신정"},        {2, 16, u"설날 연휴"}, {2, 17, u"설날"},       {2, 18, u"설날 연휴"},
    {3, 1, u"삼일절"},      {5, 5, u"어린이날"},  {5, 22, u"부처님 오신 날"}, {6, 6, u"현충일"},
    {8, 15, u"광복절"},     {9, 24, u"추석 연휴"}, {9, 25, u"추석"},       {9, 26, u"추석 연휴"},
    {10, 3, u"개천절"},     {10, 9, u"한글날"},   {12, 25, u"크리스마스"},
};

// {"result": true, "data": [...]} → the list; nullopt for any other answer.
std::optional<QJsonArray> envelopeList(const QJsonValue& body)
{
    const QJsonObject object = body.toObject();
    if (object.value(kResult) != QJsonValue(true))
        return std::nullopt;
    return object.value(kData).toArray();
}
} // namespace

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

QCoro::Task<> HomeLogic::loadTodoDatas(bool reload)
{
    QPointer<HomeLogic> self(this);
    try {
        const ApiResponse response = co_await AuthService::instance().client().get(reload ? kTodoReloadPath : kTodoPath);
        if (!self)
            co_return;
        m_todos.clear();
        if (const auto list = envelopeList(response.body); list && response.status == 200) {
            for (const QJsonValue& item : *list) {
                const QJsonObject o = item.toObject();
                if (o.value(kCategory).isString())
                    m_todos.insert(o.value(kCategory).toString(),
                                   {o.value(kMemo).toString(), o.value(kUpdatedAt).toString()});
            }
        }
        notify();
    } catch (const std::exception& error) {
        qDebug().noquote() << kTodoError + QString::fromUtf8(error.what());
    }
}

QCoro::Task<> HomeLogic::loadCalendarDatas()
{
    QPointer<HomeLogic> self(this);
    try {
        const ApiResponse response = co_await AuthService::instance().client().get(kCalendarPath);
        if (!self)
            co_return;
        const auto list = envelopeList(response.body);
        if (response.status != 200 || !list)
            co_return;
        m_calendarItems = *list;
        notify();
    } catch (const std::exception& error) {
        qDebug().noquote() << kCalendarError + QString::fromUtf8(error.what());
    }
}

QCoro::Task<> HomeLogic::getHolidaysFromApi(bool notifyListeners, int year)
{
    if (m_loadedHolidayYears.contains(year))
        co_return;
    if (year == 2026)
        for (const HolidayRow& row : kHolidays2026)
            m_holidays.insert(QDate(year, row.month, row.day), {QString::fromUtf16(row.name)});
    m_loadedHolidayYears.insert(year);
    if (notifyListeners)
        notify();
}
