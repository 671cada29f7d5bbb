#pragma once

#include "core/global/observable.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QCoro/QCoroTask>

class IRLogic;
class OrderLogic;
class ProductLogic;
class SFLogic;
class SettingLogic;

// Model of the home page and coordinator of every page's loads.
class HomeLogic : public Observable {
    Q_OBJECT
public:
    struct TodoRecord {
        QString memo;
        QString updatedAt;
    };

    static inline const QStringList pageTitles{
        QStringLiteral("홈"),          QStringLiteral("상품"),        QStringLiteral("주문/재고"),
        QStringLiteral("매출/정산"),   QStringLiteral("문의/리뷰"),   QStringLiteral("도매처 주문"),
        QStringLiteral("도매처 신상"), QStringLiteral("단가 계산기"), QStringLiteral("세팅")};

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

    // Fails (returns false at once, loading nothing) when called a second time.
    QCoro::Task<bool> init(SFLogic* sf, OrderLogic* order, IRLogic* ir, SettingLogic* setting, ProductLogic* product);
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
    QPointer<SFLogic> _sfLogic;
    QPointer<OrderLogic> _orderLogic;
    QPointer<IRLogic> _irLogic;
    QPointer<SettingLogic> _settingLogic;
    QPointer<ProductLogic> _productLogic;
};
