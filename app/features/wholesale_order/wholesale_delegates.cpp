#include "wholesale_delegates.h"

#include "core/ui/icons.h"
#include "core/ui/kit.h"
#include "core/ui/network_image.h"
#include "core/ui/record_list_model.h"
#include "core/ui/theme.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace {

using GroupModel = RecordListModel<wholesale::Group, QString>;

// Card geometry.
constexpr int kGap = 12; // between cards
constexpr int kPad = 16;
constexpr int kImage = 60;
constexpr int kHeader = kPad + kImage + 12; // down to the divider
constexpr int kOptionsTop = kHeader + 8;
constexpr int kOptionRow = 40;
constexpr int kTick = 22;

// Summary geometry.
constexpr int kBoxGap = 8;
constexpr int kBoxPad = 12;
constexpr int kBoxName = 24;
constexpr int kBoxRow = 34;
constexpr int kButton = 26;
constexpr int kQuantity = 48;

const QColor kCardBorder{0xEE, 0xEE, 0xEE};
const QColor kDisabled{0xBD, 0xBD, 0xBD};

void card(QPainter* p, const QRectF& r, const QColor& fill) {
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(kCardBorder, 1));
    p->setBrush(fill);
    p->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace

GroupCardDelegate::GroupCardDelegate(QAbstractItemView* view, const WholesaleSelection* selection)
    : RecordDelegate(view)
    , m_selection(selection)
    , m_name(theme::font(12, true))
    , m_text(theme::font(11))
    , m_bold(theme::font(11, true)) {}

const wholesale::Group& GroupCardDelegate::group(const QModelIndex& index) {
    return static_cast<const GroupModel&>(*index.model()).record(index.row());
}

int GroupCardDelegate::rowHeight(const QModelIndex& index, int) const {
    return kOptionsTop + int(group(index).items.size()) * kOptionRow + 8 + kGap;
}

QRect GroupCardDelegate::nameRect(const QRect& row, const wholesale::Group& g) const {
    const int left = row.left() + kPad + kImage + 16;
    const int width =
        qMin(QFontMetrics(m_name).horizontalAdvance(g.productName) + 2, row.right() - kPad - left);
    const int height = QFontMetrics(m_name).height();
    return QRect(left, row.top() + kPad + (kImage - height) / 2, qMax(0, width), height);
}

QRect GroupCardDelegate::optionRect(const QRect& row, int option) {
    return QRect(row.left() + 1, row.top() + kOptionsTop + option * kOptionRow, row.width() - 2, kOptionRow);
}

int GroupCardDelegate::optionAt(const QRect& row, const wholesale::Group& g, const QPoint& point) {
    for (int i = 0; i < g.items.size(); ++i)
        if (optionRect(row, i).contains(point))
            return i;
    return -1;
}

void GroupCardDelegate::paintRow(QPainter* p, const QRect& rect, const QModelIndex& index, bool, bool) const {
    const wholesale::Group& g = group(index);
    const QRect c = rect.adjusted(0, 0, 0, -kGap);
    card(p, c, theme::surface);

    // Picture of the first option, or a grey box with an image icon.
    const QRect image(c.left() + kPad, c.top() + kPad, kImage, kImage);
    paintThumbnail(p, image, g.items.first().imageUrl.value_or(QString()), false, 8);

    p->setFont(m_name);
    p->setPen(theme::textPrimary);
    const QRect name = nameRect(c, g);
    p->drawText(
        QRect(name.left(), name.top(), c.right() - kPad - name.left(), name.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(m_name).elidedText(g.productName, Qt::ElideRight, c.right() - kPad - name.left()));
    p->setPen(QPen(theme::divider, 1));
    p->drawLine(c.left() + kPad, c.top() + kHeader, c.right() - kPad, c.top() + kHeader);

    for (int i = 0; i < g.items.size(); ++i) {
        const StockItem& line = g.items[i];
        const QRect row = optionRect(c, i);
        const QRect tick(row.right() - kPad - kTick, row.center().y() - kTick / 2 + 1, kTick, kTick);
        const QString quantity = QString::number(line.quantity) + QStringLiteral("개");
        const int quantityWidth = QFontMetrics(m_bold).horizontalAdvance(quantity);
        const QRect quantityRect(tick.left() - 16 - quantityWidth, row.top(), quantityWidth, row.height());
        p->setFont(m_text);
        p->setPen(theme::textSecondary);
        const int textWidth = quantityRect.left() - 12 - (row.left() + kPad);
        p->drawText(QRect(row.left() + kPad, row.top(), textWidth, row.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(m_text).elidedText(line.optionConfig, Qt::ElideRight, textWidth));
        p->setFont(m_bold);
        p->setPen(theme::textPrimary);
        p->drawText(quantityRect, Qt::AlignRight | Qt::AlignVCenter, quantity);

        const auto state = m_selection->state(line);
        kit::paintTick(p, tick,
                       state == WholesaleSelection::Tick::unticked ? kit::Tick::none
                       : state == WholesaleSelection::Tick::ticked ? kit::Tick::ticked
                                                                   : kit::Tick::partial);
    }
}

SummaryDelegate::SummaryDelegate(QAbstractItemView* view, std::function<bool(qint64)> canRaise)
    : RecordDelegate(view)
    , m_canRaise(std::move(canRaise))
    , m_name(theme::font(11, true))
    , m_text(theme::font(10))
    , m_bold(theme::font(10, true)) {}

int SummaryDelegate::rowHeight(const QModelIndex& index, int) const {
    return kBoxPad + kBoxName + 4 + int(GroupCardDelegate::group(index).items.size()) * kBoxRow + 8 + kBoxGap;
}

QRect SummaryDelegate::plusRect(const QRect& row, int option) {
    const int top = row.top() + kBoxPad + kBoxName + 4 + option * kBoxRow + (kBoxRow - kButton) / 2;
    return QRect(row.right() - kBoxPad - kButton, top, kButton, kButton);
}

QRect SummaryDelegate::minusRect(const QRect& row, int option) {
    return plusRect(row, option).translated(-(kButton + kQuantity), 0);
}

void SummaryDelegate::paintRow(QPainter* p, const QRect& rect, const QModelIndex& index, bool, bool) const {
    const wholesale::Group& g = GroupCardDelegate::group(index);
    const QRect box = rect.adjusted(0, 0, 0, -kBoxGap);
    card(p, box, QColor(0xFA, 0xFA, 0xFA));
    p->setFont(m_name);
    p->setPen(theme::textPrimary);
    const QRect name(box.left() + kBoxPad, box.top() + kBoxPad, box.width() - 2 * kBoxPad, kBoxName);
    p->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(m_name).elidedText(g.productName, Qt::ElideRight, name.width()));
    for (int i = 0; i < g.items.size(); ++i) {
        const StockItem& copy = g.items[i];
        const QRect minus = minusRect(box, i);
        const QRect plus = plusRect(box, i);
        const QRect quantity(minus.right() + 1, minus.top(), kQuantity, kButton);
        const int rowTop = box.top() + kBoxPad + kBoxName + 4 + i * kBoxRow;
        const QRect text(box.left() + kBoxPad, rowTop, minus.left() - 8 - (box.left() + kBoxPad), kBoxRow);
        p->setFont(m_text);
        p->setPen(theme::textSecondary);
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(m_text).elidedText(QStringLiteral("- ") + copy.optionConfig, Qt::ElideRight,
                                                    text.width()));
        p->setFont(m_bold);
        p->setPen(theme::textPrimary);
        p->drawText(quantity, Qt::AlignCenter, QString::number(copy.quantity) + QStringLiteral("개"));
        const bool raisable = m_canRaise && m_canRaise(copy.optionId);
        p->setRenderHint(QPainter::Antialiasing);
        for (const bool isPlus : {false, true}) {
            const QRectF b = QRectF(isPlus ? plus : minus).adjusted(3, 3, -3, -3);
            const QColor colour = isPlus && !raisable ? kDisabled : theme::textPrimary;
            p->setPen(QPen(colour, 1.6));
            p->setBrush(Qt::NoBrush);
            p->drawEllipse(b);
            p->drawLine(QPointF(b.left() + 5, b.center().y()), QPointF(b.right() - 5, b.center().y()));
            if (isPlus)
                p->drawLine(QPointF(b.center().x(), b.top() + 5), QPointF(b.center().x(), b.bottom() - 5));
        }
    }
}
