/*
 * Carries feedback calls to the widgets that belong to a screen. install() registers two
 * providers; the one for UserFeedback builds a WidgetFeedback when the context is a widget and
 * gives null otherwise. Each object then forwards its calls to the loading cover, notification
 * bar, modal layer or save dialog, using the screen it was made for.
 */
#include "widget_feedback.h"

#include "core/global/global_loading.h"
#include "core/global/webview_manager.h"
#include "modal_host.h"
#include "notification_bar.h"
#include "save_file_dialog.h"

#include <QWidget>

WidgetFeedback::WidgetFeedback(QWidget* screen)
    : m_screen(screen)
    , m_loading(GlobalLoading::of(screen)) {}

void WidgetFeedback::install() {
    ConsentBrowser::setProvider([] { return &WebviewManager::instance(); });
    UserFeedback::setProvider([](QObject* context) -> std::unique_ptr<UserFeedback> {
        if (auto* widget = qobject_cast<QWidget*>(context))
            return std::make_unique<WidgetFeedback>(widget);
        return nullptr;
    });
}

bool WidgetFeedback::isShown() const {
    return m_screen && m_screen->isVisible();
}

void WidgetFeedback::busy(bool on, const QString& text) {
    // QPointer turns null once the cover is deleted, so a late call does nothing.
    if (!m_loading)
        return;
    if (on)
        m_loading->show(text);
    else
        m_loading->hide();
}

void WidgetFeedback::show(Kind kind, const QString& text, int durationMs, bool replace) {
    if (!m_screen)
        return;
    if (replace)
        NotificationBar::removeCurrent(m_screen);
    // Any kind other than success or error is shown as a warning.
    const NotificationBar::Kind barKind = kind == Kind::success ? NotificationBar::Kind::success
                                          : kind == Kind::error ? NotificationBar::Kind::error
                                                                : NotificationBar::Kind::warning;
    NotificationBar::show(m_screen, text, barKind, durationMs);
}

void WidgetFeedback::closeDialog() {
    // Closes just what top() returns, so dialogs beneath it stay open.
    if (ModalHost* host = ModalHost::of(m_screen); host && host->top())
        host->close(host->top());
}

QString WidgetFeedback::askSavePath(const QString& title, const QString& suggestedPath,
                                    const QString& filter) {
    return askSaveFileName(m_screen, title, suggestedPath, filter);
}
