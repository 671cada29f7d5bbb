#pragma once

#include "sale_figures.h"

#include <QAbstractButton>
#include <QChartView>
#include <QFrame>
#include <QLabel>
#include <QStyledItemDelegate>

class ConditionalTooltip;
class NetworkImage;
class QBarSet;
class QCategoryAxis;
class QStackedBarSeries;
class QGridLayout;
class QToolButton;
class QVBoxLayout;

namespace sale_view {

// One line of text cut with an ellipsis; optionally a link that emits `clicked`.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return m_text; }
    void setClickable(bool clickable);
    QSize minimumSizeHint() const override { return {16, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_text;
    bool m_clickable = false;
};

// A product name: bold, one line, a link; the full name as a tooltip when it does not fit.
class NameCell : public QWidget {
    Q_OBJECT
public:
    explicit NameCell(QWidget* parent = nullptr);
    void setName(const QString& name);
    QString name() const { return m_name; }
    ConditionalTooltip* tooltip() const { return m_tooltip; }
    ElidedLabel* label() const { return m_label; }

signals:
    void clicked(const QString& name);

private:
    QString m_name;
    ConditionalTooltip* m_tooltip = nullptr;
    ElidedLabel* m_label = nullptr;
};

// Period choice: blue on light blue with a blue outline when selected, grey otherwise.
class PeriodButton : public QAbstractButton {
    Q_OBJECT
public:
    PeriodButton(const QString& text, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected = false;
};

// A small rounded badge: an arrow or trend mark and a percentage, in red or blue.
class TrendBadge : public QWidget {
    Q_OBJECT
public:
    enum class Mark { arrow, trend };
    TrendBadge(Mark mark, QWidget* parent = nullptr);
    void set(bool rise, const QString& text);
    QString text() const { return m_text; }
    bool isRise() const { return m_rise; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Mark m_mark;
    bool m_rise = true;
    QString m_text;
};

// What a recommendation card reads at its right: "예상 " + units + "개".
QString forecastQuantityText(const sale_figures::Recommendation& entry);

// The recommendation strip's cards, painted: picture, name, trend badge and expected units. 280 wide; the
// strip is a horizontal list, so a few hundred recommendations cost only the cards in view.
class ForecastDelegate : public QStyledItemDelegate {
public:
    static constexpr int cardWidth = 280;
    static constexpr int cardHeight = 84;
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {cardWidth + 12, cardHeight};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// A month or week pair: the current net, the previous one and the change.
class GrowthCard : public QFrame {
    Q_OBJECT
public:
    GrowthCard(const QString& title, int days, QWidget* parent = nullptr);
    void set(const sale_figures::Growth& growth);
    TrendBadge* badge() const { return m_badge; }
    QString valueText() const;
    QString previousTitle() const;
    QString previousText() const;
    QString changeText() const;
    QColor changeColour() const;

private:
    TrendBadge* m_badge;
    QLabel* m_value;
    QLabel* m_previousTitle;
    QLabel* m_previous;
    QLabel* m_change;
};

// The three-month trend: slope per day, average and expected monthly change.
class TrendCard : public QFrame {
    Q_OBJECT
public:
    explicit TrendCard(QWidget* parent = nullptr);
    void set(const sale_figures::Trend& trend);
    TrendBadge* badge() const { return m_badge; }
    QString headlineText() const;
    QString averageText() const;
    QString changeText() const;
    QColor changeColour() const;

private:
    TrendBadge* m_badge;
    QLabel* m_headline;
    QLabel* m_average;
    QLabel* m_change;
};

// The dark tooltip of one day's bar.
class BarTooltip : public QFrame {
    Q_OBJECT
public:
    explicit BarTooltip(QWidget* parent = nullptr);
    void set(const sale_figures::DayBar& bar);
    QStringList lines() const;

private:
    QList<QLabel*> m_lines;
};

// Stacked daily bars: confirmed, pending, cancelled; value axes labelled in 만 and MM/dd.
class SalesChart : public QChartView {
    Q_OBJECT
public:
    explicit SalesChart(QWidget* parent = nullptr);
    void setBars(const QList<sale_figures::DayBar>& bars, int days);
    QBarSet* confirmedSet() const { return m_confirmed; }
    QBarSet* pendingSet() const { return m_pending; }
    QBarSet* cancelledSet() const { return m_cancelled; }
    QStackedBarSeries* series() const { return m_series; }
    QCategoryAxis* axisX() const { return m_axisX; }
    QCategoryAxis* axisY() const { return m_axisY; }
    const QList<sale_figures::DayBar>& bars() const { return m_bars; }
    // Relative bar width giving 20, 12 or 6 pixels.
    void fitBarWidth();
    // Shows or hides the tooltip of bar `index` (−1 hides), near `at` in this widget.
    void showTooltip(int index, QPoint at);
    int tooltipIndex() const { return m_tooltipIndex; }
    QStringList tooltipLines() const;

protected:
    void leaveEvent(QEvent* event) override;

private:
    QChart* m_chart;
    QStackedBarSeries* m_series;
    QBarSet* m_confirmed;
    QBarSet* m_pending;
    QBarSet* m_cancelled;
    QCategoryAxis* m_axisX;
    QCategoryAxis* m_axisY;
    BarTooltip* m_tooltip;
    QList<sale_figures::DayBar> m_bars;
    int m_days = 30;
    int m_tooltipIndex = -1;
};

// The product tables' section; while its figures are computed a cover with a progress indicator stands in
// for all of it. A cover rather than a page switch: the tables keep their widgets and the column its height.
class BusySection : public QWidget {
    Q_OBJECT
public:
    explicit BusySection(QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const;
    QWidget* cover() const { return m_cover; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_cover;
};

// Title row of a table card with the pager at its right.
class Pager : public QWidget {
    Q_OBJECT
public:
    explicit Pager(QWidget* parent = nullptr);
    void set(int page, int pages);
    QString text() const;
    QToolButton* previous() const { return m_previous; }
    QToolButton* next() const { return m_next; }

signals:
    void previousClicked();
    void nextClicked();

private:
    QToolButton* m_previous;
    QToolButton* m_next;
    QLabel* m_label;
};

// One row of the margin table, reused across pages.
class MarginRow : public QWidget {
    Q_OBJECT
public:
    explicit MarginRow(QWidget* parent = nullptr);
    void set(int rank, const sale_figures::ProductSaleStat& stat);
    QStringList texts() const;
    NameCell* name() const { return m_name; }
    QColor marginColour() const;

signals:
    void nameClicked(const QString& name);

private:
    QLabel* m_rank;
    NameCell* m_name;
    QLabel* m_cost;
    QLabel* m_average;
    QLabel* m_margin;
    QLabel* m_rate;
};

// One product of the option table with its option lines, reused across pages.
class OptionBlock : public QWidget {
    Q_OBJECT
public:
    explicit OptionBlock(QWidget* parent = nullptr);
    void set(int rank, const sale_figures::ProductSaleStat& stat);
    QStringList texts() const;
    NameCell* name() const { return m_name; }

signals:
    void nameClicked(const QString& name);

private:
    QLabel* m_rank;
    NameCell* m_name;
    QLabel* m_cancelled;
    QLabel* m_sold;
    QLabel* m_total;
    QVBoxLayout* m_optionsLayout;
    QList<QWidget*> m_optionRows;
};

} // namespace sale_view
