/*
 * Builds the form that adds or edits a calendar event and returns the result as a new Event
 * through a callback. Whether m_event is null decides between the two modes: it picks the texts,
 * the starting values and the identity of the saved event. Period and colour live in m_start,
 * m_end and m_color and change through setRange and chooseColor, while title and description are
 * read from their fields when saving. The existing event is not written to, so cancelling leaves
 * it as it was.
 */
#include "event_dialog.h"

#include "color_dot.h"
#include "core/ui/theme.h"
#include "date_range_picker.h"
#include "home_modal.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The fixed width lines up the controls of the period and colour rows.
QLabel* rowLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::font(12, true));
    label->setFixedWidth(44);
    return label;
}
} // namespace

// A null event means adding, and selectedDay is used in that case alone.
EventDialog::EventDialog(EventPtr event, QDate selectedDay, std::function<void(Event)> onSave,
                         QWidget* parent)
    : QFrame(parent)
    , m_event(std::move(event))
    , m_onSave(std::move(onSave))
    , m_heading(new QLabel(this))
    , m_title(new QLineEdit(this))
    , m_description(new QPlainTextEdit(this))
    , m_range(new QPushButton(this))
    , m_cancel(new QPushButton(QStringLiteral("취소"), this))
    , m_save(new QPushButton(this)) {
    setObjectName(QStringLiteral("eventDialog"));
    setStyleSheet(QStringLiteral("#eventDialog { background: white; border-radius: 12px; }"));
    setMinimumWidth(420);
    if (m_event) {
        // Start and end are taken with their time of day, which lasts until setRange replaces
        // them.
        m_start = m_event->start;
        m_end = m_event->end;
        m_color = m_event->color;
    } else {
        // A new event begins as a one-day period at midnight. An invalid selectedDay gives invalid
        // times, so the range button shows its prompt and save refuses until a period is picked.
        m_start = m_end = QDateTime(selectedDay, QTime(0, 0));
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(0);
    m_heading->setObjectName(QStringLiteral("dialogTitle"));
    m_heading->setText(m_event ? QStringLiteral("일정 수정") : QStringLiteral("일정 추가"));
    m_heading->setFont(theme::font(14, true));
    layout->addWidget(m_heading);
    layout->addSpacing(16);

    const QString field = QStringLiteral("background: %1; border: none; border-radius: 8px; padding: 8px;")
                              .arg(theme::fieldFill.name());
    m_title->setObjectName(QStringLiteral("eventTitle"));
    m_title->setPlaceholderText(QStringLiteral("일정 제목"));
    m_title->setFont(theme::font(12));
    m_title->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(field));
    layout->addWidget(m_title);
    layout->addSpacing(12);
    m_description->setObjectName(QStringLiteral("eventDescription"));
    m_description->setPlaceholderText(QStringLiteral("일정 내용 (선택사항)"));
    m_description->setFont(theme::font(12));
    m_description->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(field));
    // Tab moves on to the next control instead of typing a tab character.
    m_description->setTabChangesFocus(true);
    // Room for two lines of text plus 24 pixels: with a line spacing of 18 that is 60. The font
    // must be set before this line, since the height is measured from it.
    m_description->setFixedHeight(QFontMetrics(m_description->font()).lineSpacing() * 2 + 24);
    layout->addWidget(m_description);
    layout->addSpacing(20);
    if (m_event) {
        m_title->setText(m_event->title);
        m_description->setPlainText(m_event->description);
    }

    auto* periodRow = new QHBoxLayout();
    periodRow->addWidget(rowLabel(QStringLiteral("기간:"), this));
    m_range->setObjectName(QStringLiteral("eventRange"));
    m_range->setFlat(true);
    m_range->setCursor(Qt::PointingHandCursor);
    m_range->setFont(theme::font(12, true));
    m_range->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 4px; }")
            .arg(theme::primary.name()));
    connect(m_range, &QPushButton::clicked, this, &EventDialog::openRangePicker);
    periodRow->addWidget(m_range, 1);
    layout->addLayout(periodRow);
    layout->addSpacing(10);

    auto* colorRow = new QHBoxLayout();
    colorRow->setSpacing(4);
    colorRow->addWidget(rowLabel(QStringLiteral("색상:"), this));
    // The dots are stored in the order of event_color::all, and colorDot and chooseColor find them
    // by int(color). The order of that list therefore has to match the enum values.
    for (EventColor c : event_color::all) {
        auto* dot = new ColorDot(event_color::display(c), 24, Qt::black, this);
        dot->setObjectName(QStringLiteral("eventColor_") + event_color::key(c));
        connect(dot, &QAbstractButton::clicked, this, [this, c] { chooseColor(c); });
        colorRow->addWidget(dot);
        m_dots.append(dot);
    }
    colorRow->addStretch();
    layout->addLayout(colorRow);
    layout->addSpacing(16);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    m_save->setText(m_event ? QStringLiteral("저장") : QStringLiteral("추가"));
    m_save->setObjectName(QStringLiteral("eventSave"));
    m_cancel->setObjectName(QStringLiteral("eventCancel"));
    for (QPushButton* b : {m_cancel, m_save}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: bold; padding: 8px 16px; "
                                        "border: none; background: transparent; }")
                             .arg(b == m_save ? theme::primary.name() : theme::textSecondary.name()));
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { home_modal::close(this); });
    connect(m_save, &QPushButton::clicked, this, &EventDialog::save);

    // Runs after the dots exist, as chooseColor checks the matching one in m_dots.
    chooseColor(m_color);
    m_range->setText(rangeText(m_start, m_end));
    // The title field takes the typing at once.
    QTimer::singleShot(0, m_title, [title = QPointer<QLineEdit>(m_title)] {
        if (title)
            title->setFocus();
    });
}

// Returns null when the colour has no dot at that position.
ColorDot* EventDialog::colorDot(EventColor color) const {
    return m_dots.value(int(color));
}

QString EventDialog::headingText() const {
    return m_heading->text();
}

// Gives the prompt text if either end is invalid, and never shows the time of day.
QString EventDialog::rangeText(const QDateTime& start, const QDateTime& end) {
    if (!start.isValid() || !end.isValid())
        return QStringLiteral("날짜를 선택하세요");
    return start.toString(QStringLiteral("yyyy.MM.dd")) + QStringLiteral(" - ") +
           end.toString(QStringLiteral("yyyy.MM.dd"));
}

// Replaces any time of day with midnight. An event that starts at 09:30 keeps that time as long as
// the period is left alone, but confirming the picker moves it to 00:00, even with the same days.
void EventDialog::setRange(const QDate& start, const QDate& end) {
    m_start = QDateTime(start, QTime(0, 0));
    m_end = QDateTime(end, QTime(0, 0));
    m_range->setText(rangeText(m_start, m_end));
}

// The callback holds a guarded pointer, so a picker that outlives this dialog does nothing on
// confirm. The picker gets the holidays known at this moment; a later setHolidays on the dialog
// does not reach it.
void EventDialog::openRangePicker() {
    QPointer<EventDialog> self(this);
    auto* picker = new DateRangePicker(m_start.date(), m_end.date(), [self](QDate start, QDate end) {
        if (self)
            self->setRange(start, end);
    });
    picker->setHolidays(m_holidays);
    home_modal::open(this, picker);
}

// Checks one dot and unchecks the rest, so the row always shows m_color, whichever way it was set.
void EventDialog::chooseColor(EventColor color) {
    m_color = color;
    for (int i = 0; i < m_dots.size(); ++i)
        m_dots[i]->setChecked(i == int(color));
}

// With a blank title or an invalid period the dialog stays open and the callback is not called.
// Trimming is for this test alone: " Lunch " is saved with its spaces.
void EventDialog::save() {
    if (m_title->text().trimmed().isEmpty() || !m_start.isValid() || !m_end.isValid())
        return;
    Event e;
    // An edited event keeps its id and key, so the receiver can match it to the old one. A new
    // event has no id yet and gets a fresh local key.
    e.id = m_event ? m_event->id : std::nullopt;
    e.key = m_event ? m_event->key : Event::newLocalKey();
    e.title = m_title->text();
    e.description = m_description->toPlainText();
    e.start = m_start;
    e.end = m_end;
    e.color = m_color;
    if (m_onSave)
        m_onSave(e);
    home_modal::close(this);
}
