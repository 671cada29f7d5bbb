#pragma once

#include "wholesale_selection.h"

#include "core/ui/record_delegate.h"

#include <QFont>

#include <functional>

// A product group card of the wholesale list: picture, name (a link to the products page), one row per
// option with its quantity and a three-state tick box.
class GroupCardDelegate : public RecordDelegate {
    Q_OBJECT
public:
    GroupCardDelegate(QAbstractItemView* view, const WholesaleSelection* selection);

    int rowHeight(const QModelIndex& index, int width) const override;
    void paintRow(QPainter* painter, const QRect& rect, const QModelIndex& index, bool hovered,
                  bool pressed) const override;

    static const wholesale::Group& group(const QModelIndex& index);
    // Hit areas inside a row's rectangle.
    QRect nameRect(const QRect& row, const wholesale::Group& group) const;
    static QRect optionRect(const QRect& row, int option);
    // The option under `pointInRow`, or -1.
    static int optionAt(const QRect& row, const wholesale::Group& group, const QPoint& pointInRow);

private:
    const WholesaleSelection* m_selection;
    QFont m_name, m_text, m_bold;
};

// A product box of the purchase summary: name, then per ticked option "- option", minus, quantity, plus.
class SummaryDelegate : public RecordDelegate {
    Q_OBJECT
public:
    // `canRaise(optionId)` tells whether plus is enabled.
    SummaryDelegate(QAbstractItemView* view, std::function<bool(qint64)> canRaise);

    int rowHeight(const QModelIndex& index, int width) const override;
    void paintRow(QPainter* painter, const QRect& rect, const QModelIndex& index, bool hovered,
                  bool pressed) const override;

    static QRect minusRect(const QRect& row, int option);
    static QRect plusRect(const QRect& row, int option);

private:
    std::function<bool(qint64)> m_canRaise;
    QFont m_name, m_text, m_bold;
};
