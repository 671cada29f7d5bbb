#pragma once

#include <QWidget>

class QToolButton;

// Draws WebviewManager: a dimmed window, the 1000 × 700 web view in the middle and a close icon.
class WebviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit WebviewPanel(QWidget* window);

    QToolButton* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    void relayout();

    QToolButton* m_close;
};
