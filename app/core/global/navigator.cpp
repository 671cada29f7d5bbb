/*
 * Swaps the stack's whole content for one new screen, built by the sign-in factory in the sign-out
 * case.
 */
#include "navigator.h"

Navigator::Navigator(QWidget* parent)
    : QStackedWidget(parent) {}

void Navigator::replaceAll(QWidget* screen) {
    QList<QWidget*> old;
    for (int i = 0; i < count(); ++i)
        old << widget(i);
    addWidget(screen);
    setCurrentWidget(screen);
    for (QWidget* w : old) {
        removeWidget(w);
        w->hide();
        // Deferred, because the call may come from inside the old screen's own handler.
        w->deleteLater();
    }
    emit screensReplaced();
}

void Navigator::resetToSignIn(const QString& message) {
    if (m_signInFactory)
        replaceAll(m_signInFactory(message));
}
