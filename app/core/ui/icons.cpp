#include "icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>

namespace icons {
QIcon drawn(const QColor& colour, const std::function<void(QPainter&)>& paint) {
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

namespace {
const auto draw = drawn;
} // namespace

QIcon person(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 8), 4, 4);
        QPainterPath body;
        body.moveTo(4, 21);
        body.cubicTo(4, 14, 20, 14, 20, 21);
        p.drawPath(body);
    });
}

QIcon lock(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
        p.drawLine(QPointF(8, 10), QPointF(8, 11));
        p.drawLine(QPointF(16, 10), QPointF(16, 11));
    });
}

QIcon logout(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawPolyline(QPolygonF{{10, 4}, {4, 4}, {4, 20}, {10, 20}});
        p.drawLine(QPointF(9, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF{{16, 8}, {20, 12}, {16, 16}});
    });
}

QIcon menu(const QColor& c) {
    return draw(c, [](QPainter& p) {
        for (qreal y : {6.0, 12.0, 18.0})
            p.drawLine(QPointF(4, y), QPointF(20, y));
    });
}

QIcon refresh(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 280 * 16);
        p.drawPolyline(QPolygonF{{15, 3}, {17, 6}, {13.5, 7.5}});
    });
}
QIcon house(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawPolyline(QPolygonF{{3, 11}, {12, 3}, {21, 11}});
        p.drawPolyline(QPolygonF{{5, 9.5}, {5, 21}, {19, 21}, {19, 9.5}});
        p.drawRect(QRectF(10, 14, 4, 7));
    });
}

QIcon cart(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawPolyline(QPolygonF{{2, 4}, {5, 4}, {7.5, 15}, {18, 15}, {20.5, 7}, {6, 7}});
        p.drawEllipse(QPointF(9, 19), 1.5, 1.5);
        p.drawEllipse(QPointF(17, 19), 1.5, 1.5);
    });
}

QIcon list(const QColor& c) {
    return draw(c, [](QPainter& p) {
        for (qreal y : {6.0, 12.0, 18.0}) {
            p.drawPoint(QPointF(4, y));
            p.drawLine(QPointF(8, y), QPointF(20, y));
        }
    });
}

QIcon chart(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawPolyline(QPolygonF{{3, 3}, {3, 21}, {21, 21}});
        p.drawLine(QPointF(8, 17), QPointF(8, 12));
        p.drawLine(QPointF(13, 17), QPointF(13, 7));
        p.drawLine(QPointF(18, 17), QPointF(18, 10));
    });
}

QIcon bubbles(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawRoundedRect(QRectF(2, 3, 14, 10), 3, 3);
        p.drawPolyline(QPolygonF{{6, 13}, {5, 16}, {9, 13}});
        p.drawPolyline(
            QPolygonF{{18, 8}, {22, 8}, {22, 17}, {19, 17}, {19, 20}, {15, 17}, {10, 17}, {10, 15}});
    });
}

QIcon bag(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawRoundedRect(QRectF(4, 8, 16, 13), 2, 2);
        p.drawArc(QRectF(8, 3, 8, 9), 0, 180 * 16);
    });
}

QIcon newBadge(const QColor& c) {
    return draw(c, [](QPainter& p) {
        QPolygonF star;
        for (int i = 0; i < 16; ++i) {
            const qreal r = i % 2 ? 7.5 : 10.5;
            const qreal a = i * M_PI / 8;
            star << QPointF(12 + r * std::cos(a), 12 + r * std::sin(a));
        }
        p.drawPolygon(star);
        QFont f = p.font();
        f.setPixelSize(6);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(4, 8, 16, 8), Qt::AlignCenter, QStringLiteral("N"));
    });
}

QIcon calculator(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawRoundedRect(QRectF(5, 2, 14, 20), 2, 2);
        p.drawRect(QRectF(8, 5, 8, 4));
        for (qreal y : {13.0, 16.5, 19.5})
            for (qreal x : {9.0, 12.0, 15.0})
                p.drawPoint(QPointF(x, y));
    });
}

QIcon gear(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 3, 3);
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4;
            p.drawLine(QPointF(12 + 6 * std::cos(a), 12 + 6 * std::sin(a)),
                       QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a)));
        }
        p.drawEllipse(QPointF(12, 12), 6, 6);
    });
}
QIcon search(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
    });
}

QIcon plus(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
    });
}
QIcon truck(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawRect(QRectF(2, 6, 12, 10));
        p.drawPolyline(QPolygonF{{14, 9}, {18, 9}, {22, 13}, {22, 16}, {14, 16}});
        p.drawEllipse(QPointF(7, 18), 2, 2);
        p.drawEllipse(QPointF(17, 18), 2, 2);
    });
}

QIcon receipt(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawPolyline(
            QPolygonF{{5, 3}, {19, 3}, {19, 21}, {16, 19}, {13, 21}, {10, 19}, {7, 21}, {5, 19}, {5, 3}});
        p.drawLine(QPointF(9, 8), QPointF(15, 8));
        p.drawLine(QPointF(9, 12), QPointF(15, 12));
    });
}

QIcon checkCircle(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF{{8, 12}, {11, 15}, {16, 9}});
    });
}

QIcon swap(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawLine(QPointF(4, 8), QPointF(19, 8));
        p.drawPolyline(QPolygonF{{15, 4}, {19, 8}, {15, 12}});
        p.drawLine(QPointF(20, 16), QPointF(5, 16));
        p.drawPolyline(QPolygonF{{9, 12}, {5, 16}, {9, 20}});
    });
}

QIcon returnArrow(const QColor& c) {
    return draw(c, [](QPainter& p) {
        QPainterPath path;
        path.moveTo(5, 9);
        path.lineTo(15, 9);
        path.cubicTo(22, 9, 22, 19, 15, 19);
        path.lineTo(9, 19);
        p.drawPath(path);
        p.drawPolyline(QPolygonF{{9, 5}, {5, 9}, {9, 13}});
    });
}

QIcon cancel(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(9, 9), QPointF(15, 15));
        p.drawLine(QPointF(15, 9), QPointF(9, 15));
    });
}

QIcon clock(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF{{12, 7}, {12, 12}, {16, 14}});
    });
}

QIcon box(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawPolygon(QPolygonF{{3, 8}, {12, 4}, {21, 8}, {21, 17}, {12, 21}, {3, 17}});
        p.drawPolyline(QPolygonF{{3, 8}, {12, 12}, {21, 8}});
        p.drawLine(QPointF(12, 12), QPointF(12, 21));
    });
}

QIcon pencil(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawPolygon(QPolygonF{{4, 20}, {5, 15}, {16, 4}, {20, 8}, {9, 19}});
        p.drawLine(QPointF(14, 6), QPointF(18, 10));
    });
}

QIcon shop(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawPolyline(QPolygonF{{3, 9}, {5, 4}, {19, 4}, {21, 9}, {3, 9}});
        p.drawPolyline(QPolygonF{{5, 9}, {5, 20}, {19, 20}, {19, 9}});
        p.drawRect(QRectF(10, 14, 4, 6));
    });
}

QIcon image(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.drawEllipse(QPointF(9, 9), 1.5, 1.5);
        p.drawPolyline(QPolygonF{{3, 17}, {9, 12}, {13, 15}, {16, 12}, {21, 16}});
    });
}

QIcon close(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    });
}

QIcon chevronDown(const QColor& c) {
    return draw(c, [](QPainter& p) { p.drawPolyline(QPolygonF{{6, 9}, {12, 15}, {18, 9}}); });
}

QIcon bin(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawPolyline(QPolygonF{{9, 6}, {9, 3.5}, {15, 3.5}, {15, 6}});
        p.drawPolyline(QPolygonF{{6, 6}, {7, 21}, {17, 21}, {18, 6}});
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
    });
}

QIcon table(const QColor& c) {
    return draw(c, [](QPainter& p) {
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.drawLine(QPointF(3, 9.5), QPointF(21, 9.5));
        p.drawLine(QPointF(3, 15), QPointF(21, 15));
        p.drawLine(QPointF(9.5, 9.5), QPointF(9.5, 20));
    });
}

} // namespace icons
