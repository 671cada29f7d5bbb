#include "loading_overlay.h"

#include "core/global/global_loading.h"
#include "spinner.h"
#include "theme.h"

#include <QLabel>
#include <QPainter>

LoadingOverlay::LoadingOverlay(GlobalLoading* loading, QWidget* window)
    : QWidget(window)
    , m_loading(loading)
    , m_spinner(new Spinner(40, 4, Qt::white, QColor(0x9E, 0x9E, 0x9E), this))
    , m_text(new QLabel(this)) {
    setObjectName(QStringLiteral("loadingOverlay"));
    m_text->setObjectName(QStringLiteral("loadingMessage"));
    m_text->setFont(theme::font(16, true));
    m_text->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_text->setWordWrap(true);
    connect(loading, &GlobalLoading::changed, this, &LoadingOverlay::sync);
    hide();
}

QString LoadingOverlay::message() const {
    return m_text->isVisible() ? m_text->text() : QString();
}

void LoadingOverlay::sync() {
    if (!m_loading->isLoading()) {
        hide();
        return;
    }
    m_text->setText(m_loading->message());
    m_text->setVisible(!m_loading->message().isEmpty());
    show();
    raise();
    // The web view panel lies above this overlay.
    if (QWidget* panel =
            parentWidget()->findChild<QWidget*>(QStringLiteral("webviewPanel"), Qt::FindDirectChildrenOnly);
        panel && panel->isVisible())
        panel->raise();
    relayout();
}

void LoadingOverlay::relayout() {
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    m_text->setGeometry(24, m_spinner->geometry().bottom() + 1 + 16, width() - 48, 80);
}

void LoadingOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void LoadingOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 128));
}
