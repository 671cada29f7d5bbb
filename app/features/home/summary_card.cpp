/*
 * Paints a clickable dashboard card by hand: shadow, white body, hover tint, icon with caption,
 * and a large value with its unit. setValue() and the enter and leave events only change state and
 * request a repaint; paintEvent() then works everything out from that state. The value is split
 * into number and unit, and both are shrunk by the same factor when they would not fit the width.
 */
#include "summary_card.h"

#include "core/ui/theme.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kMargin = 16;
constexpr qreal kRadius = 16;
constexpr int kShadow = 6; // room below the card for its shadow
const QColor kBorder = QColor::fromRgba(0xFFEEEEEE);
const QColor kTitle = QColor::fromRgb(0x42, 0x42, 0x42);

QFont numberFont() {
    QFont f = theme::font(28);
    f.setWeight(QFont::Black);
    return f;
}

QFont unitFont() {
    return theme::font(16, true);
}
} // namespace

SummaryCard::SummaryCard(QString title, QIcon icon, QColor color, std::function<void()> onTap,
                         QWidget* parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_icon(std::move(icon))
    , m_color(color)
    , m_onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setToolTip(QString());
}

// An unchanged value returns early, so repeated refreshes with the same figure cost no repaint.
void SummaryCard::setValue(const QString& value) {
    if (value == m_value)
        return;
    m_value = value;
    update();
}

// Only the last character is examined: "12건" gives "12" and "건", while "12" gives "12" and an
// empty unit.
QPair<QString, QString> SummaryCard::splitUnit(const QString& value) {
    if (value.endsWith(QStringLiteral("건")) || value.endsWith(QStringLiteral("원")))
        return {value.chopped(1), value.right(1)};
    return {value, QString()};
}

qreal SummaryCard::valueScale(int width) const {
    const auto [number, unit] = splitUnit(m_value);
    const qreal needed = QFontMetricsF(numberFont()).horizontalAdvance(number) +
                         QFontMetricsF(unitFont()).horizontalAdvance(unit);
    // If the text needs 125 and the width is 100, the scale is 0.8; text that already fits keeps
    // 1.0. The second condition prevents a division by zero when the text is empty and the width
    // is negative.
    return needed > width && needed > 0 ? width / needed : 1.0;
}

void SummaryCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The body is inset by 1 so that the border is not cut off, and by 6 at the bottom. A 200 by
    // 100 widget gets a card of 198 by 93.
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -kShadow);

    // Soft shadow in the card colour at 5 %, 4 down.
    QColor shadow = m_color;
    // Four rounded rectangles, each reaching further out and fainter than the one before, with
    // alpha 0.05, 0.025, about 0.017 and 0.0125. Their overlap fades towards the edge, and the
    // white card drawn next covers the middle.
    for (int i = 0; i < 4; ++i) {
        shadow.setAlphaF(0.05 / (i + 1));
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawRoundedRect(card.translated(0, 4).adjusted(-i, -i + 2, i, i), kRadius + i, kRadius + i);
    }
    p.setPen(QPen(kBorder, 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, kRadius, kRadius);
    if (m_hovered) {
        QColor tint = m_color;
        tint.setAlphaF(0.04);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(card, kRadius, kRadius);
    }

    const QRectF inner = card.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    m_icon.paint(&p, QRect(int(inner.left()), int(inner.top()), 16, 16));
    const QFont titleFont = theme::font(12, true);
    p.setFont(titleFont);
    p.setPen(kTitle);
    const QFontMetrics titleMetrics(titleFont);
    // Starts after the 16 wide icon and a gap of 6.
    const int titleLeft = int(inner.left()) + 16 + 6;
    const int titleWidth = int(inner.right()) - titleLeft;
    // Centred on the middle of the icon, 8 below its top, whatever the height of the font.
    const QRect titleRect(titleLeft, int(inner.top()) + 8 - titleMetrics.height() / 2, titleWidth,
                          titleMetrics.height());
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(m_title, Qt::ElideRight, titleWidth));

    // The value, centred in what is left; number and unit share a baseline and shrink together.
    const QRectF valueArea(inner.left(), inner.top() + 20, inner.width(), inner.height() - 20);
    const auto [number, unit] = splitUnit(m_value);
    const qreal scale = valueScale(int(valueArea.width()));
    QFont nf = numberFont();
    QFont uf = unitFont();
    nf.setPointSizeF(nf.pointSizeF() * scale);
    uf.setPointSizeF(uf.pointSizeF() * scale);
    const QFontMetricsF nm(nf), um(uf);
    // Measured again with the scaled fonts, since font widths need not shrink exactly in
    // proportion.
    const qreal total = nm.horizontalAdvance(number) + um.horizontalAdvance(unit);
    const qreal x = valueArea.left() + (valueArea.width() - total) / 2;
    // Centres the span from ascent to descent. With a height of 60, ascent 30 and descent 8, the
    // baseline lies (60 + 30 - 8) / 2 = 41 below the top, leaving 11 free above and below.
    const qreal baseline = valueArea.top() + (valueArea.height() + nm.ascent() - nm.descent()) / 2;
    p.setFont(nf);
    p.setPen(m_color);
    p.drawText(QPointF(x, baseline), number);
    if (!unit.isEmpty()) {
        QColor unitColor = m_color;
        unitColor.setAlphaF(0.85);
        p.setFont(uf);
        p.setPen(unitColor);
        p.drawText(QPointF(x + nm.horizontalAdvance(number), baseline), unit);
    }
}

void SummaryCard::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void SummaryCard::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void SummaryCard::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that was pressed, even if the pointer has left it. The
    // position test therefore lets the user cancel a click by dragging off the card.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
    QWidget::mouseReleaseEvent(event);
}
