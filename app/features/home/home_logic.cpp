#include "home_logic.h"

#include "core/global/auth_service.h"
#include "core/global/stall_meter.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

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
// Names the load while it runs, for the stall meter.
QCoro::Task<> tracked(QCoro::Task<> load, QString name)
{
    StallMeter::Activity activity(name);
    co_await std::move(load);
}

// A copy, so the list may go with this model while one of them runs.
std::vector<std::pair<std::function<QCoro::Task<>()>, QString>> laterLoads(
    const QList<PageLoad>& loads, std::function<QCoro::Task<>()> PageLoad::*which)
{
    const QString kind = which == &PageLoad::load ? QStringLiteral(" load") : QStringLiteral(" reload");
    std::vector<std::pair<std::function<QCoro::Task<>()>, QString>> out;
    for (const PageLoad& page : loads)
        if (page.afterOthers && page.*which)
            out.emplace_back(page.*which, page.name + kind);
    return out;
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

QCoro::Task<bool> HomeLogic::init(QList<PageLoad> pageLoads)
{
    if (m_initialised)
        co_return false;
    m_initialised = true;
    m_pageLoads = std::move(pageLoads);
    userData();

    QPointer<HomeLogic> self(this);
    StallMeter::Activity activity(QStringLiteral("initial load"));
    // Started together; each load absorbs its own failures.
    std::vector<QCoro::Task<>> together;
    together.push_back(loadTodoDatas());
    together.push_back(loadCalendarDatas());
    for (const PageLoad& page : std::as_const(m_pageLoads))
        if (!page.afterOthers && page.load)
            together.push_back(tracked(page.load(), page.name + QStringLiteral(" load")));
    together.push_back(getHolidaysFromApi(false));
    for (QCoro::Task<>& task : together)
        co_await std::move(task);
    // The page models die with this one, so `self` guards them too.
    for (const auto& [load, name] : laterLoads(m_pageLoads, &PageLoad::load)) {
        if (!self)
            break;
        co_await tracked(load(), name);
    }
    co_return true;
}

QCoro::Task<> HomeLogic::reloadData()
{
    m_holidays.clear();
    m_loadedHolidayYears.clear();
    QPointer<HomeLogic> self(this);
    StallMeter::Activity activity(QStringLiteral("refresh-all"));
    std::vector<QCoro::Task<>> together;
    together.push_back(loadTodoDatas(true));
    together.push_back(loadCalendarDatas());
    together.push_back(getHolidaysFromApi());
    for (const PageLoad& page : std::as_const(m_pageLoads))
        if (!page.afterOthers && page.reload)
            together.push_back(tracked(page.reload(), page.name + QStringLiteral(" reload")));
    for (QCoro::Task<>& task : together)
        co_await std::move(task);
    for (const auto& [reload, name] : laterLoads(m_pageLoads, &PageLoad::reload)) {
        if (!self)
            break;
        co_await tracked(reload(), name);
    }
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
