/*
 * Drives the home page: the current page, the sidebar, the user name and the loading of data. Both
 * init and reloadData start a first group of loads together, wait for the whole group, and then
 * run the pages marked afterOthers one by one. The model may be destroyed during any wait, so a
 * QPointer is tested before its members or page loads are used again.
 */
#include "home_logic.h"

#include "core/global/auth_service.h"
#include "core/global/stall_meter.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace {
// Names the load while it runs, for the stall meter.
QCoro::Task<> tracked(QCoro::Task<> load, QString name) {
    // Lives in the coroutine frame, so the activity ends when the load has finished and not when
    // this call first returns.
    StallMeter::Activity activity(name);
    co_await std::move(load);
}

// A copy, so the list may go with this model while one of them runs.
std::vector<std::pair<std::function<QCoro::Task<>()>, QString>>
laterLoads(const QList<PageLoad>& loads, std::function<QCoro::Task<>()> PageLoad::* which) {
    const QString kind = which == &PageLoad::load ? QStringLiteral(" load") : QStringLiteral(" reload");
    std::vector<std::pair<std::function<QCoro::Task<>()>, QString>> out;
    for (const PageLoad& page : loads)
        if (page.afterOthers && page.*which)
            out.emplace_back(page.*which, page.name + kind);
    return out;
}
} // namespace

HomeLogic::HomeLogic(QObject* parent)
    : Navigation(parent) {}

// Reads the name from the second dot-separated part of the token, which is base64url JSON. A token
// with fewer parts, unreadable JSON or a username that is not a string gives the default name; an
// empty token leaves the name unchanged.
void HomeLogic::userData() {
    const QString token = AuthService::instance().token();
    if (token.isEmpty())
        return;
    const QStringList parts = token.split(QLatin1Char('.'));
    QJsonParseError error{};
    const QJsonDocument payload =
        parts.size() >= 2
            ? QJsonDocument::fromJson(
                  QByteArray::fromBase64(parts.at(1).toLatin1(),
                                         QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
                  &error)
            : QJsonDocument();
    const QJsonValue name = payload.object().value(QStringLiteral("username"));
    m_userName = name.isString() ? name.toString() : QStringLiteral("사용자");
}

// Uses m_pageIndex when it is set, otherwise the enum value. A negative index means there is
// nothing to open, and the current page stays.
void HomeLogic::open(PageId page) {
    const int index = m_pageIndex ? m_pageIndex(page) : static_cast<int>(page);
    if (index >= 0)
        changePage(index);
}

void HomeLogic::changePage(int index) {
    m_currentPageIndex = index;
    notify();
}

void HomeLogic::toggleSidebar() {
    m_isSidebarOpen = !m_isSidebarOpen;
    notify();
}

QCoro::Task<bool> HomeLogic::init(QList<PageLoad> pageLoads) {
    if (m_initialised)
        co_return false;
    // Set before the first wait, so a second call returns false even while the first is still
    // loading.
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
    // A QCoro task starts running when it is created, so waiting in turn does not put the loads in
    // sequence; the wait lasts about as long as the slowest.
    for (QCoro::Task<>& task : together)
        co_await std::move(task);
    // The page models die with this one, so `self` guards them too.
    if (!self)
        co_return true;
    const auto later = laterLoads(m_pageLoads, &PageLoad::load);
    for (const auto& [load, name] : later) {
        if (!self)
            break;
        co_await tracked(load(), name);
    }
    co_return true;
}

QCoro::Task<> HomeLogic::reloadData() {
    // Cleared before the new requests start, so that nothing they store is thrown away.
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
    if (!self)
        co_return;
    const auto later = laterLoads(m_pageLoads, &PageLoad::reload);
    for (const auto& [reload, name] : later) {
        // Tested before each load, since the model may have gone during the previous one; the
        // callable itself would survive, being a copy.
        if (!self)
            break;
        co_await tracked(reload(), name);
    }
}
