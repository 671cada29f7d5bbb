#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;

// What a model tells the person who started something: the window's busy cover, its coloured bar, its
// dialogs. Models see only this; the window provides it (core/ui/widget_feedback).
class UserFeedback {
public:
    enum class Kind { success, error, warning };
    static constexpr int defaultMs = 4000;

    virtual ~UserFeedback() = default;

    // Feedback for the screen `context` (a widget of the window), kept by the caller for as long as
    // its work runs. Without a context, or before the window installed its provider, it shows nothing.
    static std::unique_ptr<UserFeedback> of(QObject* context);
    using Provider = std::function<std::unique_ptr<UserFeedback>(QObject* context)>;
    static void setProvider(Provider provider);

    // The screen that started the work is still on display: messages meant for a screen closed
    // meanwhile are dropped.
    virtual bool isShown() const { return false; }
    // Covers the window (with a line of text) until busy(false); ends even if the screen is gone.
    virtual void busy(bool, const QString& = QString()) {}
    // A coloured bar over the screen, shown only while it is; `replace` removes the current one first.
    virtual void show(Kind, const QString&, int = defaultMs, bool = false) {}
    // Closes the dialog on top of the window, if any.
    virtual void closeDialog() {}
    // The save dialog: the chosen path, or an empty text on cancel.
    virtual QString askSavePath(const QString&, const QString&, const QString&) { return QString(); }

    void success(const QString& text, int ms = defaultMs) { show(Kind::success, text, ms); }
    void error(const QString& text, int ms = defaultMs) { show(Kind::error, text, ms); }
    void warning(const QString& text, int ms = defaultMs) { show(Kind::warning, text, ms); }
};
