#pragma once

#include <QAbstractButton>

// A round colour choice; a checked dot has a dark ring and a white check.
class ColorDot : public QAbstractButton {
    Q_OBJECT
public:
    ColorDot(QColor color, int diameter, QColor ring, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    int m_diameter;
    QColor m_ring;
};
