#include "kit.h"

#include <QPainter>
#include <QPolygonF>

#include <QFrame>
#include <QLabel>

namespace kit {

QLabel* label(const QString& text, QWidget* parent, int size, bool bold, const QColor& colour) {
    auto* l = new QLabel(text, parent);
    l->setFont(theme::font(size, bold));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

void whiteCard(QFrame* frame) {
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Window, theme::surface);
    frame->setPalette(pal);
    frame->setFrameShape(QFrame::StyledPanel);
}

QFrame* card(QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    whiteCard(frame);
    return frame;
}

QFrame* panel(QWidget* parent, const QString& name, int radius) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setStyleSheet(
        QStringLiteral("#%1 { background: white; border-radius: %2px; }").arg(name).arg(radius));
    return frame;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, theme::divider);
    line->setPalette(pal);
    return line;
}

QLabel* pill(QWidget* parent, const QColor& colour, const char* name) {
    auto* l = new QLabel(QStringLiteral("0"), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(theme::font(12, true));
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumWidth(28);
    l->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 10px; padding: 2px 8px;")
                         .arg(colour.name()));
    return l;
}

void paintTick(QPainter* p, const QRect& box, Tick tick) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (tick == Tick::none) {
        p->setPen(QPen(theme::textSecondary, 2));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 3, 3);
    } else {
        p->setPen(Qt::NoPen);
        p->setBrush(theme::primary);
        p->drawRoundedRect(QRectF(box), 4, 4);
        p->setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (tick == Tick::ticked)
            p->drawPolyline(QPolygonF{{box.left() + 5.5, box.center().y() + 1.0},
                                      {box.left() + 9.5, box.center().y() + 5.0},
                                      {box.right() - 4.5, box.center().y() - 4.0}});
        else
            p->drawLine(QPointF(box.left() + 6, box.center().y() + 1),
                        QPointF(box.right() - 5, box.center().y() + 1));
    }
    p->restore();
}

} // namespace kit
