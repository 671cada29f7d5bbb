#pragma once

#include <QWidget>

class GlobalLoading;
class QLabel;
class Spinner;

// Draws GlobalLoading: a dimmed window that takes every pointer event, a spinner and the message.
class LoadingOverlay : public QWidget {
    Q_OBJECT
public:
    LoadingOverlay(GlobalLoading* loading, QWidget* window);

    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    void relayout();

    GlobalLoading* m_loading;
    Spinner* m_spinner;
    QLabel* m_text;
};
