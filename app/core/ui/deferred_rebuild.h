#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Rebuilds a view once per turn of the event loop however many notifications came, and only while it is
// shown: a hidden view rebuilds when it is shown again.
class DeferredRebuild {
public:
    DeferredRebuild(QWidget* view, std::function<void()> rebuild)
        : m_view(view)
        , m_rebuild(std::move(rebuild)) {}

    // Something the view shows changed.
    void request() {
        m_dirty = true;
        if (m_scheduled || !m_view || !m_view->isVisible())
            return;
        m_scheduled = true;
        QTimer::singleShot(0, m_view, [this] {
            m_scheduled = false;
            if (m_dirty && m_view->isVisible())
                m_rebuild();
        });
    }
    // From the view's showEvent.
    void shown() {
        if (m_dirty)
            m_rebuild();
    }
    // From the start of the view's rebuild.
    void done() { m_dirty = false; }

private:
    QPointer<QWidget> m_view;
    std::function<void()> m_rebuild;
    bool m_dirty = true;
    bool m_scheduled = false;
};
