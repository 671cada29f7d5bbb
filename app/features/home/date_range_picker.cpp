/*
 * Lets the user pick a period on one month calendar and hands it to a callback on confirm. Clicks
 * run through clickDay, which moves m_start and m_end, and each change ends in refresh, which
 * rewrites the header text and repaints the marked days. An invalid m_end means that just the
 * first day has been chosen, and the header, the marks and the confirm button all read that as a
 * one-day period. Cancel closes the modal without calling back.
 */
#include "date_range_picker.h"

#include "calendar_view.h"
#include "core/ui/theme.h"
#include "home_modal.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include <algorithm>

// m_choosingEnd starts out false, so the first click begins a new period even when the picker was
// opened with a complete one. The closing refresh needs the calendar and the header to exist
// already.
DateRangePicker::DateRangePicker(QDate start, QDate end, std::function<void(QDate, QDate)> onPicked,
                                 QWidget* parent)
    : QFrame(parent)
    , m_start(start)
    , m_end(end)
    , m_onPicked(std::move(onPicked))
    , m_header(new QLabel(this))
    , m_calendar(new QCalendarWidget(this))
    , m_cancel(new QPushButton(QStringLiteral("취소"), this))
    , m_confirm(new QPushButton(QStringLiteral("확인"), this)) {
    setObjectName(QStringLiteral("dateRangePicker"));
    setStyleSheet(QStringLiteral("#dateRangePicker { background: white; border-radius: 12px; }"));
    setMaximumSize(500, 650);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 12);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("기간 선택"), this);
    title->setFont(theme::font(14, true));
    layout->addWidget(title);
    m_header->setObjectName(QStringLiteral("rangeText"));
    m_header->setFont(theme::font(16, true));
    layout->addWidget(m_header);

    m_calendar->setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
    m_calendar->setFirstDayOfWeek(Qt::Sunday);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Both limits are inclusive, so 1 January 2030 is the one pickable day of its month.
    m_calendar->setDateRange(kFirstDay, kLastDay);
    m_calendar->setMinimumSize(320, 280);
    // The widget's own single selection would read as part of the period: only the period is marked.
    QPalette palette = m_calendar->palette();
    palette.setColor(QPalette::Highlight, Qt::transparent);
    palette.setColor(QPalette::HighlightedText, theme::textPrimary);
    m_calendar->setPalette(palette);
    // Opening never moves a range that lies outside the pickable days: only the page is chosen.
    const QDate shown = std::clamp(start.isValid() ? start : QDate::currentDate(), kFirstDay, kLastDay);
    // A start in May 2018 is clamped to 2020-01-01 and opens the January 2020 page, while m_start
    // stays in 2018.
    m_calendar->setCurrentPage(shown.year(), shown.month());
    // The clicked signal also arrives for the day that is already selected, which a one-day period
    // needs; selectionChanged stays silent there.
    connect(m_calendar, &QCalendarWidget::clicked, this, &DateRangePicker::clickDay);
    layout->addWidget(m_calendar, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    for (QPushButton* b : {m_cancel, m_confirm}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; font-weight: bold; padding: 8px 16px; border: none; }")
                .arg(b == m_confirm ? theme::primary.name() : theme::textSecondary.name()));
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { home_modal::close(this); });
    // Without a start the picker stays open. A period without an end is handed over with the start
    // as both days.
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (!m_start.isValid())
            return;
        if (m_onPicked)
            m_onPicked(m_start, m_end.isValid() ? m_end : m_start);
        home_modal::close(this);
    });
    refresh();
}

// Uses the same fallback as the confirm button, so the header shows what would be handed over: a
// lone click on 5 March 2024 reads "2024.03.05 - 2024.03.05".
QString DateRangePicker::rangeText() const {
    if (!m_start.isValid())
        return QStringLiteral("날짜를 선택하세요");
    const QDate end = m_end.isValid() ? m_end : m_start;
    return m_start.toString(QStringLiteral("yyyy.MM.dd")) + QStringLiteral(" - ") +
           end.toString(QStringLiteral("yyyy.MM.dd"));
}

// Clicks on the 10th and then the 14th give 10 to 14, and a third click starts a new period. After
// the 10th, a click on the 8th does not swap the ends but starts again at the 8th; a second click
// on the 10th gives a one-day period.
void DateRangePicker::clickDay(const QDate& day) {
    if (!day.isValid() || day < kFirstDay || day > kLastDay)
        return;
    if (m_choosingEnd && day >= m_start) {
        m_end = day;
        m_choosingEnd = false;
    } else {
        m_start = day;
        m_end = QDate();
        m_choosingEnd = true;
    }
    refresh();
}

void DateRangePicker::setHolidays(const QMap<QDate, QStringList>& holidays) {
    m_holidays = holidays;
    refresh();
}

void DateRangePicker::refresh() {
    m_header->setText(rangeText());
    // Resetting wipes the whole format of a day, its holiday colour included, so it has to come
    // before day_colours::mark.
    for (const QDate& d : std::as_const(m_marked))
        m_calendar->setDateTextFormat(d, QTextCharFormat());
    m_marked.clear();
    day_colours::mark(m_calendar, m_holidays);
    if (!m_start.isValid())
        return;
    QTextCharFormat inRange;
    inRange.setBackground(QColor(0xBB, 0xDE, 0xFB));
    QTextCharFormat edge;
    edge.setBackground(theme::primary);
    edge.setForeground(Qt::white);
    const QDate end = m_end.isValid() ? m_end : m_start;
    // Only the pickable days are marked; a long stored range costs no more than those.
    const QDate from = std::max(m_start, kFirstDay);
    // A period wholly outside the pickable days leaves from after to, and the loop marks nothing.
    const QDate to = std::min(end, kLastDay);
    for (QDate d = from; d <= to; d = d.addDays(1)) {
        // Over the day's own colour: a holiday inside the period stays red.
        QTextCharFormat format = m_calendar->dateTextFormat(d);
        // inRange sets just a background, so the day's text colour survives the merge, while edge
        // also turns the text white. The comparison uses the real ends: a period that began in
        // 2019 shows no edge on 1 January 2020.
        format.merge(d == m_start || d == end ? edge : inRange);
        m_calendar->setDateTextFormat(d, format);
        // Remembered so that the next refresh can clear exactly these days.
        m_marked.append(d);
    }
}
