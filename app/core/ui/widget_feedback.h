#pragma once

#include "core/global/user_feedback.h"

#include <QPointer>

class GlobalLoading;
class QWidget;

// Feedback through the window's own parts: the loading overlay, the notification bar, the modal layer
// and the system's save dialog.
class WidgetFeedback : public UserFeedback {
public:
    explicit WidgetFeedback(QWidget* screen);

    // Makes UserFeedback::of answer with this for widgets, and the window's web view the consent
    // browser; called once by the application.
    static void install();

    bool isShown() const override;
    void busy(bool on, const QString& text = QString()) override;
    void show(Kind kind, const QString& text, int durationMs = defaultMs, bool replace = false) override;
    void closeDialog() override;
    QString askSavePath(const QString& title, const QString& suggestedPath, const QString& filter) override;

private:
    QPointer<QWidget> m_screen;
    // Resolved when the work starts: the cover is lifted even if the screen closes meanwhile.
    QPointer<GlobalLoading> m_loading;
};
