/*
 * Draws a rotating arc whose timer runs only between show and hide events.
 */
#include "spinner.h"

#include <QPainter>
#include <QTimer>

Spinner::Spinner(int diameter, int stroke, QColor colour, QColor track, QWidget* parent)
    : QWidget(parent)
    , m_stroke(stroke)
    , m_colour(colour)
    , m_track(track)
    , m_timer(new QTimer(this)) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 6 degrees every 16 ms: a full turn takes 60 ticks, about a second.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the stroke falls outside the path: stroke 4 gives an inset of 2.5.
    const qreal inset = m_stroke / 2.0 + 0.5;
    const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    if (m_track.alpha() > 0) {
        p.setPen(QPen(m_track, m_stroke));
        p.drawEllipse(circle);
    }
    p.setPen(QPen(m_colour, m_stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt takes sixteenths of a degree, counter-clockwise positive; the minus makes the arc turn
    // clockwise.
    p.drawArc(circle, -m_angle * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent*) {
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent*) {
    m_timer->stop();
}
