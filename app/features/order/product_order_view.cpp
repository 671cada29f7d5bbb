#include "product_order_view.h"

#include "core/global/market.h"
#include "core/global/navigation.h"
#include "core/ui/icons.h"
#include "core/ui/network_image.h"
#include "core/ui/platform_badge.h"
#include "core/ui/record_delegate.h"
#include "core/ui/record_list_view.h"
#include "core/ui/theme.h"
#include "features/order/product_order_logic.h"
#include "features/order/stock_dialogs.h"
#include "features/order/stock_history_dialog.h"
#include "features/product/product_logic.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace order_view;

namespace {
const QColor& kBlue = theme::primary;
const QColor kGrey{0x9E, 0x9E, 0x9E};
const QColor kGreen = theme::success;
const QColor kOrange = theme::warning;
const QColor kPurple{0x8E, 0x24, 0xAA};
const QColor kRed = theme::error;

struct TabInfo {
    QString label;
    QIcon (*icon)(const QColor&);
    QString empty;
};

const TabInfo& tabInfo(OrderTab tab) {
    static const TabInfo infos[] = {
        {QStringLiteral("결제 완료"), icons::checkCircle, QStringLiteral("발주 대기 중인 주문이 없습니다.")},
        {QStringLiteral("교환 요청"), icons::swap, QStringLiteral("교환 요청된 주문이 없습니다.")},
        {QStringLiteral("반품 요청"), icons::returnArrow, QStringLiteral("반품 요청된 주문이 없습니다.")},
        {QStringLiteral("취소 요청"), icons::cancel, QStringLiteral("취소 요청된 주문이 없습니다.")},
    };
    return infos[int(tab)];
}

QColor claimColour(OrderTab tab) {
    switch (tab) {
    case OrderTab::exchange:
        return kPurple;
    case OrderTab::ret:
        return kOrange;
    case OrderTab::cancel:
        return kRed;
    case OrderTab::normal:
        break;
    }
    return kBlue;
}

QString claimTag(OrderTab tab) {
    switch (tab) {
    case OrderTab::exchange:
        return QStringLiteral("교환 대기");
    case OrderTab::ret:
        return QStringLiteral("반품 대기");
    case OrderTab::cancel:
        return QStringLiteral("취소 대기");
    case OrderTab::normal:
        break;
    }
    return {};
}

AggregatedOrders listOf(const ProductOrderLogic& logic, OrderTab tab) {
    switch (tab) {
    case OrderTab::normal:
        return logic.rankedNormalOrders();
    case OrderTab::exchange:
        return logic.exchangeOrders();
    case OrderTab::ret:
        return logic.returnOrders();
    case OrderTab::cancel:
        return logic.cancelOrders();
    }
    return {};
}

// Card geometry, shared by painting, heights and hit tests.
constexpr int kGap = 10;
constexpr int kPad = 12;
constexpr int kThumb = 50;
constexpr int kOptionRow = 36;

int cardHeight(const ProductCard& card) {
    return kPad + kThumb + 8 + int(card.options.size()) * kOptionRow + kPad + kGap;
}

QRect nameRect(const QRect& row, const QString& name) {
    const QFontMetrics metrics(theme::font(12, true));
    const int left = row.left() + kPad + kThumb + 12;
    const int width = qMin(metrics.horizontalAdvance(name), row.width() - (left - row.left()) - 110);
    return QRect(left, row.top() + kPad, qMax(0, width), kThumb);
}

// Draws `parts` right-aligned ending at `right`, each in its colour; returns the left edge.
int drawRightAligned(QPainter* p, int right, int centreY, const QList<QPair<QString, QColor>>& parts) {
    const QFontMetrics metrics = p->fontMetrics();
    int width = 0;
    for (const auto& part : parts)
        width += metrics.horizontalAdvance(part.first);
    int x = right - width;
    const int left = x;
    for (const auto& [text, colour] : parts) {
        p->setPen(colour);
        const int w = metrics.horizontalAdvance(text);
        p->drawText(QRect(x, centreY - 10, w + 1, 20), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += w;
    }
    return left;
}

class ProductCardDelegate : public RecordDelegate {
public:
    using RecordDelegate::RecordDelegate;

    int rowHeight(const QModelIndex& index, int) const override {
        return cardHeight(recordAt<ProductCard, QString>(index));
    }

    void paintRow(QPainter* p, const QRect& rect, const QModelIndex& index, bool, bool) const override {
        const ProductCard& card = recordAt<ProductCard, QString>(index);
        const QRect frame = rect.adjusted(1, 0, -1, -kGap);
        p->setRenderHint(QPainter::Antialiasing);
        QColor border(0xE0, 0xE0, 0xE0);
        QColor fill = Qt::white;
        if (card.tab == OrderTab::normal) {
            if (card.covered)
                border = kBlue;
        } else {
            const QColor tint = claimColour(card.tab);
            fill = QColor(tint.red(), tint.green(), tint.blue(), 14);
            border = QColor(tint.red(), tint.green(), tint.blue(), 90);
        }
        p->setPen(QPen(border, card.tab == OrderTab::normal && card.covered ? 2 : 1));
        p->setBrush(Qt::white);
        p->drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        if (fill != Qt::white) {
            p->setPen(Qt::NoPen);
            p->setBrush(fill);
            p->drawRoundedRect(QRectF(frame).adjusted(1, 1, -1, -1), 10, 10);
        }
        paintThumbnail(p, QRect(frame.left() + kPad, frame.top() + kPad, kThumb, kThumb), card.imageUrl);
        const QRect name = nameRect(rect, card.name);
        p->setFont(theme::font(12, true));
        p->setPen(theme::textPrimary);
        p->drawText(name.adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(card.name, Qt::ElideRight, name.width() + 1));
        if (card.tab != OrderTab::normal) {
            const QString tag = claimTag(card.tab);
            p->setFont(theme::font(9, true));
            const int w = p->fontMetrics().horizontalAdvance(tag) + 16;
            const QRect box(frame.right() - kPad - w, frame.top() + kPad + kThumb / 2 - 12, w, 24);
            p->setPen(Qt::NoPen);
            p->setBrush(claimColour(card.tab));
            p->drawRoundedRect(box, 12, 12);
            p->setPen(Qt::white);
            p->drawText(box, Qt::AlignCenter, tag);
        }
        const int dividerY = frame.top() + kPad + kThumb + 4;
        p->setPen(QColor(0xEE, 0xEE, 0xEE));
        p->drawLine(frame.left() + kPad, dividerY, frame.right() - kPad, dividerY);
        for (int i = 0; i < card.options.size(); ++i) {
            const OptionRow& option = card.options.at(i);
            const QRect line(frame.left() + kPad, dividerY + 4 + i * kOptionRow, frame.width() - 2 * kPad,
                             kOptionRow);
            p->setFont(theme::font(10, true));
            int right = line.right();
            int left = right;
            if (card.tab == OrderTab::normal) {
                const QList<QPair<QString, QColor>> parts{
                    {QStringLiteral("%1개").arg(option.ordered), kGrey},
                    {QStringLiteral(" - "), theme::textSecondary},
                    {QStringLiteral("%1개").arg(option.inventory), kGreen},
                    {QStringLiteral(" - "), theme::textSecondary},
                    {QStringLiteral("%1개").arg(option.backorder), kOrange},
                    {QStringLiteral(" = "), theme::textSecondary},
                    {QStringLiteral("%1개").arg(qMax<qint64>(0, option.need)),
                     option.need >= 1 ? kBlue : kGrey}};
                const int textWidth = [&] {
                    int w = 0;
                    for (const auto& part : parts)
                        w += p->fontMetrics().horizontalAdvance(part.first);
                    return w;
                }();
                const QRect box(right - textWidth - 20, line.center().y() - 13, textWidth + 20, 26);
                p->setPen(Qt::NoPen);
                p->setBrush(QColor(0xF5, 0xF6, 0xF8));
                p->drawRoundedRect(box, 6, 6);
                left = drawRightAligned(p, right - 10, line.center().y(), parts) - 10;
            } else {
                const QColor colour = claimColour(card.tab);
                const QString total = QStringLiteral("총 %1개").arg(option.ordered);
                const int totalWidth = p->fontMetrics().horizontalAdvance(total) + 16;
                QRect chip(right - totalWidth, line.center().y() - 12, totalWidth, 24);
                p->setPen(Qt::NoPen);
                p->setBrush(QColor(colour.red(), colour.green(), colour.blue(), 30));
                p->drawRoundedRect(chip, 12, 12);
                p->setPen(colour);
                p->drawText(chip, Qt::AlignCenter, total);
                left = chip.left() - 6;
                for (auto it = option.chips.crbegin(); it != option.chips.crend(); ++it) {
                    const QString count = QStringLiteral("%1개").arg(it->second);
                    p->setFont(theme::font(9, true));
                    const int countWidth = p->fontMetrics().horizontalAdvance(count);
                    const int badgeWidth =
                        p->fontMetrics().horizontalAdvance(PlatformBadge::styleFor(it->first).text) + 12;
                    const int w = 6 + badgeWidth + 4 + countWidth + 8;
                    const QRect outer(left - w, line.center().y() - 12, w, 24);
                    p->setPen(QColor(0xE0, 0xE0, 0xE0));
                    p->setBrush(Qt::white);
                    p->drawRoundedRect(outer, 12, 12);
                    PlatformBadge::paintAt(p, QPoint(outer.left() + 6, outer.top() + 4), 16, it->first);
                    p->setPen(theme::textPrimary);
                    p->drawText(QRect(outer.left() + 6 + badgeWidth + 4, outer.top(), countWidth + 2, 24),
                                Qt::AlignLeft | Qt::AlignVCenter, count);
                    left = outer.left() - 6;
                }
            }
            p->setFont(theme::font(10));
            p->setPen(theme::textPrimary);
            const QRect textRect(line.left(), line.top(), qMax(0, left - line.left() - 8), line.height());
            p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                        p->fontMetrics().elidedText(option.text, Qt::ElideRight, textRect.width()));
        }
    }
};

// Stock group geometry.
constexpr int kStockHeader = 40;
constexpr int kStockRow = 32;

int groupHeight(const StockGroup& group) {
    return 10 + kStockHeader + 6 + int(group.items.size()) * kStockRow + 10 + 8;
}

QRect pencilRect(const QRect& row) {
    return QRect(row.right() - 10 - 28, row.top() + 10 + 6, 28, 28);
}

QRect arriveRect(const QRect& row, int item) {
    return QRect(row.right() - 10 - 48, row.top() + 10 + kStockHeader + 6 + item * kStockRow + 4, 48, 24);
}

// The clock that opens an option's history, at the row's right end (left of "도착" on backorders).
QRect historyRect(const QRect& row, int item, bool backorder) {
    const int right = backorder ? arriveRect(row, item).left() - 6 : row.right() - 1 - 10;
    return QRect(right - 24, row.top() + 10 + kStockHeader + 6 + item * kStockRow + 4, 24, 24);
}

class StockGroupDelegate : public RecordDelegate {
public:
    StockGroupDelegate(QAbstractItemView* view, bool backorder)
        : RecordDelegate(view)
        , m_backorder(backorder) {}

    int rowHeight(const QModelIndex& index, int) const override {
        return groupHeight(recordAt<StockGroup, QString>(index));
    }

    void paintRow(QPainter* p, const QRect& rect, const QModelIndex& index, bool, bool) const override {
        const StockGroup& group = recordAt<StockGroup, QString>(index);
        const QRect frame = rect.adjusted(1, 0, -1, -8);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QColor(0xEE, 0xEE, 0xEE));
        p->setBrush(Qt::white);
        p->drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        const QString image =
            group.items.isEmpty() ? QString() : group.items.first().imageUrl.value_or(QString());
        paintThumbnail(p, QRect(frame.left() + 10, frame.top() + 10, 40, 40), image);
        p->setFont(theme::font(10, true));
        p->setPen(theme::textPrimary);
        const QRect name(frame.left() + 60, frame.top() + 10, frame.width() - 60 - 48, kStockHeader);
        p->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(group.name, Qt::ElideRight, name.width()));
        icons::pencil(theme::textSecondary).paint(p, pencilRect(rect).adjusted(4, 4, -4, -4));
        const QColor colour = m_backorder ? kOrange : kGreen;
        for (int i = 0; i < group.items.size(); ++i) {
            const StockItem& item = group.items.at(i);
            const int top = frame.top() + 10 + kStockHeader + 6 + i * kStockRow;
            const QRect history = historyRect(rect, i, m_backorder);
            if (item.optionId > 0)
                icons::clock(theme::textSecondary).paint(p, history.adjusted(4, 4, -4, -4));
            const int right = history.left() - 6;
            const QString quantity = QStringLiteral("%1개").arg(item.quantity);
            p->setFont(theme::font(10, true));
            const int qWidth = p->fontMetrics().horizontalAdvance(quantity);
            p->setPen(colour);
            p->drawText(QRect(right - qWidth, top, qWidth + 1, kStockRow), Qt::AlignLeft | Qt::AlignVCenter,
                        quantity);
            p->setFont(theme::font(10));
            p->setPen(theme::textPrimary);
            const QRect text(frame.left() + 14, top, right - qWidth - 12 - frame.left() - 14, kStockRow);
            p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                        p->fontMetrics().elidedText(item.optionConfig, Qt::ElideRight, text.width()));
            if (m_backorder) {
                const QRect button = arriveRect(rect, i);
                p->setPen(Qt::NoPen);
                p->setBrush(kOrange);
                p->drawRoundedRect(button, 6, 6);
                p->setPen(Qt::white);
                p->setFont(theme::font(9, true));
                p->drawText(button, Qt::AlignCenter, QStringLiteral("도착"));
            }
        }
    }

private:
    bool m_backorder;
};

QLabel* emptyText(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("emptyText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(theme::font(11));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(kGrey.name()));
    return label;
}

QFrame* panelFrame(QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: white; border: 1px solid #E6E8EB; border-radius: 12px; }")
            .arg(QLatin1String(name)));
    return frame;
}

QList<QPair<QString, qint64>> chipsOf(const QHash<QString, qint64>& byMarket) {
    QList<QPair<QString, qint64>> chips;
    for (const MarketType* market : MarketType::all())
        if (auto it = byMarket.constFind(market->key); it != byMarket.constEnd())
            chips.append({market->key, it.value()});
    QStringList others;
    for (auto it = byMarket.cbegin(); it != byMarket.cend(); ++it)
        if (!MarketType::fromKey(it.key()))
            others << it.key();
    std::sort(others.begin(), others.end());
    for (const QString& key : std::as_const(others))
        chips.append({key, byMarket.value(key)});
    return chips;
}
} // namespace

namespace order_view {
QList<ProductCard> buildCards(const ProductOrderLogic& logic, OrderTab tab) {
    const AggregatedOrders groups = listOf(logic, tab);
    // The first stock entry of an option id counts, as in the need.
    QHash<qint64, qint64> inventory;
    QHash<qint64, qint64> backorder;
    if (tab == OrderTab::normal) {
        for (const StockItem& item : logic.inventories())
            inventory.insert(item.optionId, inventory.value(item.optionId, item.quantity));
        for (const StockItem& item : logic.backorders())
            backorder.insert(item.optionId, backorder.value(item.optionId, item.quantity));
    }
    const ClaimBreakdown* breakdown = tab == OrderTab::normal ? nullptr : &logic.claimPlatformBreakdown();
    QList<ProductCard> cards;
    cards.reserve(groups.size());
    for (const auto& [name, options] : groups) {
        ProductCard card;
        card.name = name;
        card.tab = tab;
        card.imageUrl = options.isEmpty() ? QString() : options.first().imageUrl.value_or(QString());
        card.covered = true;
        for (const StockItem& option : options) {
            OptionRow row;
            row.text = option.optionConfig;
            row.ordered = option.quantity;
            if (tab == OrderTab::normal) {
                row.inventory = inventory.value(option.optionId);
                row.backorder = backorder.value(option.optionId);
                row.need = row.ordered - row.inventory - row.backorder;
                if (row.need > 0)
                    card.covered = false;
            } else if (breakdown) {
                row.chips = chipsOf(breakdown->value(option.optionId));
            }
            card.options.append(std::move(row));
        }
        cards.append(std::move(card));
    }
    return cards;
}

QString coverText(const OptionRow& row) {
    return QStringLiteral("%1개 - %2개 - %3개 = %4개")
        .arg(row.ordered)
        .arg(row.inventory)
        .arg(row.backorder)
        .arg(qMax<qint64>(0, row.need));
}

bool StockGroup::operator==(const StockGroup& o) const {
    if (name != o.name || items.size() != o.items.size())
        return false;
    for (int i = 0; i < items.size(); ++i) {
        const StockItem& a = items.at(i);
        const StockItem& b = o.items.at(i);
        if (a.optionId != b.optionId || a.quantity != b.quantity || a.optionConfig != b.optionConfig ||
            a.imageUrl != b.imageUrl)
            return false;
    }
    return true;
}

QList<StockGroup> groupStock(const QList<StockItem>& items, const QString& search) {
    const QString needle = search.toLower();
    QList<StockGroup> groups;
    QHash<QString, int> at;
    for (const StockItem& item : items) {
        if (!needle.isEmpty() && !item.productName.toLower().contains(needle))
            continue;
        auto it = at.constFind(item.productName);
        if (it == at.constEnd()) {
            at.insert(item.productName, int(groups.size()));
            groups.append(StockGroup{item.productName, {item}});
        } else {
            groups[it.value()].items.append(item);
        }
    }
    return groups;
}
} // namespace order_view

StockPanel::StockPanel(bool backorder, ProductOrderLogic* logic, ProductLogic* products, QWidget* parent)
    : QFrame(parent)
    , m_backorder(backorder)
    , m_logic(logic)
    , m_products(products) {
    setObjectName(backorder ? QStringLiteral("backorderPanel") : QStringLiteral("inventoryPanel"));
    setStyleSheet(
        QStringLiteral("StockPanel { background: white; border: 1px solid #E6E8EB; border-radius: 12px; }"));
    const QColor colour = backorder ? kOrange : kGreen;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap((backorder ? icons::clock(colour) : icons::box(colour)).pixmap(20, 20));
    header->addWidget(icon);
    auto* title = new QLabel(backorder ? QStringLiteral("미송") : QStringLiteral("재고"), this);
    title->setObjectName(QStringLiteral("panelTitle"));
    title->setFont(theme::font(13, true));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    header->addWidget(title);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("stockSearch"));
    m_search->setPlaceholderText(QStringLiteral("상품명 검색"));
    m_search->addAction(icons::search(theme::textSecondary), QLineEdit::LeadingPosition);
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: none; border-radius: 8px; padding: 6px; }")
            .arg(theme::fieldFill.name()));
    header->addWidget(m_search, 1);
    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setToolTip(QStringLiteral("상품 추가"));
    m_add->setIcon(icons::plus(colour));
    m_add->setAutoRaise(true);
    m_add->setCursor(Qt::PointingHandCursor);
    header->addWidget(m_add);
    column->addLayout(header);

    m_stack = new QStackedWidget(this);
    m_list = new RecordListView(m_stack);
    m_list->setObjectName(QStringLiteral("stockList"));
    m_list->setUniformRows(false);
    m_list->setStyleSheet(QStringLiteral("QListView { border: none; background: transparent; }"));
    m_model = new RecordListModel<StockGroup, QString>(
        [](const StockGroup& g) { return g.name; },
        [](const StockGroup& g, int role) { return role == Qt::DisplayRole ? QVariant(g.name) : QVariant(); },
        m_list);
    auto* delegate = new StockGroupDelegate(m_list, backorder);
    m_list->setItemDelegate(delegate);
    m_list->setModel(m_model);
    m_empty = emptyText(m_stack);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);

    connect(&ThumbnailCache::instance(), &ThumbnailCache::loaded, m_list,
            [this] { m_list->viewport()->update(); });
    connect(m_search, &QLineEdit::textChanged, this, &StockPanel::rebuild);
    connect(m_add, &QToolButton::clicked, this, [this] {
        stock_dialogs::openProductSearch(this, m_logic, m_products,
                                         m_backorder ? stock_dialogs::StockList::backorder
                                                     : stock_dialogs::StockList::inventory);
    });
    connect(delegate, &RecordDelegate::rowClicked, this, [this](const QModelIndex& index, const QPoint& at) {
        const QRect row(QPoint(0, 0),
                        QSize(m_list->viewport()->width(), groupHeight(m_model->record(index.row()))));
        if (pencilRect(row).adjusted(-4, -4, 4, 4).contains(at)) {
            editGroup(index.row());
            return;
        }
        const StockGroup& group = m_model->record(index.row());
        for (int i = 0; i < group.items.size(); ++i) {
            if (historyRect(row, i, m_backorder).adjusted(-2, -2, 2, 2).contains(at)) {
                showHistory(index.row(), i);
                return;
            }
            if (m_backorder && arriveRect(row, i).adjusted(-2, -2, 2, 2).contains(at)) {
                arrive(index.row(), i);
                return;
            }
        }
    });
}

const QList<StockGroup>& StockPanel::groups() const {
    return m_model->records();
}

void StockPanel::rebuild() {
    if (!m_logic)
        return;
    m_model->setRecords(
        groupStock(m_backorder ? m_logic->backorders() : m_logic->inventories(), m_search->text()));
    m_list->doItemsLayout();
    if (m_model->rowCount() == 0) {
        m_empty->setText(!m_search->text().isEmpty() ? QStringLiteral("검색 결과가 없습니다.")
                         : m_backorder               ? QStringLiteral("현재 등록된 미송이 없습니다.")
                                                     : QStringLiteral("현재 등록된 재고가 없습니다."));
        m_stack->setCurrentWidget(m_empty);
    } else {
        m_stack->setCurrentWidget(m_list);
    }
}

void StockPanel::editGroup(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    const StockGroup& group = m_model->record(row);
    stock_dialogs::openQuantityEdit(this, m_logic,
                                    m_backorder ? stock_dialogs::StockList::backorder
                                                : stock_dialogs::StockList::inventory,
                                    group.name, group.items);
}

void StockPanel::arrive(int row, int item) {
    if (!m_backorder || row < 0 || row >= m_model->rowCount() || item < 0 ||
        item >= m_model->record(row).items.size())
        return;
    stock_dialogs::openArrival(this, m_logic, m_model->record(row).items.at(item));
}

void StockPanel::showHistory(int row, int item) {
    if (row < 0 || row >= m_model->rowCount() || item < 0 || item >= m_model->record(row).items.size())
        return;
    const StockGroup& group = m_model->record(row);
    const StockItem& option = group.items.at(item);
    // Lines without a usable option id have no stock rows of their own, hence no history.
    if (option.optionId <= 0)
        return;
    StockHistoryDialog::open(this, option.optionId, group.name, option.optionConfig);
}

ProductOrderView::ProductOrderView(ProductOrderLogic* logic, ProductLogic* products, Navigation* home,
                                   QWidget* parent)
    : QWidget(parent)
    , m_logic(logic)
    , m_products(products)
    , m_home(home) {
    setObjectName(QStringLiteral("productOrderView"));
    m_orderPanel = panelFrame(this, "orderPanel");
    auto* column = new QVBoxLayout(m_orderPanel);
    column->setContentsMargins(14, 10, 14, 12);
    column->setSpacing(10);
    auto* tabs = new QHBoxLayout();
    tabs->setSpacing(4);
    for (int i = 0; i < 4; ++i) {
        auto* button = new QPushButton(m_orderPanel);
        button->setObjectName(QStringLiteral("orderTab%1").arg(i));
        button->setCursor(Qt::PointingHandCursor);
        button->setFlat(true);
        connect(button, &QPushButton::clicked, this, [this, i] { setOrderTab(OrderTab(i)); });
        tabs->addWidget(button);
        m_tabButtons << button;
    }
    tabs->addStretch();
    column->addLayout(tabs);
    m_orderStack = new QStackedWidget(m_orderPanel);
    m_list = new RecordListView(m_orderStack);
    m_list->setObjectName(QStringLiteral("orderList"));
    m_list->setUniformRows(false);
    m_list->setStyleSheet(QStringLiteral("QListView { border: none; background: transparent; }"));
    m_model = new RecordListModel<ProductCard, QString>([](const ProductCard& c) { return c.name; },
                                                        [](const ProductCard& c, int role) {
                                                            return role == Qt::DisplayRole ? QVariant(c.name)
                                                                                           : QVariant();
                                                        },
                                                        m_list);
    auto* delegate = new ProductCardDelegate(m_list);
    m_list->setItemDelegate(delegate);
    m_list->setModel(m_model);
    m_empty = emptyText(m_orderStack);
    m_orderStack->addWidget(m_list);
    m_orderStack->addWidget(m_empty);
    column->addWidget(m_orderStack, 1);
    connect(&ThumbnailCache::instance(), &ThumbnailCache::loaded, m_list,
            [this] { m_list->viewport()->update(); });
    connect(delegate, &RecordDelegate::rowClicked, this, [this](const QModelIndex& index, const QPoint& at) {
        const ProductCard& card = m_model->record(index.row());
        const QRect row(QPoint(0, 0), QSize(m_list->viewport()->width(), cardHeight(card)));
        if (nameRect(row, card.name).contains(at))
            openProduct(card.name);
    });

    m_backorders = new StockPanel(true, logic, products, this);
    m_inventories = new StockPanel(false, logic, products, this);

    m_wideHost = new QWidget(this);
    auto* wide = new QHBoxLayout(m_wideHost);
    wide->setContentsMargins(0, 0, 0, 0);
    wide->setSpacing(16);
    auto* right = new QVBoxLayout();
    right->setSpacing(16);
    wide->addLayout(right);
    m_narrowHost = new QScrollArea(this);
    m_narrowHost->setObjectName(QStringLiteral("narrowScroll"));
    m_narrowHost->setWidgetResizable(true);
    m_narrowHost->setFrameShape(QFrame::NoFrame);
    auto* narrowInner = new QWidget();
    auto* narrow = new QVBoxLayout(narrowInner);
    narrow->setContentsMargins(0, 0, 8, 0);
    narrow->setSpacing(16);
    m_narrowHost->setWidget(narrowInner);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_wideHost);
    outer->addWidget(m_narrowHost);
    m_wide = false; // forces the first arrangement
    applyLayout(true);

    if (logic) {
        connect(logic, &ProductOrderLogic::stockReplaced, this, [this] { m_stockDirty = true; });
        connect(logic, &ProductOrderLogic::changed, this, &ProductOrderView::scheduleRebuild);
    }
    rebuild();
}

const QList<ProductCard>& ProductOrderView::cards() const {
    return m_model->records();
}

void ProductOrderView::applyLayout(bool wide) {
    if (wide == m_wide)
        return;
    m_wide = wide;
    auto* wideLayout = static_cast<QHBoxLayout*>(m_wideHost->layout());
    auto* right = static_cast<QVBoxLayout*>(wideLayout->itemAt(0)->layout());
    auto* narrow = static_cast<QVBoxLayout*>(m_narrowHost->widget()->layout());
    const QList<QWidget*> panels{m_orderPanel, m_backorders, m_inventories};
    if (wide) {
        for (QWidget* w : panels) {
            w->setMinimumHeight(0);
            w->setMaximumHeight(QWIDGETSIZE_MAX);
        }
        wideLayout->insertWidget(0, m_orderPanel, 3);
        wideLayout->setStretch(1, 2);
        right->addWidget(m_backorders, 3);
        right->addWidget(m_inventories, 2);
        m_narrowHost->hide();
        m_wideHost->show();
    } else {
        m_orderPanel->setFixedHeight(600);
        m_backorders->setFixedHeight(400);
        m_inventories->setFixedHeight(300);
        for (QWidget* w : panels)
            narrow->addWidget(w);
        m_wideHost->hide();
        m_narrowHost->show();
    }
}

void ProductOrderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout(window()->width() >= 1200);
}

void ProductOrderView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyLayout(window()->width() >= 1200);
    m_deferred.shown();
}

void ProductOrderView::setOrderTab(OrderTab tab) {
    if (tab == m_tab)
        return;
    m_tab = tab;
    rebuild();
    m_list->scrollToTop();
}

void ProductOrderView::rebuild() {
    m_deferred.done();
    if (!m_logic)
        return;
    const ProductOrderLogic& logic = *m_logic;
    const qint64 totals[] = {
        ProductOrderLogic::total(logic.normalOrders()), ProductOrderLogic::total(logic.exchangeOrders()),
        ProductOrderLogic::total(logic.returnOrders()), ProductOrderLogic::total(logic.cancelOrders())};
    for (int i = 0; i < 4; ++i) {
        const TabInfo& info = tabInfo(OrderTab(i));
        const bool selected = i == int(m_tab);
        const QColor colour = selected ? (i == 0 ? kBlue : claimColour(OrderTab(i))) : kGrey;
        QPushButton* button = m_tabButtons.at(i);
        button->setText(QStringLiteral("%1 (%2)").arg(info.label).arg(totals[i]));
        button->setIcon(info.icon(colour));
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; font-weight: %2; border: none; border-bottom: %3; "
                           "padding: 6px 10px; background: transparent; }")
                .arg(colour.name(), selected ? QStringLiteral("bold") : QStringLiteral("normal"),
                     selected ? QStringLiteral("2px solid %1").arg(colour.name()) : QStringLiteral("none")));
    }
    m_model->setRecords(buildCards(logic, m_tab));
    m_list->doItemsLayout();
    if (m_model->rowCount() == 0) {
        m_empty->setText(tabInfo(m_tab).empty);
        m_orderStack->setCurrentWidget(m_empty);
    } else {
        m_orderStack->setCurrentWidget(m_list);
    }
    if (m_stockDirty) {
        m_stockDirty = false;
        m_backorders->rebuild();
        m_inventories->rebuild();
    }
}

void ProductOrderView::openProduct(const QString& name) {
    try {
        if (m_products)
            m_products->search(name);
        if (m_home)
            m_home->open(PageId::product);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Navigation Error: ") + QString::fromUtf8(e.what());
    }
}
