#include "expandable_list_view.h"

#include "core/ui/record_list_view.h"
#include "core/ui/spinner.h"
#include "core/ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
constexpr int kPadding = 16;
constexpr int kIcon = 24;
constexpr int kTextLeft = kPadding + kIcon + 16;
constexpr int kChevron = 36;
const QColor kAmber = QColor::fromRgb(0xFF, 0xB3, 0x00);
const QColor kHover = QColor::fromRgb(0xF5, 0xF7, 0xFA);
const QColor kPressed = QColor::fromRgb(0xEC, 0xEF, 0xF3);
const QColor kPendingGrey = QColor::fromRgb(0x9E, 0x9E, 0x9E);

QFont bodyFont() {
    return theme::font(10);
}

void paintStatusIcon(QPainter* p, const QRect& r, bool answered, ExpandableRowDelegate::Pending pending) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QColor colour = answered ? theme::success : kPendingGrey;
    p->setPen(Qt::NoPen);
    p->setBrush(colour);
    p->drawEllipse(r);
    QPen pen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p->setPen(pen);
    const QPointF c = QRectF(r).center();
    const double u = r.width() / 24.0;
    if (answered) {
        QPainterPath tick;
        tick.moveTo(c + QPointF(-5.5 * u, 0.5 * u));
        tick.lineTo(c + QPointF(-1.5 * u, 4.5 * u));
        tick.lineTo(c + QPointF(6 * u, -4 * u));
        p->setBrush(Qt::NoBrush);
        p->drawPath(tick);
    } else if (pending == ExpandableRowDelegate::Pending::minus) {
        p->drawLine(c + QPointF(-5.5 * u, 0), c + QPointF(5.5 * u, 0));
    } else {
        p->drawLine(c + QPointF(0, -6 * u), c + QPointF(0, 1.5 * u));
        p->drawPoint(c + QPointF(0, 5.5 * u));
    }
    p->restore();
}

void paintChevron(QPainter* p, const QPointF& centre, bool open) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(theme::textSecondary, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double d = open ? -3 : 3;
    QPainterPath path;
    path.moveTo(centre + QPointF(-5, -d / 1.5));
    path.lineTo(centre + QPointF(0, d));
    path.lineTo(centre + QPointF(5, -d / 1.5));
    p->drawPath(path);
    p->restore();
}
} // namespace

ExpandableRowDelegate::ExpandableRowDelegate(QAbstractItemView* view, Pending pending,
                                             std::function<ExpandableRow(int)> rowOf,
                                             std::function<bool(int)> isOpen)
    : RecordDelegate(view)
    , m_pending(pending)
    , m_rowOf(std::move(rowOf))
    , m_isOpen(std::move(isOpen)) {}

int ExpandableRowDelegate::bodyHeight(const QString& body, int width) const {
    const QFontMetrics metrics(bodyFont());
    const int textWidth = std::max(80, width - kTextLeft - kPadding);
    return metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, body).height();
}

int ExpandableRowDelegate::rowHeight(const QModelIndex& index, int width) const {
    if (!m_isOpen(index.row()))
        return collapsedHeight;
    return collapsedHeight + bodyHeight(m_rowOf(index.row()).body, width) + kPadding;
}

void ExpandableRowDelegate::paintRow(QPainter* p, const QRect& rect, const QModelIndex& index, bool hovered,
                                     bool pressed) const {
    const ExpandableRow row = m_rowOf(index.row());
    const bool open = m_isOpen(index.row());
    p->fillRect(rect, pressed ? kPressed : hovered ? kHover : theme::surface);
    p->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), theme::divider);

    const QRect head(rect.left(), rect.top(), rect.width(), collapsedHeight);
    paintStatusIcon(p, QRect(head.left() + kPadding, head.center().y() - kIcon / 2, kIcon, kIcon),
                    row.answered, m_pending);
    paintChevron(p, QPointF(head.right() - kChevron / 2.0, head.center().y()), open);

    int right = head.right() - kChevron;
    if (!row.trailing.isEmpty()) {
        QFont font = theme::font(11, true);
        p->setFont(font);
        p->setPen(kAmber);
        const int w = QFontMetrics(font).horizontalAdvance(row.trailing) + 8;
        p->drawText(QRect(right - w, head.top(), w, head.height()), Qt::AlignRight | Qt::AlignVCenter,
                    row.trailing);
        right -= w + 8;
    }
    const int textWidth = std::max(10, right - (head.left() + kTextLeft));
    QFont titleFont = theme::font(11, true);
    p->setFont(titleFont);
    p->setPen(theme::textPrimary);
    const QFontMetrics titleMetrics(titleFont);
    p->drawText(QRect(head.left() + kTextLeft, head.top() + 14, textWidth, titleMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                titleMetrics.elidedText(row.title, Qt::ElideRight, textWidth));
    QFont subFont = theme::font(9);
    p->setFont(subFont);
    p->setPen(theme::textSecondary);
    const QFontMetrics subMetrics(subFont);
    p->drawText(QRect(head.left() + kTextLeft, head.top() + 16 + titleMetrics.height(), textWidth,
                      subMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                subMetrics.elidedText(row.subtitle, Qt::ElideRight, textWidth));

    if (open) {
        p->setFont(bodyFont());
        p->setPen(theme::textPrimary);
        const QRect body(rect.left() + kTextLeft, head.bottom() + 1, rect.width() - kTextLeft - kPadding,
                         rect.bottom() - head.bottom() - kPadding);
        p->drawText(body, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row.body);
    }
}

ExpandableListView::ExpandableListView(const QString& emptyText, QWidget* parent)
    : QWidget(parent)
    , m_stack(new QStackedWidget(this))
    , m_list(new RecordListView(m_stack))
    , m_empty(new QLabel(emptyText, m_stack)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    auto* spinnerHolder = new QWidget(m_stack);
    auto* spinnerLayout = new QVBoxLayout(spinnerHolder);
    auto* spinner = new Spinner(36, 4, theme::primary, Qt::transparent, spinnerHolder);
    spinner->setObjectName(QStringLiteral("listSpinner"));
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_empty->setObjectName(QStringLiteral("emptyText"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(theme::font(11));
    QPalette palette = m_empty->palette();
    palette.setColor(QPalette::WindowText, theme::textSecondary);
    m_empty->setPalette(palette);
    // Rows open and close at their own height.
    m_list->setUniformRows(false);
    m_stack->addWidget(spinnerHolder);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);
    m_stack->setCurrentIndex(1);
}

void ExpandableListView::setDelegate(ExpandableRowDelegate* delegate, std::function<QString(int)> keyOf) {
    m_list->setItemDelegate(delegate);
    connect(delegate, &RecordDelegate::rowClicked, this,
            [this, keyOf = std::move(keyOf)](const QModelIndex& index, const QPoint&) {
                toggleRow(keyOf(index.row()));
            });
}

void ExpandableListView::toggleRow(const QString& key) {
    if (!m_open.remove(key))
        m_open.insert(key);
    // The row's height changed: lay the rows out again (only the visible ones are measured).
    m_list->doItemsLayout();
    m_list->viewport()->update();
}

int ExpandableListView::shownState() const {
    return m_stack->currentIndex();
}

void ExpandableListView::showState(bool loading, bool loaded, bool empty) {
    if (!empty)
        m_stack->setCurrentIndex(1);
    else if (loading)
        m_stack->setCurrentIndex(0);
    else
        m_stack->setCurrentIndex(loaded ? 2 : 1);
}
