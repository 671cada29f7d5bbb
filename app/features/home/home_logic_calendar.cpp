// Calendar events, their lanes and the public holidays of HomeLogic.
#include "home_logic.h"

#include "core/global/auth_service.h"
#include "core/global/user_write.h"
#include "core/model/json_error.h"
#include "home_write.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

// The list is compiled into the domain library; a static library's resources are registered by hand.
static void initDomainResources() {
    Q_INIT_RESOURCE(domain);
}

namespace {
const QString kCalendarPath = QStringLiteral("/service/calendar");
const QString kUpsertPath = QStringLiteral("/service/calendar/upsert");
const QString kDeletePath = QStringLiteral("/service/calendar/delete");
const QString kLoadError = QStringLiteral("Calendar 불러오기 에러: ");
const QString kSaveError = QStringLiteral("Calendar 저장 에러: ");
const QString kDeleteError = QStringLiteral("Calendar 삭제 에러: ");
const QString kSaveFailed = QStringLiteral("일정 저장에 실패했습니다.");
const QString kDeleteFailed = QStringLiteral("일정 삭제에 실패했습니다.");
constexpr qint64 kDaySecs = 24 * 60 * 60;
constexpr qint64 kDayMsecs = kDaySecs * 1000;

// The official holiday list, by year; names as the calendar shows them.
using YearHolidays = QList<QPair<QDate, QStringList>>;

QString shownName(const QString& official) {
    static const QHash<QString, QString> renamed{
        {QStringLiteral("1월 1일"), QStringLiteral("신정")},
        {QStringLiteral("설날 전날"), QStringLiteral("설날 연휴")},
        {QStringLiteral("설날 다음 날"), QStringLiteral("설날 연휴")},
        {QStringLiteral("3ㆍ1절"), QStringLiteral("삼일절")},
        {QStringLiteral("추석 전날"), QStringLiteral("추석 연휴")},
        {QStringLiteral("추석 다음 날"), QStringLiteral("추석 연휴")},
        {QStringLiteral("기독탄신일"), QStringLiteral("크리스마스")},
    };
    // A substitute or temporary day names its holiday in brackets: "대체공휴일(3ㆍ1절)" matches "삼일절".
    static const QRegularExpression bracketed(QStringLiteral("^(.+)\\((.+)\\)$"));
    if (const QRegularExpressionMatch m = bracketed.match(official); m.hasMatch())
        return m.captured(1) + u'(' + shownName(m.captured(2)) + u')';
    return renamed.value(official, official);
}

QHash<int, YearHolidays> readHolidayFile() {
    initDomainResources();
    QHash<int, YearHolidays> byYear;
    QFile file(QStringLiteral(":/assets/kr_public_holidays.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << QStringLiteral("Holiday list missing: ") + file.fileName();
        return byYear;
    }
    const QJsonObject days = QJsonDocument::fromJson(file.readAll()).object();
    // QJsonObject iterates in key order, which for ISO dates is date order.
    for (auto it = days.begin(); it != days.end(); ++it) {
        const QDate day = QDate::fromString(it.key(), Qt::ISODate);
        if (!day.isValid())
            continue;
        QStringList names;
        for (const QJsonValue& name : it.value().toArray())
            if (name.isString())
                names.append(shownName(name.toString()));
        if (!names.isEmpty())
            byYear[day.year()].append({day, names});
    }
    return byYear;
}

const QHash<int, YearHolidays>& holidayFile() {
    static const QHash<int, YearHolidays> file = readHolidayFile();
    return file;
}

struct LaneItem {
    EventPtr event;
    qint64 startMs;
    qint64 span;
    QDate first;
    QDate last;
};

// Per lane, as Julian days: the last day any of its events covers, and the first day of its latest
// event that does not end before it starts. Finds the lowest lane where a new event fits.
class LaneTree {
public:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    static constexpr qint64 kNever = std::numeric_limits<qint64>::max();

    explicit LaneTree(std::size_t lanes) {
        while (m_leaves < std::max<std::size_t>(lanes, 1))
            m_leaves *= 2;
        m_lowestLast.assign(2 * m_leaves, kNever);
        m_highestFirst.assign(2 * m_leaves, std::numeric_limits<qint64>::min());
    }

    // The lowest lane whose events all ended before `first`, or whose running event began after
    // `beganAfter`; kNone when there is none.
    std::size_t firstFree(qint64 first, qint64 beganAfter) const {
        auto fits = [&](std::size_t node) {
            return m_lowestLast[node] < first || (beganAfter != kNever && m_highestFirst[node] > beganAfter);
        };
        if (!fits(1))
            return kNone;
        std::size_t node = 1;
        while (node < m_leaves)
            node = fits(2 * node) ? 2 * node : 2 * node + 1;
        return node - m_leaves;
    }

    // `lane` takes an event ending on `last`, starting on `first` unless it ends before it starts.
    void place(std::size_t lane, qint64 last, std::optional<qint64> first) {
        std::size_t node = lane + m_leaves;
        m_lowestLast[node] = m_lowestLast[node] == kNever ? last : std::max(m_lowestLast[node], last);
        if (first)
            m_highestFirst[node] = *first;
        for (node /= 2; node >= 1; node /= 2) {
            m_lowestLast[node] = std::min(m_lowestLast[2 * node], m_lowestLast[2 * node + 1]);
            m_highestFirst[node] = std::max(m_highestFirst[2 * node], m_highestFirst[2 * node + 1]);
        }
    }

private:
    std::size_t m_leaves = 1;
    std::vector<qint64> m_lowestLast;   // leaves: the lane's last covered day; kNever while unused
    std::vector<qint64> m_highestFirst; // leaves: its latest normal event's first day
};
} // namespace

// Steps of 24 hours from the start while before the end plus 24 hours. Worked in milliseconds: every
// local-time conversion costs a time-zone lookup, so only the days after the first need one.
void HomeLogic::fileEvent(const EventPtr& event) {
    const qint64 startMs = event->start.toMSecsSinceEpoch();
    const qint64 limitMs = event->end.toMSecsSinceEpoch() + kDayMsecs;
    if (startMs >= limitMs)
        return;
    m_events[event->start.date()].append(event);
    for (qint64 day = startMs + kDayMsecs; day < limitMs; day += kDayMsecs)
        m_events[QDateTime::fromMSecsSinceEpoch(day).date()].append(event);
    m_allEvents.append(event);
    m_instants.append({startMs, limitMs - kDayMsecs});
}

QCoro::Task<> HomeLogic::loadCalendarDatas() {
    QPointer<HomeLogic> self(this);
    try {
        const ApiResponse response = co_await AuthService::instance().client().get(kCalendarPath);
        if (!self || !home_write::succeeded(response))
            co_return;
        const QJsonValue data = response.body.toObject().value(QStringLiteral("data"));
        if (!data.isUndefined() && !data.isNull() && !data.isArray())
            throw JsonError("'data' is not a list");
        fileEvents(data.toArray());
    } catch (const std::exception& error) {
        qDebug().noquote() << kLoadError + QString::fromUtf8(error.what());
    }
}

void HomeLogic::fileEvents(const QJsonArray& items) {
    m_events.clear();
    m_allEvents.clear();
    m_instants.clear();
    ++m_eventsRevision;
    for (const QJsonValue& item : items) {
        if (!item.isObject())
            throw JsonError("an event is not an object");
        fileEvent(std::make_shared<const Event>(Event::fromJson(item.toObject())));
    }
    _calculateEventLanes();
    notify();
}

void HomeLogic::_calculateEventLanes() {
    m_eventLanes.clear();
    ++m_eventsRevision;
    std::vector<LaneItem> items;
    items.reserve(m_allEvents.size());
    for (qsizetype i = 0; i < m_allEvents.size(); ++i) {
        const EventPtr& e = m_allEvents.at(i);
        const auto [startMs, endMs] = m_instants.at(i);
        items.push_back({e, startMs, (endMs - startMs) / kDayMsecs, e->start.date(), e->end.date()});
    }
    std::stable_sort(items.begin(), items.end(), [](const LaneItem& a, const LaneItem& b) {
        if (a.startMs != b.startMs)
            return a.startMs < b.startMs;
        if (a.span != b.span)
            return a.span > b.span;
        return a.event->key < b.event->key;
    });

    // Events come in start order, so every event already in a lane began on or before E's first day: a
    // lane is free for E when all its events ended before that day. An event that ends the day before it
    // starts can also share a lane whose running event began after that end; only the lane's latest
    // event that ends on or after its start day can be running (the others ended before it began).
    // The lowest such lane is found in a tree over the lanes, so thousands of events on the same days
    // cost n log n, not n².
    LaneTree tree(items.size());
    std::size_t laneCount = 0;
    for (const LaneItem& item : items) {
        const qint64 first = item.first.toJulianDay();
        const qint64 last = item.last.toJulianDay();
        const bool endsBeforeStart = last < first;
        std::size_t lane = tree.firstFree(first, endsBeforeStart ? last : LaneTree::kNever);
        if (lane == LaneTree::kNone)
            lane = laneCount++;
        tree.place(lane, last, endsBeforeStart ? std::nullopt : std::optional<qint64>(first));
        m_eventLanes.insert(item.event->key, static_cast<int>(lane));
    }
}

// `busyFlag` is a member, cleared after a suspension only while this model lives (BusyScope).
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
QCoro::Task<> HomeLogic::writeCalendar(QObject* screen, bool& busyFlag, QString path, QJsonObject body,
                                       QString logPrefix, QString failureText) {
    if (busyFlag)
        co_return;
    BusyScope busy(busyFlag, this);
    const std::unique_ptr<UserFeedback> feedback = UserFeedback::of(screen);
    feedback->busy(true);
    QPointer<HomeLogic> self(this);
    bool gone = false;
    try {
        const ApiResponse response = co_await AuthService::instance().client().post(path, body);
        if (home_write::succeeded(response)) {
            if (self)
                co_await loadCalendarDatas();
        } else {
            qDebug().noquote() << logPrefix +
                                      QStringLiteral("status %1, %2")
                                          .arg(response.status)
                                          .arg(messageOr(response.body, QStringLiteral("result false")));
            home_write::tellFailure(*feedback, messageOr(response.body, failureText));
        }
    } catch (const std::exception& error) {
        qDebug().noquote() << logPrefix + QString::fromUtf8(error.what());
        home_write::tellFailure(*feedback, home_write::messageOf(error, failureText));
        const auto* api = dynamic_cast<const ApiError*>(&error);
        gone = api && api->hasResponse() && api->status() == 404;
    }
    // The event was deleted elsewhere: the red bar says so, and the calendar drops it now rather than
    // at the next refresh-all.
    if (gone && self)
        co_await loadCalendarDatas();
    feedback->busy(false);
}

QCoro::Task<> HomeLogic::saveCalendarEvent(QObject* screen, const Event& event) {
    return writeCalendar(screen, m_savingEvent, kUpsertPath, event.toJson(), kSaveError, kSaveFailed);
}

QCoro::Task<> HomeLogic::deleteCalendarEvent(QObject* screen, qint64 id) {
    return writeCalendar(screen, m_deletingEvent, kDeletePath, QJsonObject{{QStringLiteral("id"), id}},
                         kDeleteError, kDeleteFailed);
}

QCoro::Task<> HomeLogic::getHolidaysFromApi(bool notifyListeners, int year) {
    if (m_loadedHolidayYears.contains(year))
        co_return;
    for (const auto& [day, names] : holidayFile().value(year))
        m_holidays.insert(day, names);
    m_loadedHolidayYears.insert(year);
    if (notifyListeners)
        notify();
}
