#include "catalogue_row_delegate.h"

#include "core/ui/icons.h"
#include "core/ui/network_image.h"
#include "core/ui/record_list_model.h"
#include "core/ui/theme.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kHeaderHeight = 64;
constexpr int kLine = 40;
constexpr int kAvatar = 40;

const CatalogueRow& rowOf(const QModelIndex& index) {
    return static_cast<const RecordListModel<CatalogueRow, qint64>&>(*index.model()).record(index.row());
}
} // namespace

CatalogueRowDelegate::CatalogueRowDelegate(QAbstractItemView* view, const QSet<qint64>* open)
    : RecordDelegate(view)
    , m_open(open)
    , m_name(theme::font(11, true))
    , m_small(theme::font(9))
    , m_text(theme::font(10)) {}

int CatalogueRowDelegate::lineCount(const CatalogueRow& product) {
    return product.options.isEmpty() ? 1 : int(product.options.size());
}

int CatalogueRowDelegate::rowHeight(const QModelIndex& index, int) const {
    const CatalogueRow& row = rowOf(index);
    return kHeaderHeight + (m_open->contains(row.id) ? lineCount(row) * kLine + 8 : 0);
}

QRect CatalogueRowDelegate::addButtonRect(const QRect& row, int line) {
    return QRect(row.right() - 12 - 56, row.top() + kHeaderHeight + line * kLine + 6, 56, kLine - 12);
}

int CatalogueRowDelegate::addButtonAt(const QRect& row, const CatalogueRow& product, bool open,
                                      const QPoint& point) {
    if (point.y() < row.top() + kHeaderHeight)
        return kHeader;
    if (!open)
        return kNothing;
    for (int line = 0; line < lineCount(product); ++line)
        if (addButtonRect(row, line).contains(point))
            return product.options.isEmpty() ? -1 : line;
    return kNothing;
}

void CatalogueRowDelegate::paintRow(QPainter* p, const QRect& rect, const QModelIndex& index, bool hovered,
                                    bool) const {
    const CatalogueRow& row = rowOf(index);
    const bool open = m_open->contains(row.id);
    const QRect header(rect.left(), rect.top(), rect.width(), kHeaderHeight);
    if (hovered)
        p->fillRect(header, QColor(0xF7, 0xF7, 0xF7));
    p->setRenderHint(QPainter::Antialiasing);

    const QRect avatar(header.left() + 8, header.center().y() - kAvatar / 2 + 1, kAvatar, kAvatar);
    paintThumbnail(p, avatar, row.imageUrl, false, kAvatar / 2.0);

    const int left = avatar.right() + 14;
    const int width = header.right() - 36 - left;
    p->setFont(m_name);
    p->setPen(theme::textPrimary);
    p->drawText(QRect(left, header.top() + 12, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(m_name).elidedText(row.name, Qt::ElideRight, width));
    p->setFont(m_small);
    p->setPen(theme::primary);
    p->drawText(QRect(left, header.top() + 34, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("옵션 ") + QString::number(row.options.size()) + QStringLiteral("개"));
    // The arrow that tells open from closed.
    p->setPen(QPen(theme::textSecondary, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c(header.right() - 20, header.center().y());
    if (open)
        p->drawPolyline(QPolygonF{{c.x() - 5, c.y() + 2.5}, {c.x(), c.y() - 2.5}, {c.x() + 5, c.y() + 2.5}});
    else
        p->drawPolyline(QPolygonF{{c.x() - 5, c.y() - 2.5}, {c.x(), c.y() + 2.5}, {c.x() + 5, c.y() - 2.5}});

    if (open) {
        for (int line = 0; line < lineCount(row); ++line) {
            const QRect button = addButtonRect(rect, line);
            const QRect text(rect.left() + 62, rect.top() + kHeaderHeight + line * kLine,
                             button.left() - 8 - (rect.left() + 62), kLine);
            p->setFont(m_text);
            const bool single = row.options.isEmpty();
            p->setPen(single ? theme::textSecondary : theme::textPrimary);
            const QString label = single ? QStringLiteral("단일 상품") : row.options[line].optionConfig;
            p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(m_text).elidedText(label, Qt::ElideRight, text.width()));
            p->setPen(Qt::NoPen);
            p->setBrush(theme::primary);
            p->drawRoundedRect(QRectF(button), 6, 6);
            p->setPen(Qt::white);
            p->drawText(button, Qt::AlignCenter, QStringLiteral("추가"));
        }
    }
    p->setPen(QPen(theme::divider, 1));
    p->drawLine(rect.left() + 8, rect.bottom(), rect.right() - 8, rect.bottom());
}
