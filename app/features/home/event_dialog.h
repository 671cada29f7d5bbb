#pragma once

#include "features/home/calendar_event.h"

#include <QDate>
#include <QDateTime>
#include <QFrame>
#include <QMap>
#include <QStringList>

#include <functional>

class ColorDot;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Adds a new event or edits one: title, description, period and colour. "추가"/"저장" hands the event
// to `onSave` and closes; without a title or a period nothing happens.
class EventDialog : public QFrame {
    Q_OBJECT
public:
    EventDialog(EventPtr event, QDate selectedDay, std::function<void(Event)> onSave,
                QWidget* parent = nullptr);

    QLineEdit* titleInput() const { return m_title; }
    QPlainTextEdit* descriptionInput() const { return m_description; }
    QPushButton* rangeButton() const { return m_range; }
    // The holidays its period picker marks.
    void setHolidays(const QMap<QDate, QStringList>& holidays) { m_holidays = holidays; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    ColorDot* colorDot(EventColor color) const;
    QString headingText() const;
    EventColor color() const { return m_color; }
    QDateTime rangeStart() const { return m_start; }
    QDateTime rangeEnd() const { return m_end; }

    // Sets the period as the range picker does: both days at local midnight.
    void setRange(const QDate& start, const QDate& end);
    void openRangePicker();

    static QString rangeText(const QDateTime& start, const QDateTime& end);

private:
    QMap<QDate, QStringList> m_holidays;
    void chooseColor(EventColor color);
    void save();

    EventPtr m_event;
    std::function<void(Event)> m_onSave;
    QDateTime m_start;
    QDateTime m_end;
    EventColor m_color = EventColor::blue;
    QLabel* m_heading;
    QLineEdit* m_title;
    QPlainTextEdit* m_description;
    QPushButton* m_range;
    QList<ColorDot*> m_dots;
    QPushButton* m_cancel;
    QPushButton* m_save;
};
