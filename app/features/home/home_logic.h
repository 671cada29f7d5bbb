#pragma once

#include "core/global/observable.h"
#include "page_registry.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QCoro/QCoroTask>

// Model of the home page and coordinator of every page's loads.
class HomeLogic : public Observable {
    Q_OBJECT
public:
    struct TodoRecord {
        QString memo;
        QString updatedAt;
    };

    explicit HomeLogic(QObject* parent = nullptr);

    // Calendar days compare by year, month and day only; QDate is that key.
    static QDate dayKey(const QDateTime& moment) { return moment.date(); }

    QString userName() const { return m_userName; }
    bool isSidebarOpen() const { return m_isSidebarOpen; }
    int currentPageIndex() const { return m_currentPageIndex; }
    const QMap<QDate, QStringList>& holidays() const { return m_holidays; }
    const QSet<int>& loadedHolidayYears() const { return m_loadedHolidayYears; }
    const QHash<QString, TodoRecord>& todos() const { return m_todos; }
    // The calendar's events as the backend sent them; filed by day once the calendar screen lands.
    const QJsonArray& calendarItems() const { return m_calendarItems; }

    // The first load of every page (its loads come from the page registry): the home page's own loads and
    // the pages' loads together, then those marked to come after the others. Fails (returns false at once,
    // loading nothing) when called a second time.
    QCoro::Task<bool> init(QList<PageLoad> pageLoads);
    QCoro::Task<> reloadData();
    void userData();
    void changePage(int index);
    void toggleSidebar();

    QCoro::Task<> loadTodoDatas(bool reload = false);
    QCoro::Task<> loadCalendarDatas();
    QCoro::Task<> getHolidaysFromApi(bool notify = true, int year = QDate::currentDate().year());

private:
    QString m_userName = QStringLiteral("사용자");
    bool m_isSidebarOpen = true;
    int m_currentPageIndex = 0;
    QMap<QDate, QStringList> m_holidays;
    QSet<int> m_loadedHolidayYears;
    QHash<QString, TodoRecord> m_todos;
    QJsonArray m_calendarItems;

    bool m_initialised = false;
    QList<PageLoad> m_pageLoads;
};
