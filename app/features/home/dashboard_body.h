#pragma once

#include "features/home/calendar_event.h"

#include <QDate>
#include <QScrollArea>

#include <array>
#include <functional>
#include <optional>

class CalendarView;
class ColorDot;
class EventListView;
class HomeLogic;
class IRLogic;
class OrderLogic;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class SFLogic;
class SummaryCard;
class TodoItem;

// The home page: six summary cards, the month calendar with the day's events and the search over all
// events, and the five memo cards. Its filters, selected day and month survive every model change.
class DashboardBody : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 1200;

    struct Category {
        const char* key;
        QString title;
    };
    static const std::array<Category, 5>& memoCategories();

    DashboardBody(HomeLogic* home, OrderLogic* order, SFLogic* sf, IRLogic* ir, QWidget* parent = nullptr);

    // State of the screen.
    QDate focusedDay() const;
    QDate selectedDay() const;
    QString searchQuery() const { return m_searchQuery; }
    bool colorFilterContains(EventColor color) const { return m_colorFilter[int(color)]; }
    std::optional<QDate> filterStartDate() const { return m_filterStart; }
    std::optional<QDate> filterEndDate() const { return m_filterEnd; }
    bool isWide() const;

    void setFocusedDay(const QDate& day);
    void selectDay(const QDate& day);
    void setSearchQuery(const QString& text);
    void toggleColorFilter(EventColor color);
    void setFilterDate(bool isStart, std::optional<QDate> day);
    void resetFilters();

    // Parts of the page, for the window and for tests.
    CalendarView* calendar() const { return m_calendar; }
    SummaryCard* summaryCard(int index) const { return m_cards.value(index); }
    TodoItem* todoItem(int index) const { return m_todos.value(index); }
    EventListView* dayList() const { return m_dayList; }
    EventListView* searchList() const { return m_searchList; }
    QLabel* monthLabel() const;
    QLabel* dayTitle() const { return m_dayTitle; }
    QLabel* dayCount() const { return m_dayCount; }
    QLabel* searchCount() const { return m_searchCount; }
    QLineEdit* searchInput() const { return m_searchInput; }
    ColorDot* colorDot(EventColor color) const { return m_colorDots.value(int(color)); }
    QPushButton* boundButton(bool isStart) const { return isStart ? m_startBound : m_endBound; }
    QToolButton* resetButton() const { return m_reset; }
    QPushButton* addButton() const { return m_add; }
    QToolButton* previousMonthButton() const { return m_previous; }
    QToolButton* nextMonthButton() const { return m_next; }
    QWidget* block(const char* name) const;

    void _showEventDialog(EventPtr event = {});
    void _showContextMenu(const EventPtr& event, const QPoint& globalPos);
    void _selectMonth();
    void _pickFilterDate(bool isStart);
    QList<EventPtr> _getFilteredEvents() const;
    void deleteEvent(const EventPtr& event);

    // The search list's rules over any events (every filter given).
    static QList<EventPtr> filterEvents(const QList<EventPtr>& all, const QString& query,
                                        const std::array<bool, 6>& colors, std::optional<QDate> from,
                                        std::optional<QDate> to);
    // "3/1 (일) 삼일절 일정".
    static QString dayTitleText(const QDate& day, const QStringList& holidayNames);

    // Recomputes the six figures (cards 1 to 4 from their models, 5 and 6 waiting work).
    void refreshSummary();
    // One figure, 0 when its computation fails (the failure goes to the log after `logPrefix`), so the
    // other cards are unaffected.
    static double guardedFigure(const QString& logPrefix, const std::function<double()>& figure);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildCalendarPanel();
    QWidget* buildDayPanel();
    QWidget* buildSearchPanel();
    void buildCards();
    void buildTodos();
    void relayout();
    void refresh();
    void refreshDayList();
    void refreshSearchList(bool force = true);
    void refreshBounds();
    void loadShownHolidays();
    void onCardTap(int index);

    HomeLogic* m_home;
    OrderLogic* m_order;
    SFLogic* m_sf;
    IRLogic* m_ir;

    QString m_searchQuery;
    std::array<bool, 6> m_colorFilter{};
    std::optional<QDate> m_filterStart;
    std::optional<QDate> m_filterEnd;
    // What the lists were last built from; a notification that changed none of it rebuilds nothing.
    quint64 m_searchRevision = ~quint64(0);
    quint64 m_dayRevision = ~quint64(0);
    QDate m_dayShown;

    QWidget* m_content;
    QList<SummaryCard*> m_cards;
    QWidget* m_calendarPanel = nullptr;
    QWidget* m_dayPanel = nullptr;
    QWidget* m_searchPanel = nullptr;
    CalendarView* m_calendar = nullptr;
    QPushButton* m_monthButton = nullptr;
    QLabel* m_monthLabel = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QPushButton* m_add = nullptr;
    QLabel* m_dayTitle = nullptr;
    QLabel* m_dayCount = nullptr;
    EventListView* m_dayList = nullptr;
    QLabel* m_searchCount = nullptr;
    QLineEdit* m_searchInput = nullptr;
    QList<ColorDot*> m_colorDots;
    QPushButton* m_startBound = nullptr;
    QPushButton* m_endBound = nullptr;
    QToolButton* m_reset = nullptr;
    EventListView* m_searchList = nullptr;
    QList<TodoItem*> m_todos;
    bool m_lastWide = false;
};
