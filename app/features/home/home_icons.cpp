/*
 * Draws the icons from lines and simple shapes in code. Each function passes its colour and a
 * drawing lambda to icons::drawn, which returns the icon. The coordinates of the shapes lie
 * between 2 and 22, roughly centred on 12, with y growing downwards. Most shapes are outlines made
 * with the painter as it arrives; photoCamera sets its own brush and pen.
 */
#include "home_icons.h"

#include "core/ui/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>

namespace home_icons {
namespace {
const auto draw = icons::drawn;
} // namespace

QIcon truck(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawRect(QRectF(2, 6, 12, 10));
        // Left open, because the right edge of the box at x 14 already closes the cab.
        p.drawPolyline(QPolygonF{{14, 9}, {18, 9}, {22, 13}, {22, 16}, {14, 16}});
        // The wheels have radius 2 and their centre at y 18, so they touch the underside of the
        // body at 16.
        p.drawEllipse(QPointF(6.5, 18), 2, 2);
        p.drawEllipse(QPointF(17.5, 18), 2, 2);
    });
}

QIcon plane(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawPolygon(QPolygonF{{3, 11}, {21, 3}, {15, 21}, {11, 13}});
        p.drawLine(QPointF(11, 13), QPointF(21, 3));
    });
}

QIcon coin(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF{{8, 8}, {10, 16}, {12, 10}, {14, 16}, {16, 8}});
        p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
    });
}

QIcon wallet(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawRoundedRect(QRectF(3, 6, 18, 14), 2, 2);
        p.drawPolyline(QPolygonF{{5, 6}, {16, 3}, {17, 6}});
        p.drawRoundedRect(QRectF(14, 11, 7, 5), 1, 1);
    });
}

QIcon headset(const QColor& c) {
    return draw(c, [](QPainter& p) {
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
        // this is the upper half of the circle. It ends at y 11, just above the ear pads that
        // start at 12.
        p.drawArc(QRectF(4, 3, 16, 16), 0, 180 * 16);
        p.drawRoundedRect(QRectF(3, 12, 4, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(17, 12, 4, 7), 1.5, 1.5);
        p.drawPolyline(QPolygonF{{19, 19}, {19, 21}, {14, 21}});
    });
}

QIcon star(const QColor& c) {
    return draw(c, [](QPainter& p) {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            // Ten corners, 36 degrees apart, alternate between the outer radius 9.5 and the inner
            // radius 4. Corner 0 points straight up at (12, 3), and corner 1 lies at about (14.35,
            // 9.26).
            const double r = i % 2 == 0 ? 9.5 : 4;
            const double a = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(12 + r * std::cos(a), 12.5 + r * std::sin(a));
        }
        p.drawPolygon(star);
    });
}

QIcon hanger(const QColor& c) {
    return draw(c, [](QPainter& p) {
        QPainterPath hook;
        hook.moveTo(10, 6.5);
        hook.cubicTo(10, 3, 14.5, 3, 14.5, 6);
        // The hook ends at (12, 10.5), the top corner of the triangle below, so the two join.
        hook.cubicTo(14.5, 8, 12, 8.5, 12, 10.5);
        p.drawPath(hook);
        p.drawPolygon(QPolygonF{{12, 10.5}, {21, 17}, {3, 17}});
    });
}

QIcon videoCamera(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawRoundedRect(QRectF(2, 7, 14, 10), 2, 2);
        p.drawPolygon(QPolygonF{{16, 11}, {22, 7}, {22, 17}, {16, 13}});
    });
}

QIcon camera(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawRoundedRect(QRectF(2, 7, 20, 13), 2, 2);
        p.drawPolyline(QPolygonF{{8, 7}, {9.5, 4}, {14.5, 4}, {16, 7}});
        p.drawEllipse(QPointF(12, 13.5), 3.5, 3.5);
    });
}

QIcon article(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawRoundedRect(QRectF(4, 3, 16, 18), 2, 2);
        // The last line stops at x 13 instead of 16, like the short end of a paragraph.
        for (qreal y : {8.0, 12.0, 16.0})
            p.drawLine(QPointF(8, y), QPointF(y == 16.0 ? 13 : 16, y));
    });
}

QIcon photoCamera(const QColor& c) {
    // The colour is captured by value because this icon also fills its shapes with it.
    return draw(c, [c](QPainter& p) {
        p.setBrush(c);
        p.drawRoundedRect(QRectF(2, 7, 20, 13), 2, 2);
        p.drawPolygon(QPolygonF{{8, 7}, {9.5, 4}, {14.5, 4}, {16, 7}});
        // The lens goes on last, over the filled body. Without a pen it gets no coloured rim. It
        // is painted white rather than cut out, so it stays white on any background.
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 13.5), 3.5, 3.5);
    });
}

QIcon note(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawPolygon(QPolygonF{{4, 3}, {20, 3}, {20, 15}, {14, 21}, {4, 21}});
        // The folded corner: both ends meet the slanted edge of the sheet.
        p.drawPolyline(QPolygonF{{20, 15}, {14, 15}, {14, 21}});
        p.drawLine(QPointF(8, 8), QPointF(16, 8));
        p.drawLine(QPointF(8, 12), QPointF(13, 12));
    });
}

QIcon pencil(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawPolygon(QPolygonF{{4, 20}, {5, 15}, {16, 4}, {20, 8}, {9, 19}});
        // Separates the end of the pencil from its shaft, parallel to the edge from (16, 4) to
        // (20, 8).
        p.drawLine(QPointF(13.5, 6.5), QPointF(17.5, 10.5));
    });
}

QIcon bin(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawPolyline(QPolygonF{{9, 6}, {9, 3}, {15, 3}, {15, 6}});
        p.drawPolyline(QPolygonF{{6, 6}, {7, 21}, {17, 21}, {18, 6}});
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
    });
}

QIcon chevronLeft(const QColor& c) {
    return draw(c, [](QPainter& p) { p.drawPolyline(QPolygonF{{15, 5}, {8, 12}, {15, 19}}); });
}

QIcon chevronRight(const QColor& c) {
    return draw(c, [](QPainter& p) { p.drawPolyline(QPolygonF{{9, 5}, {16, 12}, {9, 19}}); });
}

QIcon reset(const QColor& c) {
    return draw(c, [](QPainter& p) {
        // Starts at twelve o'clock and runs 270 degrees anticlockwise to three o'clock, leaving
        // the upper right quarter open. The arrowhead has its tip at (12, 4), where the arc
        // starts.
        p.drawArc(QRectF(4, 4, 16, 16), 90 * 16, 270 * 16);
        p.drawPolyline(QPolygonF{{8, 2}, {12, 4}, {9, 7.5}});
    });
}
} // namespace home_icons
