#include "my_app.h"

#include "core/global/auth_service.h"
#include "core/global/global_loading.h"
#include "core/global/navigator.h"
#include "core/global/webview_manager.h"
#include "core/ui/loading_overlay.h"
#include "core/ui/modal_host.h"
#include "core/ui/notification_bar.h"
#include "core/ui/webview_panel.h"
#include "features/entry/entry_page.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QWindow>

MyApp::MyApp(QWidget* parent)
    : QWidget(parent)
    , m_navigator(new Navigator(this))
    , m_loading(new GlobalLoading(this))
    , m_modals(new ModalHost(this))
    , m_notifications(new NotificationBar(this))
    , m_loadingOverlay(new LoadingOverlay(m_loading, this))
    , m_webviewPanel(new WebviewPanel(this)) {
    setObjectName(QStringLiteral("myApp"));
    setWindowTitle(QStringLiteral("Zorv"));
    setMinimumSize(1024, 720);
    m_navigator->setSignInFactory([](const QString& message) { return new EntryPage(message); });
    connect(m_navigator, &Navigator::screensReplaced, m_modals, &ModalHost::closeAll);
    AuthService::instance().setNavigator(m_navigator);
    // The first screen is always the sign-in screen, also when a token was restored.
    m_navigator->replaceAll(new EntryPage());
    qApp->installEventFilter(this);
}

MyApp::~MyApp() {
    qApp->removeEventFilter(this);
}

void MyApp::_handleInteraction() {
    AuthService& auth = AuthService::instance();
    if (auth.isLoggedIn())
        auth.resetTimer();
}

bool MyApp::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
        // Pointer events reach the window first, whether or not a widget tracks the mouse. Compared by
        // address only: `watched` may be an object that is being destroyed.
        if (watched == windowHandle())
            _handleInteraction();
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        // Unlike hover, Qt never synthesises these, so they count wherever they land (popups too).
        // Composed Korean text reaches the focused widget as input-method events, not key presses.
        _handleInteraction();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MyApp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QRect all = rect();
    for (QWidget* layer : {static_cast<QWidget*>(m_navigator), static_cast<QWidget*>(m_modals),
                           static_cast<QWidget*>(m_loadingOverlay), static_cast<QWidget*>(m_webviewPanel)})
        layer->setGeometry(all);
    if (m_notifications->isVisible())
        m_notifications->place();
}

void MyApp::closeEvent(QCloseEvent* event) {
    // Closing goes through onWindowClose so the web view is stopped and released first.
    event->ignore();
    if (!m_closing)
        onWindowClose();
}

QCoro::Task<> MyApp::onWindowClose() {
    m_closing = true;
    QPointer<MyApp> self(this);
    co_await WebviewManager::instance().hide();
    if (self) {
        self->hide();
        self->deleteLater();
    }
    QCoreApplication::quit();
}
