/*
 * Declares a fixed-size widget that owns its timer and keeps the rotation angle between paints.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// A circular progress indicator that turns while visible.
class Spinner : public QWidget {
    Q_OBJECT
public:
    Spinner(int diameter, int stroke, QColor colour, QColor track = Qt::transparent,
            QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_stroke;
    QColor m_colour;
    QColor m_track;
    QTimer* m_timer;
    // Degrees, kept in 0 to 359 by the timer's modulo.
    int m_angle = 0;
};
