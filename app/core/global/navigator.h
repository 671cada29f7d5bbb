#pragma once

#include <QStackedWidget>

#include <functional>

// The stack of screens. Sign-in replaces itself with the main window; a sign-out replaces
// everything with a fresh sign-in screen.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    using SignInFactory = std::function<QWidget*(const QString& message)>;

    explicit Navigator(QWidget* parent = nullptr);

    void setSignInFactory(SignInFactory factory) { m_signInFactory = std::move(factory); }
    // Shows `screen` as the only screen; the others are deleted once control returns to the event loop.
    void replaceAll(QWidget* screen);
    Q_INVOKABLE void resetToSignIn(const QString& message);
    QWidget* current() const { return currentWidget(); }

signals:
    void screensReplaced();

private:
    SignInFactory m_signInFactory;
};
