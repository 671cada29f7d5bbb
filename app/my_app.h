#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class GlobalLoading;
class LoadingOverlay;
class ModalHost;
class Navigator;
class NotificationBar;
class WebviewPanel;

// The application root: one window whose content is a stack of layers — the screens, the
// program's dialogs, notifications, the loading overlay and, on top, the web view panel.
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(QWidget* parent = nullptr);
    ~MyApp() override;

    Navigator* navigator() const { return m_navigator; }
    GlobalLoading* loading() const { return m_loading; }
    ModalHost* modalHost() const { return m_modals; }

    QCoro::Task<> onWindowClose();
    void _handleInteraction();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Navigator* m_navigator;
    GlobalLoading* m_loading;
    ModalHost* m_modals;
    NotificationBar* m_notifications;
    LoadingOverlay* m_loadingOverlay;
    WebviewPanel* m_webviewPanel;
    bool m_closing = false;
};
