#include "lshape_painter.h"

#include <QPainter>

LShapePainter::LShapePainter(bool isLast, QWidget* parent)
    : QWidget(parent)
    , m_isLast(isLast) {}

QList<QLineF> LShapePainter::lines(qreal w, qreal h, bool isLast) {
    return {QLineF(w / 2, 0, w / 2, isLast ? h / 2 : h), QLineF(w / 2, h / 2, w, h / 2)};
}

void LShapePainter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 1));
    painter.drawLines(lines(width(), height(), m_isLast));
}
