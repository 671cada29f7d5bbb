#include "color_dot.h"

#include <QPainter>

ColorDot::ColorDot(QColor color, int diameter, QColor ring, QWidget* parent)
    : QAbstractButton(parent)
    , m_color(color)
    , m_diameter(diameter)
    , m_ring(ring) {
    setCheckable(true);
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
}

void ColorDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(isChecked() ? QPen(m_ring, 2) : Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(r);
    if (isChecked()) {
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal s = r.width();
        p.drawPolyline(QPolygonF{{r.left() + s * 0.28, r.top() + s * 0.52},
                                 {r.left() + s * 0.44, r.top() + s * 0.68},
                                 {r.left() + s * 0.72, r.top() + s * 0.36}});
    }
}
