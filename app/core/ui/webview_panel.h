#pragma once

#include <QPointer>
#include <QWidget>

class QToolButton;
class QWebEngineView;
class Spinner;

// Draws WebviewManager: a dimmed window, the 1000 × 700 web view in the middle and a close icon.
// Until a web view's first page has loaded, a spinner stands in its place instead of a blank page.
class WebviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit WebviewPanel(QWidget* window);

    QToolButton* closeButton() const { return m_close; }
    Spinner* spinner() const { return m_spinner; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    void relayout();

    QToolButton* m_close;
    Spinner* m_spinner;
    // The web view last shown, and whether its first load has finished.
    QPointer<QWebEngineView> m_view;
    bool m_firstLoadDone = false;
};
