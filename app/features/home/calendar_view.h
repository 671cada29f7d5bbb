#pragma once

#include "features/home/calendar_event.h"

#include <QColor>
#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QStringList>
#include <QWidget>

class HomeLogic;
class QCalendarWidget;

// Day colours shared by the month grid and the date pickers: Sundays and holidays red, Saturdays blue.
namespace day_colours {
QColor of(const QDate& day, bool holiday);
// Colours a picker's weekends and its holidays (red, bold, their names as the tooltip).
void mark(QCalendarWidget* calendar, const QMap<QDate, QStringList>& holidays);
} // namespace day_colours

// The painted month grid of the home page: Sunday first, six rows of 80, events as bars in lanes.
class CalendarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 80;
    static constexpr int kNumberBand = 28;
    static constexpr int kLaneStep = 17;
    static constexpr int kBarHeight = 16;
    static constexpr int kShownLanes = 3;
    static inline const QDate kFirstDay{2020, 1, 1};
    static inline const QDate kLastDay{2030, 12, 31};

    explicit CalendarView(HomeLogic* home, QWidget* parent = nullptr);

    QDate focusedDay() const { return m_focusedDay; }
    QDate selectedDay() const { return m_selectedDay; }
    // Moves the grid; reports visibleMonthChanged when the month differs.
    void setFocusedDay(const QDate& day);
    void setSelectedDay(const QDate& day);
    // Today is the local date unless a test fixes it.
    QDate today() const { return m_today.isValid() ? m_today : QDate::currentDate(); }
    void setToday(const QDate& day) {
        m_today = day;
        update();
    }

    QDate firstVisibleDay() const;
    QRect cellRect(const QDate& day) const;
    // The bar of `event` in the cell of `day` (empty when none is drawn there).
    QRect barRect(const QDate& day, const Event& event) const;
    QDate dayAt(const QPoint& pos) const;
    EventPtr eventAt(const QPoint& pos) const;

    // What a cell shows, for tests and for painting alike.
    struct BarInfo {
        EventPtr event;
        int lane;
        QRect rect;
        bool roundLeft;
        bool roundRight;
        bool showsTitle;
    };
    QList<BarInfo> bars(const QDate& day) const;
    int hiddenCount(const QDate& day) const;
    // Filed entries looked at so far: each day's list once per change of the events, not per paint.
    qint64 eventsExamined() const { return m_eventsExamined; }
    QColor numberColor(const QDate& day) const;

    QSize sizeHint() const override { return {560, 6 * kRowHeight}; }
    QSize minimumSizeHint() const override { return {280, 6 * kRowHeight}; }

signals:
    void dayClicked(const QDate& day);
    void visibleMonthChanged(const QDate& day);
    void eventContextMenuRequested(const EventPtr& event, const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // A day's events once each: those in the shown lanes, and how many more there are.
    struct Cell {
        QList<QPair<EventPtr, int>> shown; // event and lane
        int hidden = 0;
    };
    const Cell& cell(const QDate& day) const;
    void stepMonth(int months);
    QRect columnRect(const QDate& day) const;

    HomeLogic* m_home;
    QDate m_focusedDay;
    QDate m_selectedDay;
    QDate m_today;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_swiped = false;
    int m_wheelAccumulator = 0;
    mutable QHash<QDate, Cell> m_cells;
    mutable quint64 m_cellsRevision = 0;
    mutable qint64 m_eventsExamined = 0;
};
