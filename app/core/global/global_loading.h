#pragma once

#include "observable.h"

#include <QString>

class QObject;

// The app-wide loading overlay. No nesting count: one hide() ends it.
class GlobalLoading : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    // The instance of the window that holds `context` (a direct child of its outermost parent); null
    // when there is none.
    static GlobalLoading* of(const QObject* context);

    bool isLoading() const { return m_isLoading; }
    // Null when there is no message.
    QString message() const { return m_message; }

    void show(const QString& message = QString());
    void hide();

private:
    void safeNotify();

    bool m_isLoading = false;
    QString m_message;
};
