#pragma once

#include <QDate>
#include <QFrame>
#include <QMap>
#include <QStringList>

#include <functional>

class QCalendarWidget;

// One day from 2020 to 2030; picking it closes the dialog, "취소" closes without a result.
class DatePicker : public QFrame {
    Q_OBJECT
public:
    DatePicker(QDate initial, std::function<void(QDate)> onPicked, QWidget* parent = nullptr);

    QCalendarWidget* calendar() const { return m_calendar; }
    // Marks these days as holidays.
    void setHolidays(const QMap<QDate, QStringList>& holidays);
    void pick(const QDate& day);

private:
    std::function<void(QDate)> m_onPicked;
    QCalendarWidget* m_calendar;
};
