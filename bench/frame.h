#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

// What one frame does after a change: posted layout and polish events, deletions, then painting `page`.
inline void settleFrame(QWidget* page) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    page->repaint();
}

// Painting only happens once the window is exposed.
inline void waitExposed(QWidget* page) {
    for (int i = 0; i < 100 && !(page->windowHandle() && page->windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
