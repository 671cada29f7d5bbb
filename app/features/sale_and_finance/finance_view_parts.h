#pragma once

#include "core/model/finance_model.h"

#include <QAbstractButton>
#include <QChartView>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>

class FinanceView;
class PlatformBadge;

namespace finance_view {

// Period button or marketplace switch, painted: both change state on every click.
class PillButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { period, toggle };
    PillButton(Kind kind, const QString& text, QColor accent, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    QColor m_accent;
    bool m_selected = false;
};

// A figure that shrinks its font rather than clip when the box is narrow.
class FitLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {24, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The page column; it stands still while the pointer is over the chart so the wheel zooms instead.
class ScrollColumn : public QScrollArea {
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;
    bool locked = false;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// One page of settlements, painted: ten rows, no widget per cell.
class SettlementTable : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 44;
    static constexpr int rowHeight = 44;
    static constexpr int columns = 7;

    explicit SettlementTable(QWidget* parent = nullptr);
    // `firstNumber` is the running number of the first row; it counts down.
    void setRows(QList<FinanceItem> rows, int firstNumber);
    int rowCount() const { return int(m_rows.size()); }
    QString cellText(int row, int column) const;
    static QString headerText(int column);
    int columnWidth(int column) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<FinanceItem> m_rows;
    int m_firstNumber = 0;
};

class PointTooltip : public QFrame {
    Q_OBJECT
public:
    explicit PointTooltip(QWidget* parent = nullptr);
    void showFor(const FinanceItem& item, QPoint anchor);
    QStringList lines() const;

private:
    QLabel* m_date;
    QLabel* m_amount;
    PlatformBadge* m_badge;
};

// Zooms the time axis with the wheel or a pinch, pans by dragging, shows a point's tooltip on a tap.
class ChartView : public QChartView {
    Q_OBJECT
public:
    ChartView(QChart* chart, FinanceView* owner);
    // Zooms the time axis by `factor` (< 1 zooms in) around the horizontal position `x`.
    void zoomTime(qreal factor, qreal x);
    void panTime(qreal dx);

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    // The point markers, painted here: the chart's own markers re-stroke every point on each change.
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    FinanceView* m_owner;
    QHash<QRgb, QPixmap> m_dots;
    QPoint m_pressAt;
    QPoint m_lastDrag;
    bool m_pressed = false;
    bool m_dragged = false;
};

} // namespace finance_view
