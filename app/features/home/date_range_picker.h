#pragma once

#include <QDate>
#include <QFrame>
#include <QMap>
#include <QStringList>

#include <functional>

class QCalendarWidget;
class QLabel;
class QPushButton;

// Picks a period on one month calendar: the first click sets the start, the second the end.
// The range it was opened with is kept as it is (also outside the pickable days) until a click.
class DateRangePicker : public QFrame {
    Q_OBJECT
public:
    static inline const QDate kFirstDay{2020, 1, 1};
    static inline const QDate kLastDay{2030, 1, 1};

    DateRangePicker(QDate start, QDate end, std::function<void(QDate, QDate)> onPicked,
                    QWidget* parent = nullptr);

    QDate start() const { return m_start; }
    QDate end() const { return m_end; }
    QString rangeText() const;
    QCalendarWidget* calendar() const { return m_calendar; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

    void clickDay(const QDate& day);
    // Marks these days as holidays.
    void setHolidays(const QMap<QDate, QStringList>& holidays);

private:
    void refresh();

    QDate m_start;
    QDate m_end;
    bool m_choosingEnd = false;
    std::function<void(QDate, QDate)> m_onPicked;
    QLabel* m_header;
    QCalendarWidget* m_calendar;
    QPushButton* m_cancel;
    QPushButton* m_confirm;
    QList<QDate> m_marked;
    QMap<QDate, QStringList> m_holidays;
};
