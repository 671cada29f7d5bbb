#pragma once

#include "core/model/product_model.h"
#include "core/ui/record_delegate.h"

#include <QFont>
#include <QSet>

// One product of the manual order dialog's list: its options reduced to one per distinct text.
struct CatalogueRow {
    qint64 id = 0;
    QString name;
    QString imageUrl;
    QList<ProductOption> options;
    bool operator==(const CatalogueRow& o) const { return id == o.id; }
};

// A product of the manual-add dialog: avatar, name, "옵션 n개"; opened, one row per option (or "단일 상품")
// with an "추가" button.
class CatalogueRowDelegate : public RecordDelegate {
    Q_OBJECT
public:
    static constexpr int kHeader = -2; // the row's header: opens or closes it
    static constexpr int kNothing = -3;

    CatalogueRowDelegate(QAbstractItemView* view, const QSet<qint64>* open);

    int rowHeight(const QModelIndex& index, int width) const override;
    void paintRow(QPainter* painter, const QRect& rect, const QModelIndex& index, bool hovered,
                  bool pressed) const override;

    // What is under the point: kHeader, the option whose "추가" it is (-1 for a product without options), or
    // kNothing.
    static int addButtonAt(const QRect& row, const CatalogueRow& product, bool open, const QPoint& point);
    static QRect addButtonRect(const QRect& row, int line);
    static int lineCount(const CatalogueRow& product);

private:
    const QSet<qint64>* m_open;
    QFont m_name, m_small, m_text;
};
