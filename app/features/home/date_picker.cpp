/*
 * Wraps a month calendar in a small card that yields a single day through a callback. A click on a
 * day goes through pick, which reports it and then closes the dialog, while the cancel button
 * closes it without calling back. Holidays can arrive later and only repaint the calendar.
 */
#include "date_picker.h"

#include "calendar_view.h"
#include "core/ui/theme.h"
#include "home_modal.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

DatePicker::DatePicker(QDate initial, std::function<void(QDate)> onPicked, QWidget* parent)
    : QFrame(parent)
    , m_onPicked(std::move(onPicked))
    , m_calendar(new QCalendarWidget(this)) {
    setObjectName(QStringLiteral("datePicker"));
    setStyleSheet(QStringLiteral("#datePicker { background: white; border-radius: 12px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 8);
    m_calendar->setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
    m_calendar->setFirstDayOfWeek(Qt::Sunday);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setDateRange(QDate(2020, 1, 1), QDate(2030, 12, 31));
    m_calendar->setMinimumSize(320, 260);
    // The range is set before this, so the initial day is held to it; an invalid initial leaves
    // the calendar's default, today.
    if (initial.isValid())
        m_calendar->setSelectedDate(initial);
    day_colours::mark(m_calendar, {});
    // Only a click is connected, so preselecting the initial day cannot count as a pick.
    connect(m_calendar, &QCalendarWidget::clicked, this, &DatePicker::pick);
    layout->addWidget(m_calendar);
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    cancel->setObjectName(QStringLiteral("datePickerCancel"));
    cancel->setFlat(true);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-weight: bold; padding: 8px 16px; border: none; }")
            .arg(theme::textSecondary.name()));
    connect(cancel, &QPushButton::clicked, this, [this] { home_modal::close(this); });
    row->addWidget(cancel);
    layout->addLayout(row);
}

void DatePicker::setHolidays(const QMap<QDate, QStringList>& holidays) {
    day_colours::mark(m_calendar, holidays);
}

// An invalid day is ignored and leaves the dialog open.
void DatePicker::pick(const QDate& day) {
    if (!day.isValid())
        return;
    if (m_onPicked)
        m_onPicked(day);
    // Closing comes last, so the callback runs while the dialog is still open.
    home_modal::close(this);
}
