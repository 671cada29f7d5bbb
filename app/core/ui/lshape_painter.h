#pragma once

#include <QLineF>
#include <QList>
#include <QWidget>

// Tree connector: ├ for an entry, └ for the last one.
class LShapePainter : public QWidget {
    Q_OBJECT
public:
    explicit LShapePainter(bool isLast, QWidget* parent = nullptr);

    static QList<QLineF> lines(qreal width, qreal height, bool isLast);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isLast;
};
