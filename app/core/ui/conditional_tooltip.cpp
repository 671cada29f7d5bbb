#include "conditional_tooltip.h"

#include "theme.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

ConditionalTooltip::ConditionalTooltip(const QString& message, QWidget* child, QWidget* parent)
    : QWidget(parent)
    , m_message(message)
    , m_delay(new QTimer(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    m_delay->setSingleShot(true);
    m_delay->setInterval(300);
    connect(m_delay, &QTimer::timeout, this, [this] {
        if (m_overflow && underMouse())
            QToolTip::showText(QCursor::pos(), m_message, this);
    });
}

void ConditionalTooltip::setMessage(const QString& message) {
    if (m_message == message)
        return;
    m_message = message;
    recheck();
}

void ConditionalTooltip::recheck() {
    const QFontMetrics metrics(theme::font(13, true));
    m_overflow = metrics.horizontalAdvance(m_message) > width();
    if (!m_overflow)
        m_delay->stop();
}

void ConditionalTooltip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    recheck();
}

bool ConditionalTooltip::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter:
        if (m_overflow)
            m_delay->start();
        break;
    case QEvent::Leave:
        m_delay->stop();
        QToolTip::hideText();
        break;
    case QEvent::ToolTip:
        return true; // only the delayed tooltip above
    default:
        break;
    }
    return QWidget::event(event);
}
