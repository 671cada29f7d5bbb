#include "icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace icons {
namespace {
QIcon draw(const QColor& colour, const std::function<void(QPainter&)>& paint)
{
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(24 * scale, 24 * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        paint(p);
        icon.addPixmap(pixmap);
    }
    return icon;
}
} // namespace

QIcon person(const QColor& c)
{
    return draw(c, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 8), 4, 4);
        QPainterPath body;
        body.moveTo(4, 21);
        body.cubicTo(4, 14, 20, 14, 20, 21);
        p.drawPath(body);
    });
}

QIcon lock(const QColor& c)
{
    return draw(c, [](QPainter& p) {
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
        p.drawLine(QPointF(8, 10), QPointF(8, 11));
        p.drawLine(QPointF(16, 10), QPointF(16, 11));
    });
}

QIcon logout(const QColor& c)
{
    return draw(c, [](QPainter& p) {
        p.drawPolyline(QPolygonF{{10, 4}, {4, 4}, {4, 20}, {10, 20}});
        p.drawLine(QPointF(9, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF{{16, 8}, {20, 12}, {16, 16}});
    });
}

QIcon menu(const QColor& c)
{
    return draw(c, [](QPainter& p) {
        for (qreal y : {6.0, 12.0, 18.0})
            p.drawLine(QPointF(4, y), QPointF(20, y));
    });
}

QIcon refresh(const QColor& c)
{
    return draw(c, [](QPainter& p) {
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 280 * 16);
        p.drawPolyline(QPolygonF{{15, 3}, {17, 6}, {13.5, 7.5}});
    });
}
} // namespace icons
