#include "global_loading.h"

#include <QPointer>
#include <QTimer>

GlobalLoading* GlobalLoading::of(const QObject* context) {
    if (!context)
        return nullptr;
    const QObject* root = context;
    while (root->parent())
        root = root->parent();
    return root->findChild<GlobalLoading*>(QString(), Qt::FindDirectChildrenOnly);
}

void GlobalLoading::show(const QString& message) {
    if (m_isLoading && m_message.isNull() == message.isNull() && m_message == message)
        return;
    m_isLoading = true;
    m_message = message;
    safeNotify();
}

void GlobalLoading::hide() {
    if (!m_isLoading)
        return;
    m_isLoading = false;
    m_message = QString();
    safeNotify();
}

// Never synchronously: show() and hide() may be called while a screen is being built.
void GlobalLoading::safeNotify() {
    QTimer::singleShot(0, this, [this] { notify(); });
}
