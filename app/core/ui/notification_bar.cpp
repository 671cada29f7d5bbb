/*
 * Shows one message at a time in a bar that belongs to a window. The static calls find the bar
 * through the caller's widget and end in display(), which restyles, places and shows it, then
 * starts the timer that hides it. An event filter on the window keeps the bar in position while it
 * is visible.
 */
#include "notification_bar.h"

#include "theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

NotificationBar::NotificationBar(QWidget* window)
    : QFrame(window)
    , m_label(new QLabel(this))
    , m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("notificationBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 14);
    m_label->setWordWrap(true);
    m_label->setFont(theme::font(11, true));
    m_label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    layout->addWidget(m_label);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QWidget::hide);
    window->installEventFilter(this);
    QFrame::hide();
}

NotificationBar* NotificationBar::of(const QWidget* context) {
    if (!context)
        return nullptr;
    // The bar must be a direct child of the window; otherwise show() finds nothing and drops the
    // message.
    const QWidget* root = context->window();
    return root ? root->findChild<NotificationBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void NotificationBar::show(QWidget* context, const QString& text, Kind kind, int durationMs) {
    if (NotificationBar* bar = of(context))
        bar->display(text, kind, durationMs);
}

void NotificationBar::success(QWidget* context, const QString& text, int durationMs) {
    show(context, text, Kind::success, durationMs);
}

void NotificationBar::error(QWidget* context, const QString& text, int durationMs) {
    show(context, text, Kind::error, durationMs);
}

void NotificationBar::warning(QWidget* context, const QString& text, int durationMs) {
    show(context, text, Kind::warning, durationMs);
}

void NotificationBar::removeCurrent(QWidget* context) {
    if (NotificationBar* bar = of(context)) {
        bar->m_timer->stop();
        bar->QFrame::hide();
    }
}

QString NotificationBar::text() const {
    return m_label->text();
}

void NotificationBar::display(const QString& text, Kind kind, int durationMs) {
    m_kind = kind;
    const QColor colour = kind == Kind::success ? theme::success
                          : kind == Kind::error ? theme::error
                                                : theme::warning;
    setStyleSheet(
        QStringLiteral("#notificationBar { background: %1; border-radius: 6px; }").arg(colour.name()));
    m_label->setText(text);
    // Placed after the text is set, since the wrapped text decides the height.
    place();
    // Qualified because the static show() of this class hides the inherited one.
    QFrame::show();
    raise();
    // Restarting drops the time left: a 4000 ms message replaced after 3000 ms gives the new one
    // its full 4000.
    m_timer->start(durationMs);
}

void NotificationBar::place() {
    const QWidget* window = parentWidget();
    // A window 1000 wide gives a bar of 640 at x 180; one 500 wide gives 452 at x 24.
    const int width = std::min(640, window->width() - 48);
    adjustSize();
    const int height = std::max(48, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    setGeometry((window->width() - width) / 2, window->height() - height - 24, width, height);
}

bool NotificationBar::eventFilter(QObject* watched, QEvent* event) {
    // A hidden bar can skip this, as display() places it anew.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QFrame::eventFilter(watched, event);
}
