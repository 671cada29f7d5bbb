#pragma once

#include <QColor>
#include <QLabel>

class QPainter;

// A small coloured label naming a marketplace, given its key or Korean label.
class PlatformBadge : public QLabel {
    Q_OBJECT
public:
    struct Style {
        QString text;
        QColor background;
    };
    static Style styleFor(const QString& platform);
    // The badge drawn into a painted row at `topLeft`, `height` high; returns its width.
    static int paintAt(QPainter* painter, QPoint topLeft, int height, const QString& platform);

    explicit PlatformBadge(const QString& platform, QWidget* parent = nullptr);

    void setPlatform(const QString& platform);
    QColor background() const { return m_style.background; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style m_style;
};
