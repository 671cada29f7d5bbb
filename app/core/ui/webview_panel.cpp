/*
 * Covers the window with a dimmed layer around the shared web view. WebviewManager's changed
 * signal leads to sync(), which hides the panel or adopts the manager's current view, and
 * relayout() then centres it. The close button only reports to the manager; the panel itself hides
 * in sync(). The end of a first load also runs sync(), which swaps the spinner for the page.
 */
#include "webview_panel.h"

#include "core/global/webview_manager.h"
#include "spinner.h"

#include <QPainter>
#include <QToolButton>
#include <QWebEngineView>

WebviewPanel::WebviewPanel(QWidget* window)
    : QWidget(window)
    , m_close(new QToolButton(this))
    , m_spinner(new Spinner(40, 4, Qt::white, QColor(0x9E, 0x9E, 0x9E), this)) {
    setObjectName(QStringLiteral("webviewPanel"));
    m_close->setObjectName(QStringLiteral("webviewClose"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFixedSize(40, 40);
    m_close->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; font-size: 28px; border: none; background: transparent; }"));
    connect(m_close, &QToolButton::clicked, this, [this] { WebviewManager::instance().closePressed(this); });
    m_spinner->setObjectName(QStringLiteral("webviewSpinner"));
    m_spinner->hide();
    connect(&WebviewManager::instance(), &WebviewManager::changed, this, &WebviewPanel::sync);
    hide();
}

void WebviewPanel::sync() {
    WebviewManager& manager = WebviewManager::instance();
    if (!manager.isVisible()) {
        hide();
        return;
    }
    QWebEngineView* view = manager.controller();
    if (view != m_view) {
        // Each show after a hide brings a fresh web view, blank until its first page arrives.
        m_view = view;
        m_firstLoadDone = false;
        connect(view, &QWebEngineView::loadFinished, this, [this, view] {
            // A late signal from a replaced view, or a later page in the same one, changes
            // nothing.
            if (view != m_view || m_firstLoadDone)
                return;
            m_firstLoadDone = true; // a failed load shows its error page rather than spin on
            sync();
        });
    }
    // setParent() hides the widget, so this comes before the setVisible() below.
    if (view->parentWidget() != this)
        view->setParent(this);
    show();
    raise();
    view->setVisible(m_firstLoadDone);
    m_spinner->setVisible(!m_firstLoadDone);
    // Order matters: raised last, the close button stays above the web view and the spinner.
    m_spinner->raise();
    m_close->raise();
    relayout();
}

void WebviewPanel::relayout() {
    m_close->move(width() - 20 - m_close->width(), 20);
    WebviewManager& manager = WebviewManager::instance();
    if (manager.hasController()) {
        QWebEngineView* view = manager.controller();
        // At most 1000 × 700, shrunk to the panel: at 800 × 600 the view fills it.
        const QSize size(std::min(1000, width()), std::min(700, height()));
        view->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    }
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void WebviewPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Black at 153 of 255, which is 60 percent opaque.
    p.fillRect(rect(), QColor(0, 0, 0, 153));
}

void WebviewPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}
