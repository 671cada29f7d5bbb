/*
 * Maps a platform name to a caption and colour and draws them as a rounded badge, either as a
 * widget or straight into a row that something else paints. Both ways take their look from
 * styleFor(), so a new platform is added there alone.
 */
#include "platform_badge.h"

#include "theme.h"

#include <QPainter>

PlatformBadge::Style PlatformBadge::styleFor(const QString& platform) {
    // Lower case makes the Latin keys match in any spelling, such as Naver or NAVER. An unknown
    // name falls through to its own upper-case text on grey.
    const QString p = platform.toLower();
    if (p == QLatin1String("naver") || p == QStringLiteral("네이버"))
        return {QStringLiteral("NAVER"), QColor::fromRgba(0xFF03C75A)};
    if (p == QLatin1String("zigzag") || p == QStringLiteral("지그재그"))
        return {QStringLiteral("ZIGZAG"), QColor::fromRgba(0xFFE040FB)};
    if (p == QLatin1String("ably") || p == QStringLiteral("에이블리"))
        return {QStringLiteral("ABLY"), QColor::fromRgba(0xFFFF4081)};
    // The leading 0xDD is alpha, 221 of 255, so what lies beneath shows through slightly;
    // fromRgba() keeps it.
    if (p == QLatin1String("cafe24") || p == QStringLiteral("카페24"))
        return {QStringLiteral("CAFE24"), QColor::fromRgba(0xDD000000)};
    return {platform.toUpper(), QColor::fromRgba(0xFF9E9E9E)};
}

PlatformBadge::PlatformBadge(const QString& platform, QWidget* parent)
    : QLabel(parent) {
    QFont f = theme::font(10, true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    setFont(f);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setContentsMargins(6, 2, 6, 2);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setPlatform(platform);
}

void PlatformBadge::setPlatform(const QString& platform) {
    m_style = styleFor(platform);
    setText(m_style.text);
    update();
}

int PlatformBadge::paintAt(QPainter* p, QPoint topLeft, int height, const QString& platform) {
    const Style style = styleFor(platform);
    QFont f = theme::font(9, true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    p->save();
    p->setFont(f);
    // Measured after setFont(), with 6 pixels of padding per side: text 40 wide gives a badge of
    // 52.
    const int width = p->fontMetrics().horizontalAdvance(style.text) + 12;
    const QRect box(topLeft, QSize(width, height));
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(style.background);
    p->drawRoundedRect(QRectF(box), 4, 4);
    p->setPen(Qt::white);
    p->drawText(box, Qt::AlignCenter, style.text);
    p->restore();
    return width;
}

// Painted rather than styled: badges change with every page of products, and a style sheet is parsed per
// widget.
void PlatformBadge::paintEvent(QPaintEvent* event) {
    {
        // The inner block ends this painter before QLabel opens its own on the same widget, then
        // draws the text over the background.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_style.background);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    QLabel::paintEvent(event);
}
