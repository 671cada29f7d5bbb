#pragma once

#include "core/global/navigation.h"
#include "core/global/page_load.h"
#include "features/home/calendar_event.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>

class QObject;

// Model of the home page and coordinator of every page's loads.
class HomeLogic : public Navigation {
    Q_OBJECT
public:
    struct TodoRecord {
        QString memo;
        QString updatedAt; // null when the backend sent none
    };
    using EventMap = QMap<QDate, QList<EventPtr>>;

    explicit HomeLogic(QObject* parent = nullptr);

    // Calendar days compare by year, month and day only; QDate is that key.
    static QDate dayKey(const QDateTime& moment) { return moment.date(); }

    QString userName() const { return m_userName; }
    bool isSidebarOpen() const { return m_isSidebarOpen; }
    int currentPageIndex() const { return m_currentPageIndex; }
    const QMap<QDate, QStringList>& holidays() const { return m_holidays; }
    const QSet<int>& loadedHolidayYears() const { return m_loadedHolidayYears; }
    const QHash<QString, TodoRecord>& todos() const { return m_todos; }
    // Each event is filed under every day it covers; the same object on each day.
    const EventMap& events() const { return m_events; }
    const QHash<QString, int>& eventLanes() const { return m_eventLanes; }
    // Every distinct filed event once, in the order they were read.
    const QList<EventPtr>& allEvents() const { return m_allEvents; }
    // Bumped on every change of the events, so screens can cache what they derive from them.
    quint64 eventsRevision() const { return m_eventsRevision; }

    // The first load of every page (its loads come from the page registry): the home page's own loads and
    // the pages' loads together, then those marked to come after the others. Fails (returns false at once,
    // loading nothing) when called a second time.
    QCoro::Task<bool> init(QList<PageLoad> pageLoads);
    QCoro::Task<> reloadData();
    void userData();
    void changePage(int index);
    // The page `page`, wherever the window placed it (setPageIndex); by its order without one.
    void open(PageId page) override;
    void setPageIndex(std::function<int(PageId)> indexOf) { m_pageIndex = std::move(indexOf); }
    void toggleSidebar();

    QCoro::Task<> loadTodoDatas(bool reload = false);
    // One save per card at a time: a second one while it runs does nothing (the card's button waits).
    QCoro::Task<> saveTodo(QObject* screen, QString category, QString memo);
    bool isSavingTodo(const QString& category) const { return m_savingTodos.contains(category); }

    QCoro::Task<> loadCalendarDatas();
    // One save and one deletion at a time: a second start while one runs (with its re-read) does nothing.
    QCoro::Task<> saveCalendarEvent(QObject* screen, const Event& event);
    QCoro::Task<> deleteCalendarEvent(QObject* screen, qint64 id);
    void _calculateEventLanes();
    // Replaces the events by decoded wire items, filing each under its days, then lanes them and
    // notifies. Throws on the first unreadable item, keeping the ones filed before it, unlaned.
    void fileEvents(const QJsonArray& items);
    QCoro::Task<> getHolidaysFromApi(bool notify = true, int year = QDate::currentDate().year());

private:
    void fileEvent(const EventPtr& event);
    QCoro::Task<> writeCalendar(QObject* screen, bool& busy, QString path, QJsonObject body,
                                QString logPrefix, QString failureText);

    QString m_userName = QStringLiteral("사용자");
    bool m_isSidebarOpen = true;
    int m_currentPageIndex = 0;
    QMap<QDate, QStringList> m_holidays;
    QSet<int> m_loadedHolidayYears;
    QHash<QString, TodoRecord> m_todos;
    EventMap m_events;
    QList<EventPtr> m_allEvents;
    // start and end of each of m_allEvents in ms since the epoch, worked out once when filed.
    QList<QPair<qint64, qint64>> m_instants;
    QHash<QString, int> m_eventLanes;
    quint64 m_eventsRevision = 0;

    QSet<QString> m_savingTodos;
    bool m_savingEvent = false;
    bool m_deletingEvent = false;
    bool m_initialised = false;
    QList<PageLoad> m_pageLoads;
    std::function<int(PageId)> m_pageIndex;
};
