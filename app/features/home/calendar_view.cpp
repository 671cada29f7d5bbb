#include "calendar_view.h"

#include "core/ui/theme.h"
#include "home_logic.h"

#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextCharFormat>
#include <QWheelEvent>

#include <algorithm>

namespace {
constexpr int kSwipeDistance = 60;
constexpr int kBarInset = 4;
constexpr qreal kBarRadius = 4;
const QColor kSelected = QColor::fromRgba(0xFF1E88E5);
const QColor kToday = QColor::fromRgb(0xE5, 0x39, 0x35);
const QColor kSunday = QColor::fromRgb(0xE5, 0x39, 0x35);
const QColor kSaturday = QColor::fromRgb(0x1E, 0x88, 0xE5);
const QColor kPlain = QColor::fromRgb(0x21, 0x21, 0x21);
const QColor kMore = QColor::fromRgba(0xFF64B5F6);
const QColor kGrid = QColor::fromRgb(0xF0, 0xF0, 0xF0);

QTextCharFormat coloured(const QColor& colour) {
    QTextCharFormat format;
    format.setForeground(colour);
    return format;
}
} // namespace

namespace day_colours {
QColor of(const QDate& day, bool holiday) {
    if (day.dayOfWeek() == 7 || holiday)
        return kSunday;
    if (day.dayOfWeek() == 6)
        return kSaturday;
    return kPlain;
}

void mark(QCalendarWidget* calendar, const QMap<QDate, QStringList>& holidays) {
    calendar->setWeekdayTextFormat(Qt::Sunday, coloured(kSunday));
    calendar->setWeekdayTextFormat(Qt::Saturday, coloured(kSaturday));
    for (auto it = holidays.cbegin(); it != holidays.cend(); ++it) {
        QTextCharFormat format = coloured(kSunday);
        format.setFontWeight(QFont::Bold);
        format.setToolTip(it.value().join(QStringLiteral(", ")));
        calendar->setDateTextFormat(it.key(), format);
    }
}
} // namespace day_colours

namespace {
QDate clampDay(const QDate& day) {
    return std::clamp(day, CalendarView::kFirstDay, CalendarView::kLastDay);
}

QPainterPath barPath(const QRectF& r, bool roundLeft, bool roundRight) {
    QPainterPath path;
    const qreal d = 2 * kBarRadius;
    path.moveTo(r.left() + (roundLeft ? kBarRadius : 0), r.top());
    path.lineTo(r.right() - (roundRight ? kBarRadius : 0), r.top());
    if (roundRight)
        path.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
    path.lineTo(r.right(), r.bottom() - (roundRight ? kBarRadius : 0));
    if (roundRight)
        path.arcTo(QRectF(r.right() - d, r.bottom() - d, d, d), 0, -90);
    path.lineTo(r.left() + (roundLeft ? kBarRadius : 0), r.bottom());
    if (roundLeft)
        path.arcTo(QRectF(r.left(), r.bottom() - d, d, d), 270, -90);
    path.lineTo(r.left(), r.top() + (roundLeft ? kBarRadius : 0));
    if (roundLeft)
        path.arcTo(QRectF(r.left(), r.top(), d, d), 180, -90);
    path.closeSubpath();
    return path;
}
} // namespace

CalendarView::CalendarView(HomeLogic* home, QWidget* parent)
    : QWidget(parent)
    , m_home(home)
    , m_focusedDay(clampDay(QDate::currentDate()))
    , m_selectedDay(QDate::currentDate()) {
    setObjectName(QStringLiteral("calendarView"));
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(6 * kRowHeight);
}

void CalendarView::setFocusedDay(const QDate& dayArg) {
    const QDate day = clampDay(dayArg);
    const bool monthChanged = day.year() != m_focusedDay.year() || day.month() != m_focusedDay.month();
    m_focusedDay = day;
    update();
    if (monthChanged)
        emit visibleMonthChanged(day);
}

void CalendarView::setSelectedDay(const QDate& day) {
    m_selectedDay = day;
    update();
}

QDate CalendarView::firstVisibleDay() const {
    const QDate first(m_focusedDay.year(), m_focusedDay.month(), 1);
    return first.addDays(-(first.dayOfWeek() % 7)); // dayOfWeek: Monday 1 … Sunday 7
}

QRect CalendarView::columnRect(const QDate& day) const {
    const qint64 index = firstVisibleDay().daysTo(day);
    if (index < 0 || index >= 42)
        return {};
    const int column = int(index % 7);
    const int row = int(index / 7);
    const int left = column * width() / 7;
    const int right = (column + 1) * width() / 7;
    return QRect(left, row * kRowHeight, right - left, kRowHeight);
}

QRect CalendarView::cellRect(const QDate& day) const {
    return columnRect(day);
}

const CalendarView::Cell& CalendarView::cell(const QDate& day) const {
    // A day may hold hundreds of thousands of events (a broken backend): each cell is worked out once per
    // change of the events, not on every paint.
    if (m_home->eventsRevision() != m_cellsRevision || m_cells.size() > 4 * 42) {
        m_cells.clear();
        m_cellsRevision = m_home->eventsRevision();
    }
    auto it = m_cells.constFind(day);
    if (it != m_cells.constEnd())
        return *it;
    Cell cell;
    const auto filed = m_home->events().constFind(day);
    if (filed != m_home->events().constEnd()) {
        m_eventsExamined += filed->size();
        for (const EventPtr& e : distinctEvents(*filed)) {
            const int lane = m_home->eventLanes().value(e->key, 0);
            if (lane < kShownLanes)
                cell.shown.append({e, lane});
            else
                ++cell.hidden;
        }
    }
    return *m_cells.emplace(day, std::move(cell));
}

QList<CalendarView::BarInfo> CalendarView::bars(const QDate& day) const {
    QList<BarInfo> result;
    const QRect column = columnRect(day);
    if (column.isNull() || !m_home)
        return result;
    for (const auto& [e, lane] : cell(day).shown) {
        const bool oneDay = e->start.date() == e->end.date();
        const bool first = e->start.date() == day;
        const bool last = e->end.date() == day;
        const int left = column.left() + (oneDay || first ? kBarInset : 0);
        const int right = column.left() + column.width() - (oneDay || last ? kBarInset : 0);
        const QRect rect(left, column.top() + kNumberBand + lane * kLaneStep + 1, right - left, kBarHeight);
        result.append(
            {e, lane, rect, oneDay || first, oneDay || last, first || oneDay || day.dayOfWeek() == 1});
    }
    return result;
}

QRect CalendarView::barRect(const QDate& day, const Event& event) const {
    for (const BarInfo& bar : bars(day))
        if (bar.event.get() == &event || bar.event->key == event.key)
            return bar.rect;
    return {};
}

int CalendarView::hiddenCount(const QDate& day) const {
    return m_home ? cell(day).hidden : 0;
}

QColor CalendarView::numberColor(const QDate& day) const {
    if (day == m_selectedDay || day == today())
        return Qt::white;
    QColor colour = day_colours::of(day, m_home && m_home->holidays().contains(day));
    if (day.month() != m_focusedDay.month() || day.year() != m_focusedDay.year())
        colour.setAlphaF(0.4);
    return colour;
}

QDate CalendarView::dayAt(const QPoint& pos) const {
    if (!rect().contains(pos) || width() <= 0)
        return {};
    int column = pos.x() * 7 / width();
    // Integer column edges: step back when the point lies left of the computed column.
    while (column > 0 && pos.x() < column * width() / 7)
        --column;
    const int row = pos.y() / kRowHeight;
    if (row < 0 || row >= 6)
        return {};
    return firstVisibleDay().addDays(row * 7 + std::clamp(column, 0, 6));
}

EventPtr CalendarView::eventAt(const QPoint& pos) const {
    const QDate day = dayAt(pos);
    if (!day.isValid())
        return {};
    for (const BarInfo& bar : bars(day))
        if (bar.rect.contains(pos))
            return bar.event;
    return {};
}

void CalendarView::paintEvent(QPaintEvent* paintEvent) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QDate first = firstVisibleDay();
    const QFont numberFont = theme::font(12, true);
    const QFont titleFont = theme::font(10);
    const QFont moreFont = theme::font(12, true);
    const QFontMetrics titleMetrics(titleFont);
    for (int i = 0; i < 42; ++i) {
        const QDate day = first.addDays(i);
        const QRect column = columnRect(day);
        if (!column.intersects(paintEvent->rect()))
            continue;
        const bool outside = day.month() != m_focusedDay.month();
        p.setPen(kGrid);
        p.drawLine(column.bottomLeft(), column.bottomRight());

        // Day number, 24 × 24 at the top left, on a circle when selected or today.
        const QRect cell = column.adjusted(4, 2, -4, -2);
        const QRect box(cell.left() + 4, cell.top() + 4, 24, 24);
        if (day == m_selectedDay || day == today()) {
            p.setPen(Qt::NoPen);
            p.setBrush(day == m_selectedDay ? kSelected : kToday);
            p.drawEllipse(box);
        }
        p.setFont(numberFont);
        p.setPen(numberColor(day));
        p.drawText(box, Qt::AlignCenter, QString::number(day.day()));

        for (const BarInfo& bar : bars(day)) {
            QColor fill = event_color::display(bar.event->color);
            if (outside)
                fill.setAlphaF(0.4);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawPath(barPath(bar.rect, bar.roundLeft, bar.roundRight));
            if (bar.showsTitle) {
                p.setFont(titleFont);
                p.setPen(Qt::white);
                const QRect textRect = bar.rect.adjusted(4, 0, -4, 0);
                p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                           titleMetrics.elidedText(bar.event->title, Qt::ElideRight, textRect.width()));
            }
        }
        if (const int hidden = hiddenCount(day); hidden > 0) {
            p.setFont(moreFont);
            p.setPen(kMore);
            const QString text = QStringLiteral("+%1").arg(hidden);
            const QFontMetrics mm(moreFont);
            p.drawText(
                QPoint(column.right() - 6 - mm.horizontalAdvance(text), column.top() + 4 + mm.ascent()),
                text);
        }
    }
}

void CalendarView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_swiped = false;
        m_pressPos = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void CalendarView::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed && !m_swiped) {
        const QPoint delta = event->position().toPoint() - m_pressPos;
        if (std::abs(delta.x()) >= kSwipeDistance && std::abs(delta.x()) > std::abs(delta.y())) {
            m_swiped = true;
            stepMonth(delta.x() < 0 ? 1 : -1);
        }
    }
    QWidget::mouseMoveEvent(event);
}

void CalendarView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        const QPoint pos = event->position().toPoint();
        if (!m_swiped) {
            const QPoint delta = pos - m_pressPos;
            if (std::abs(delta.x()) >= kSwipeDistance && std::abs(delta.x()) > std::abs(delta.y())) {
                stepMonth(delta.x() < 0 ? 1 : -1);
            } else if (const QDate day = dayAt(pos); day.isValid()) {
                emit dayClicked(day);
            }
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void CalendarView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (std::abs(delta.x()) <= std::abs(delta.y())) {
        event->ignore(); // vertical wheel scrolls the page
        return;
    }
    m_wheelAccumulator += delta.x();
    if (std::abs(m_wheelAccumulator) >= 120) {
        stepMonth(m_wheelAccumulator < 0 ? 1 : -1);
        m_wheelAccumulator = 0;
    }
    event->accept();
}

void CalendarView::contextMenuEvent(QContextMenuEvent* event) {
    if (const EventPtr e = eventAt(event->pos())) {
        emit eventContextMenuRequested(e, event->globalPos());
        event->accept();
        return;
    }
    QWidget::contextMenuEvent(event);
}

void CalendarView::stepMonth(int months) {
    const QDate first(m_focusedDay.year(), m_focusedDay.month(), 1);
    const QDate target = first.addMonths(months);
    if (target < QDate(kFirstDay.year(), kFirstDay.month(), 1) || target > kLastDay)
        return;
    setFocusedDay(target);
}
