/*
 * Shows events as painted rows with edit and delete buttons that are not widgets but rectangles.
 * The model holds the events, the delegate measures and draws each row, and buttonRect is the one
 * place that says where a button sits, so painting, clicks and tooltips agree. A left click
 * released on a button leaves the delegate as a signal carrying the event. The style chooses
 * between the day list, with descriptions and two buttons, and the more compact search list.
 */
#include "event_list.h"

#include "core/ui/theme.h"
#include "home_icons.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {
// Row measures in pixels, shared by sizeHint, buttonRect and paint; changing one moves the drawing
// and the click areas together.
constexpr int kHMargin = 16;
constexpr int kVMargin = 10;
constexpr int kButton = 28;
const QColor kGrey = QColor::fromRgb(0x9E, 0x9E, 0x9E);
const QColor kDark = QColor::fromRgb(0x21, 0x21, 0x21);
const QColor kDescription = QColor::fromRgb(0x61, 0x61, 0x61);
const QColor kRed = QColor::fromRgb(0xE5, 0x39, 0x35);

struct Fonts {
    QFont title, description, period;
};

// Both sizeHint and paint take their fonts from here, so the measured height fits what is drawn.
Fonts fontsFor(EventListDelegate::Style style) {
    const bool day = style == EventListDelegate::Style::day;
    return {theme::font(day ? 14 : 13, true), theme::font(12), theme::font(11)};
}
} // namespace

// Entries are expected to be non-null, as the event is read directly here.
QVariant EventListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_events.size())
        return {};
    const EventPtr& e = m_events.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return e->title;
    case Qt::ToolTipRole:
        return e->description;
    default:
        return {};
    }
}

// A full reset, so attached views drop their old indexes and measure the rows again.
void EventListModel::setEvents(QList<EventPtr> events) {
    beginResetModel();
    m_events = std::move(events);
    endResetModel();
}

EventListDelegate::EventListDelegate(Style style, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_style(style) {}

QString EventListDelegate::periodText(const Event& e) const {
    const QString pattern = m_style == Style::day ? QStringLiteral("MM.dd") : QStringLiteral("yy.MM.dd");
    return e.start.toString(pattern) + QStringLiteral(" ~ ") + e.end.toString(pattern);
}

// With a title height of 20 and a period height of 15, a row is 20 + 20 + 2 + 15 = 57 pixels high.
// In the day style a description of height 17 adds 19 and makes it 76. The vertical steps here
// must match those in paint.
QSize EventListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const EventListModel*>(index.model());
    const EventPtr e = model ? model->eventAt(index.row()) : EventPtr();
    const Fonts f = fontsFor(m_style);
    int height = 2 * kVMargin + QFontMetrics(f.title).height() + 2 + QFontMetrics(f.period).height();
    if (m_style == Style::day && e && !e->description.isEmpty())
        height += QFontMetrics(f.description).height() + 2;
    // A row is never lower than a button with its margins, 48 pixels.
    return {option.rect.width(), std::max(height, kButton + 2 * kVMargin)};
}

// In a day row spanning x 0 to 299, right is 299 - 16 + 8 = 291, so delete covers 264 to 291 and
// edit 236 to 263, side by side without overlap. The + 1 is there because QRect::right() is the
// last pixel inside the rectangle.
QRect EventListDelegate::buttonRect(const QRect& row, Button button) const {
    const int top = row.top() + (row.height() - kButton) / 2;
    const int right = row.right() - kHMargin + 8;
    if (m_style == Style::day) {
        if (button == Button::remove)
            return QRect(right - kButton + 1, top, kButton, kButton);
        if (button == Button::edit)
            return QRect(right - 2 * kButton + 1, top, kButton, kButton);
        return {};
    }
    // The search list has just the edit button, in the outermost place. The empty rectangle
    // returned for delete contains no point, so buttonAt cannot report it in this style.
    return button == Button::edit ? QRect(right - kButton + 1, top, kButton, kButton) : QRect();
}

EventListDelegate::Button EventListDelegate::buttonAt(const QRect& row, const QPoint& pos) const {
    for (Button b : {Button::edit, Button::remove})
        if (buttonRect(row, b).contains(pos))
            return b;
    return Button::none;
}

void EventListDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const auto* model = qobject_cast<const EventListModel*>(index.model());
    const EventPtr e = model ? model->eventAt(index.row()) : EventPtr();
    if (!e)
        return;
    // The painter is shared with the other rows, so its pen, brush, font and render hint are
    // restored at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    // The hover state depends on the mouse tracking and hover attribute that EventListView
    // switches on.
    if (option.state & QStyle::State_MouseOver)
        p->fillRect(row, QColor(0, 0, 0, 8));
    p->setPen(theme::divider);
    p->drawLine(row.bottomLeft(), row.bottomRight());

    const Fonts f = fontsFor(m_style);
    const int radius = m_style == Style::day ? 6 : 5;
    const QFontMetrics tm(f.title), dm(f.description), pm(f.period);
    int y = row.top() + kVMargin;
    p->setPen(Qt::NoPen);
    p->setBrush(event_color::display(e->color));
    // The colour dot is centred on the title line, not on the whole row.
    p->drawEllipse(QPoint(row.left() + kHMargin + radius, y + tm.height() / 2), radius, radius);

    const int textLeft = row.left() + kHMargin + 2 * radius + 10;
    const int buttons = m_style == Style::day ? 2 : 1;
    // For a day row from 0 to 299 textLeft is 38, and the width is 299 - 16 - 56 - 4 - 38 = 185,
    // which ends the text before the edit button at 236. A very narrow row gives 0 instead of a
    // negative width.
    const int textWidth = std::max(0, row.right() - kHMargin - buttons * kButton - 4 - textLeft);
    p->setFont(f.title);
    p->setPen(kDark);
    p->drawText(QRect(textLeft, y, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                tm.elidedText(e->title, Qt::ElideRight, textWidth));
    y += tm.height() + 2;
    // The same condition as in sizeHint; if the two differed, the period line would fall outside
    // the row or leave a gap.
    if (m_style == Style::day && !e->description.isEmpty()) {
        p->setFont(f.description);
        p->setPen(kDescription);
        p->drawText(QRect(textLeft, y, textWidth, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    dm.elidedText(e->description, Qt::ElideRight, textWidth));
        y += dm.height() + 2;
    }
    p->setFont(f.period);
    p->setPen(kGrey);
    p->drawText(QRect(textLeft, y, textWidth, pm.height()), Qt::AlignLeft | Qt::AlignVCenter, periodText(*e));

    const QRect edit = buttonRect(row, Button::edit);
    // An inset of 6 on each side leaves a 16 pixel icon in a 28 pixel button, so the click area is
    // larger than the picture.
    home_icons::pencil(kGrey).paint(p, edit.adjusted(6, 6, -6, -6));
    if (m_style == Style::day)
        home_icons::bin(kRed).paint(p, buttonRect(row, Button::remove).adjusted(6, 6, -6, -6));
    p->restore();
}

// Acts on release, with the row rectangle that paint also uses. Returning true marks the click as
// handled; a click beside the buttons goes on to the base class.
bool EventListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* events = qobject_cast<const EventListModel*>(model);
        const EventPtr e = events ? events->eventAt(index.row()) : EventPtr();
        if (mouse->button() == Qt::LeftButton && e) {
            switch (buttonAt(option.rect, mouse->position().toPoint())) {
            case Button::edit:
                emit editRequested(e);
                return true;
            case Button::remove:
                emit deleteRequested(e);
                return true;
            case Button::none:
                break;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool EventListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip) {
        switch (buttonAt(option.rect, event->pos())) {
        case Button::edit:
            QToolTip::showText(event->globalPos(), QStringLiteral("수정"), view);
            return true;
        case Button::remove:
            QToolTip::showText(event->globalPos(), QStringLiteral("삭제"), view);
            return true;
        // Away from the buttons the tooltip is hidden and the event counts as handled, so the base
        // class does not show the description from Qt::ToolTipRole.
        case Button::none:
            QToolTip::hideText();
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

EventListView::EventListView(EventListDelegate::Style style, QString emptyText, QWidget* parent)
    : QListView(parent)
    , m_model(new EventListModel(this))
    , m_delegate(new EventListDelegate(style, this))
    , m_emptyText(std::move(emptyText)) {
    setModel(m_model);
    setItemDelegate(m_delegate);
    // An always visible scroll bar keeps the row width, and with it the button positions, the same
    // for short and long lists.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // Search rows have one height whatever the event holds, so the view may measure a single row
    // for all. Day rows grow with a description and must be measured one by one.
    setUniformItemSizes(style == EventListDelegate::Style::search);
    viewport()->setAttribute(Qt::WA_Hover);
}

// visualRect is the rectangle the delegate receives as option.rect, so the result matches the
// painted button. It depends on the current scroll position.
QRect EventListView::buttonRect(int row, EventListDelegate::Button button) const {
    return m_delegate->buttonRect(visualRect(m_model->index(row)), button);
}

// An item view draws on its viewport, so the painter for the empty text is opened there and not on
// the view itself.
void EventListView::paintEvent(QPaintEvent* event) {
    if (m_model->rowCount() == 0) {
        QPainter p(viewport());
        p.setFont(theme::font(12));
        p.setPen(kGrey);
        p.drawText(viewport()->rect(), Qt::AlignCenter, m_emptyText);
        return;
    }
    QListView::paintEvent(event);
}
