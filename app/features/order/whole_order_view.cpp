#include "whole_order_view.h"

#include "core/global/detached.h"
#include "core/global/market.h"
#include "core/global/worker.h"
#include "core/ui/icons.h"
#include "core/ui/network_image.h"
#include "core/ui/platform_badge.h"
#include "core/ui/record_delegate.h"
#include "core/ui/record_list_view.h"
#include "core/ui/theme.h"
#include "features/order/delivery_export.h"
#include "features/order/product_order_logic.h"
#include "features/order/whole_order_logic.h"
#include "features/setting/setting_logic.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using packing::CardRow;

namespace {
const QColor kGrey{0x9E, 0x9E, 0x9E};

constexpr int kGap = 12;
constexpr int kHeader = 52;
constexpr int kLine = 68;
constexpr int kCheck = 22;

int cardHeight(const CardRow& row) {
    return kHeader + 1 + int(row.allocated.size()) * kLine + 8 + kGap;
}

QRect checkRect(const QRect& row, int line) {
    const int top = row.top() + kHeader + 1 + line * kLine;
    return QRect(row.right() - 16 - kCheck, top + (kLine - kCheck) / 2, kCheck, kCheck);
}

class OrderCardDelegate : public RecordDelegate {
public:
    OrderCardDelegate(QAbstractItemView* view, const QList<QPair<QString, QList<OrderItem>>>* groups)
        : RecordDelegate(view)
        , m_groups(groups) {}

    int rowHeight(const QModelIndex& index, int) const override {
        return cardHeight(recordAt<CardRow, QString>(index));
    }

    void paintRow(QPainter* p, const QRect& rect, const QModelIndex& index, bool, bool) const override {
        const CardRow& row = recordAt<CardRow, QString>(index);
        if (row.group < 0 || row.group >= m_groups->size())
            return;
        const QList<OrderItem>& lines = m_groups->at(row.group).second;
        const QRect frame = rect.adjusted(1, 0, -1, -kGap);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QColor(0xE6, 0xE8, 0xEB));
        p->setBrush(Qt::white);
        p->drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        const OrderItem& first = lines.first();
        int x = frame.left() + 16;
        const int headerMid = frame.top() + kHeader / 2;
        p->setFont(theme::font(11, true));
        p->setPen(theme::textPrimary);
        const QString position = QStringLiteral("%1.").arg(row.position);
        const int posWidth = p->fontMetrics().horizontalAdvance(position);
        p->drawText(QRect(x, frame.top(), posWidth + 2, kHeader), Qt::AlignLeft | Qt::AlignVCenter, position);
        x += posWidth + 8;
        x += PlatformBadge::paintAt(p, QPoint(x, headerMid - 10), 20, first.platform) + 10;
        const QString side = WholeOrderLogic::_formatKoreanDate(first.orderDate);
        const QFontMetrics buyerMetrics(theme::font(10, true));
        const QFontMetrics dateMetrics(theme::font(9));
        const int naturalSide =
            qMax(dateMetrics.horizontalAdvance(side), buyerMetrics.horizontalAdvance(first.buyerName)) + 4;
        p->setFont(theme::font(11, true));
        const packing::HeadingFit fit =
            packing::fitHeading(p->fontMetrics(), QStringLiteral("주문번호 "), m_groups->at(row.group).first,
                                frame.right() - 16 - x, naturalSide, 12);
        p->setPen(theme::textPrimary);
        p->drawText(QRect(x, frame.top(), frame.right() - 16 - x - fit.sideWidth, kHeader),
                    Qt::AlignLeft | Qt::AlignVCenter, fit.heading);
        const QRect sideRect(frame.right() - 16 - fit.sideWidth, frame.top() + 6, fit.sideWidth,
                             kHeader - 12);
        p->setFont(theme::font(10, true));
        p->drawText(sideRect.adjusted(0, 0, 0, -sideRect.height() / 2), Qt::AlignRight | Qt::AlignVCenter,
                    buyerMetrics.elidedText(first.buyerName, Qt::ElideRight, sideRect.width()));
        p->setFont(theme::font(9));
        p->setPen(theme::textSecondary);
        p->drawText(sideRect.adjusted(0, sideRect.height() / 2, 0, 0), Qt::AlignRight | Qt::AlignVCenter,
                    dateMetrics.elidedText(side, Qt::ElideRight, sideRect.width()));
        p->setPen(QColor(0xEE, 0xEE, 0xEE));
        p->drawLine(frame.left() + 12, frame.top() + kHeader, frame.right() - 12, frame.top() + kHeader);

        for (int i = 0; i < lines.size() && i < row.allocated.size(); ++i) {
            const OrderItem& line = lines.at(i);
            const int top = frame.top() + kHeader + 1 + i * kLine;
            paintThumbnail(p, QRect(frame.left() + 16, top + 9, 50, 50),
                           line.representImageUrl.value_or(QString()), true);
            const bool allocated = row.allocated.at(i);
            // Right to left: tick box, status chip, quantity and allocation.
            const QRect check = checkRect(rect, i);
            if (allocated) {
                const bool on = i < row.selected.size() && row.selected.at(i);
                p->setPen(QPen(on ? theme::primary : kGrey, 2));
                p->setBrush(on ? theme::primary : QColor(Qt::white));
                p->drawRoundedRect(QRectF(check).adjusted(1, 1, -1, -1), 4, 4);
                if (on) {
                    p->setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    p->drawPolyline(QPolygonF{QPointF(check.left() + 5, check.center().y() + 1),
                                              QPointF(check.left() + 9.5, check.bottom() - 5),
                                              QPointF(check.right() - 4, check.top() + 6)});
                }
            }
            p->setFont(theme::font(8, true));
            const int statusWidth = p->fontMetrics().horizontalAdvance(line.productOrderStatus) + 14;
            const QRect status(check.left() - 12 - statusWidth, top + kLine / 2 - 11, statusWidth, 22);
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0xE3, 0xF2, 0xFD));
            p->drawRoundedRect(status, 11, 11);
            p->setPen(theme::primaryDark);
            p->drawText(status, Qt::AlignCenter, line.productOrderStatus);
            const QString quantity = QStringLiteral("%1개").arg(WholeOrderLogic::packingQuantity(line));
            const QString allocation =
                allocated ? QStringLiteral("(재고 %1개 할당)").arg(WholeOrderLogic::packingQuantity(line))
                          : QStringLiteral("(재고 부족)");
            p->setFont(theme::font(9));
            const int allocationWidth = p->fontMetrics().horizontalAdvance(allocation);
            p->setFont(theme::font(11, true));
            const int quantityWidth = p->fontMetrics().horizontalAdvance(quantity);
            const int qx = status.left() - 14 - allocationWidth - 6 - quantityWidth;
            p->setPen(theme::textPrimary);
            p->drawText(QRect(qx, top, quantityWidth + 2, kLine), Qt::AlignLeft | Qt::AlignVCenter, quantity);
            p->setFont(theme::font(9));
            p->setPen(allocated ? theme::success : theme::error);
            p->drawText(QRect(qx + quantityWidth + 6, top, allocationWidth + 2, kLine),
                        Qt::AlignLeft | Qt::AlignVCenter, allocation);
            const QRect text(frame.left() + 16 + 50 + 12, top + 10, qx - 12 - (frame.left() + 16 + 50 + 12),
                             kLine - 20);
            p->setFont(theme::font(10, true));
            p->setPen(theme::textPrimary);
            p->drawText(
                QRect(text.left(), text.top(), text.width(), text.height() / 2),
                Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(line.representProductName.value_or(QStringLiteral("상품명 없음")),
                                            Qt::ElideRight, text.width()));
            p->setFont(theme::font(9));
            p->setPen(theme::textSecondary);
            p->drawText(QRect(text.left(), text.center().y(), text.width(), text.height() / 2),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        p->fontMetrics().elidedText(packing::optionLabel(line.optionConfig), Qt::ElideRight,
                                                    text.width()));
        }
    }

private:
    const QList<QPair<QString, QList<OrderItem>>>* m_groups;
};

constexpr int kSummaryHead = 30;
constexpr int kSummaryLine = 46;

int summaryHeight(const packing::SummaryGroup& group) {
    return kSummaryHead + int(group.lines.size()) * kSummaryLine + 8 + 8;
}

QRect removeRect(const QRect& row, int line) {
    return QRect(row.right() - 8 - 24,
                 row.top() + kSummaryHead + line * kSummaryLine + (kSummaryLine - 24) / 2, 24, 24);
}

class SummaryDelegate : public RecordDelegate {
public:
    using RecordDelegate::RecordDelegate;

    int rowHeight(const QModelIndex& index, int) const override {
        return summaryHeight(recordAt<packing::SummaryGroup, QString>(index));
    }

    void paintRow(QPainter* p, const QRect& rect, const QModelIndex& index, bool, bool) const override {
        const packing::SummaryGroup& group = recordAt<packing::SummaryGroup, QString>(index);
        const QRect box = rect.adjusted(0, 0, -1, -8);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0xF7, 0xF9, 0xFC));
        p->drawRoundedRect(box, 8, 8);
        p->setFont(theme::font(9, true));
        p->setPen(theme::textSecondary);
        const int headWidth = box.width() - 20;
        const QString buyer = QStringLiteral("  ") + group.buyerName;
        const packing::HeadingFit fit =
            packing::fitHeading(p->fontMetrics(), QStringLiteral("주문번호: "), group.orderNo, headWidth,
                                p->fontMetrics().horizontalAdvance(buyer), 0);
        const int headingWidth = headWidth - fit.sideWidth;
        p->drawText(QRect(box.left() + 10, box.top(), headingWidth, kSummaryHead),
                    Qt::AlignLeft | Qt::AlignVCenter, fit.heading);
        p->drawText(QRect(box.left() + 10 + headingWidth, box.top(), fit.sideWidth, kSummaryHead),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(buyer, Qt::ElideRight, fit.sideWidth));
        for (int i = 0; i < group.lines.size(); ++i) {
            const OrderItem& line = group.lines.at(i);
            const QRect remove = removeRect(rect, i);
            icons::close(theme::textSecondary).paint(p, remove.adjusted(3, 3, -3, -3));
            const QString quantity = QStringLiteral("%1개").arg(WholeOrderLogic::packingQuantity(line));
            p->setFont(theme::font(10, true));
            const int qWidth = p->fontMetrics().horizontalAdvance(quantity);
            const int top = box.top() + kSummaryHead + i * kSummaryLine;
            p->setPen(theme::textPrimary);
            p->drawText(QRect(remove.left() - 8 - qWidth, top, qWidth + 1, kSummaryLine),
                        Qt::AlignLeft | Qt::AlignVCenter, quantity);
            const int textWidth = remove.left() - 16 - qWidth - (box.left() + 10);
            p->setFont(theme::font(9));
            p->drawText(QRect(box.left() + 10, top + 4, textWidth, kSummaryLine / 2 - 4),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        p->fontMetrics().elidedText(line.representProductName.value_or(QString()),
                                                    Qt::ElideRight, textWidth));
            p->setPen(theme::textSecondary);
            p->drawText(QRect(box.left() + 10, top + kSummaryLine / 2, textWidth, kSummaryLine / 2 - 4),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        p->fontMetrics().elidedText(order_json::optionText(line.optionConfig), Qt::ElideRight,
                                                    textWidth));
        }
    }
};

QPushButton* actionButton(const QString& text, const QColor& colour, QWidget* parent, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(52);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; "
                                         "border: none; border-radius: 8px; padding: 6px 10px; }"
                                         "QPushButton:disabled { background: #D5D8DC; color: #FAFAFA; }")
                              .arg(colour.name()));
    return button;
}
} // namespace

namespace packing {
HeadingFit fitHeading(const QFontMetrics& metrics, const QString& label, const QString& orderNo, int width,
                      int sideWidth, int gap) {
    const int whole = metrics.horizontalAdvance(label + orderNo) + 2;
    if (whole + gap + sideWidth <= width)
        return {label + orderNo, width - whole - gap};
    const int bare = metrics.horizontalAdvance(orderNo) + 2;
    return {orderNo, qMax(0, qMin(sideWidth, width - bare - gap))};
}

QString platformLabel(const QString& platform) {
    if (platform == QLatin1String("all"))
        return QStringLiteral("전체 플랫폼");
    if (const MarketType* market = MarketType::fromKey(platform))
        return market->label;
    return QStringLiteral("전체 플랫폼");
}

QString optionLabel(const QJsonValue& option) {
    const QString text = order_json::optionText(option);
    return text.isEmpty() ? QStringLiteral("선택 옵션 없음") : text;
}
} // namespace packing

WholeOrderView::WholeOrderView(WholeOrderLogic* logic, ProductOrderLogic* stock, SettingLogic* settings,
                               QWidget* parent)
    : QWidget(parent)
    , m_logic(logic)
    , m_stock(stock)
    , m_settings(settings) {
    setObjectName(QStringLiteral("wholeOrderView"));
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(16);

    m_left = new QStackedWidget(this);
    m_emptyState = new QWidget(m_left);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    auto* emptyLayout = new QVBoxLayout(m_emptyState);
    auto* emptyText = new QLabel(QStringLiteral("현재 발송(포장) 대기 중인 주문이 없습니다.\n(결제완료 "
                                                "상태이며 취소요청이 없는 건만 표시됩니다)"),
                                 m_emptyState);
    emptyText->setObjectName(QStringLiteral("emptyText"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setFont(theme::font(11));
    emptyText->setStyleSheet(QStringLiteral("color: %1;").arg(kGrey.name()));
    emptyLayout->addWidget(emptyText);

    m_listPage = new QWidget(m_left);
    auto* listColumn = new QVBoxLayout(m_listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(12);
    auto* bar = new QHBoxLayout();
    bar->setSpacing(8);
    m_search = new QLineEdit(m_listPage);
    m_search->setObjectName(QStringLiteral("packingSearch"));
    m_search->setPlaceholderText(QStringLiteral("주문번호, 수령인, 상품명 검색..."));
    m_search->addAction(icons::search(theme::textSecondary), QLineEdit::LeadingPosition);
    m_search->setStyleSheet(QStringLiteral(
        "QLineEdit { background: white; border: 1px solid #E0E0E0; border-radius: 8px; padding: 7px; }"));
    bar->addWidget(m_search, 1);
    auto* clear = new QPushButton(icons::refresh(theme::textSecondary), QStringLiteral("초기화"), m_listPage);
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setCursor(Qt::PointingHandCursor);
    clear->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid #E0E0E0; "
                                        "border-radius: 8px; padding: 7px 12px; }"));
    bar->addWidget(clear);
    m_platformButton = new QToolButton(m_listPage);
    m_platformButton->setObjectName(QStringLiteral("platformButton"));
    m_platformButton->setPopupMode(QToolButton::InstantPopup);
    m_platformButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_platformButton->setLayoutDirection(Qt::RightToLeft);
    m_platformButton->setIcon(icons::chevronDown(theme::textSecondary));
    m_platformButton->setCursor(Qt::PointingHandCursor);
    m_platformButton->setStyleSheet(QStringLiteral(
        "QToolButton { background: white; border: 1px solid #E0E0E0; border-radius: 8px; padding: 7px 12px; }"
        "QToolButton::menu-indicator { image: none; }"));
    m_platformButton->setMenu(new QMenu(m_platformButton));
    bar->addWidget(m_platformButton);
    listColumn->addLayout(bar);
    m_listStack = new QStackedWidget(m_listPage);
    m_list = new RecordListView(m_listStack);
    m_list->setObjectName(QStringLiteral("orderCards"));
    m_list->setUniformRows(false);
    m_list->setStyleSheet(QStringLiteral("QListView { border: none; background: transparent; }"));
    m_model = new RecordListModel<CardRow, QString>(
        [](const CardRow& r) { return r.orderNo; },
        [](const CardRow& r, int role) { return role == Qt::DisplayRole ? QVariant(r.orderNo) : QVariant(); },
        m_list);
    auto* delegate = new OrderCardDelegate(m_list, &m_desk.groups());
    m_list->setItemDelegate(delegate);
    m_list->setModel(m_model);
    m_noMatch = new QLabel(QStringLiteral("조건에 맞는 주문이 없습니다."), m_listStack);
    m_noMatch->setObjectName(QStringLiteral("noMatch"));
    m_noMatch->setAlignment(Qt::AlignCenter);
    m_noMatch->setStyleSheet(QStringLiteral("color: %1;").arg(kGrey.name()));
    m_listStack->addWidget(m_list);
    m_listStack->addWidget(m_noMatch);
    listColumn->addWidget(m_listStack, 1);
    m_left->addWidget(m_emptyState);
    m_left->addWidget(m_listPage);
    columns->addWidget(m_left, 2);

    auto* summary = new QFrame(this);
    summary->setObjectName(QStringLiteral("packingSummary"));
    summary->setStyleSheet(QStringLiteral(
        "QFrame#packingSummary { background: white; border: 1px solid #E6E8EB; border-radius: 12px; }"));
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(16, 14, 16, 14);
    summaryColumn->setSpacing(10);
    auto* head = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("포장/발송 처리 요약"), summary);
    title->setFont(theme::font(13, true));
    head->addWidget(title, 1);
    m_summaryCount = new QLabel(summary);
    m_summaryCount->setObjectName(QStringLiteral("summaryCount"));
    m_summaryCount->setFont(theme::font(11, true));
    m_summaryCount->setStyleSheet(QStringLiteral("color: %1;").arg(theme::primary.name()));
    head->addWidget(m_summaryCount);
    summaryColumn->addLayout(head);
    m_summaryStack = new QStackedWidget(summary);
    auto* hint = new QLabel(QStringLiteral("왼쪽 목록에서 옵션을 체크하여\n포장/처리 리스트에 "
                                           "추가하세요.\n(재고가 할당된 상품만 체크할 수 있습니다)"),
                            m_summaryStack);
    hint->setObjectName(QStringLiteral("summaryHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(kGrey.name()));
    m_summaryList = new RecordListView(m_summaryStack);
    m_summaryList->setObjectName(QStringLiteral("summaryList"));
    m_summaryList->setUniformRows(false);
    m_summaryList->setStyleSheet(QStringLiteral("QListView { border: none; background: transparent; }"));
    m_summaryModel = new RecordListModel<packing::SummaryGroup, QString>(
        [](const packing::SummaryGroup& g) { return g.orderNo; },
        [](const packing::SummaryGroup& g, int role) {
            return role == Qt::DisplayRole ? QVariant(g.orderNo) : QVariant();
        },
        m_summaryList);
    auto* summaryDelegate = new SummaryDelegate(m_summaryList);
    m_summaryList->setItemDelegate(summaryDelegate);
    m_summaryList->setModel(m_summaryModel);
    m_summaryStack->addWidget(hint);
    m_summaryStack->addWidget(m_summaryList);
    summaryColumn->addWidget(m_summaryStack, 1);
    // The layout of the file beside the button that writes it: the save dialog is the system's own and
    // takes no controls of ours. The choice is kept for the next start.
    auto* layoutRow = new QHBoxLayout();
    layoutRow->setSpacing(8);
    auto* layoutLabel = new QLabel(QStringLiteral("엑셀 양식"), summary);
    layoutLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme::textSecondary.name()));
    layoutRow->addWidget(layoutLabel);
    m_profile = new QComboBox(summary);
    m_profile->setObjectName(QStringLiteral("exportProfile"));
    for (const delivery_export::Profile& profile : delivery_export::profiles())
        m_profile->addItem(profile.label, profile.key);
    m_profile->setCurrentIndex(std::max(0, m_profile->findData(delivery_export::rememberedProfile())));
    layoutRow->addWidget(m_profile, 1);
    summaryColumn->addLayout(layoutRow);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    m_reset = new QToolButton(summary);
    m_reset->setObjectName(QStringLiteral("resetSelection"));
    m_reset->setToolTip(QStringLiteral("선택 항목 전체 초기화"));
    m_reset->setIcon(icons::refresh(theme::textSecondary));
    m_reset->setIconSize(QSize(22, 22));
    m_reset->setMinimumSize(52, 52);
    m_reset->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(m_reset);
    m_export = actionButton(QStringLiteral("배송정보\n엑셀로 추출"), theme::success, summary, "exportButton");
    buttons->addWidget(m_export, 1);
    m_complete =
        actionButton(QStringLiteral("배송완료\n(재고삭제)"), theme::primary, summary, "completeButton");
    buttons->addWidget(m_complete, 1);
    summaryColumn->addLayout(buttons);
    columns->addWidget(summary, 1);

    connect(&ThumbnailCache::instance(), &ThumbnailCache::loaded, m_list,
            [this] { m_list->viewport()->update(); });
    connect(delegate, &RecordDelegate::rowClicked, this,
            [this](const QModelIndex& index, const QPoint& at) { onRowClicked(index.row(), at); });
    connect(summaryDelegate, &RecordDelegate::rowClicked, this,
            [this](const QModelIndex& index, const QPoint& at) {
                const packing::SummaryGroup group = m_summaryModel->record(index.row());
                const QRect row(QPoint(0, 0),
                                QSize(m_summaryList->viewport()->width(), summaryHeight(group)));
                for (int i = 0; i < group.lines.size(); ++i)
                    if (removeRect(row, i).adjusted(-4, -4, 4, 4).contains(at)) {
                        removeLine(group.lines.at(i).productOrderNo);
                        return;
                    }
            });
    connect(m_search, &QLineEdit::textChanged, this, &WholeOrderView::refilter);
    connect(clear, &QPushButton::clicked, m_search, &QLineEdit::clear);
    connect(m_reset, &QToolButton::clicked, this, &WholeOrderView::clearSelection);
    connect(m_export, &QPushButton::clicked, this, &WholeOrderView::exportSelected);
    connect(m_profile, &QComboBox::currentIndexChanged, this,
            [this] { delivery_export::rememberProfile(exportProfile()); });
    connect(m_complete, &QPushButton::clicked, this, &WholeOrderView::completeSelected);
    if (logic)
        connect(logic, &WholeOrderLogic::changed, this, [this] {
            m_groupsDirty = true;
            scheduleRebuild();
        });
    if (stock)
        connect(stock, &ProductOrderLogic::changed, this, &WholeOrderView::scheduleRebuild);
    if (settings)
        connect(settings, &SettingLogic::changed, this, [this] {
            rebuildPlatformMenu();
            scheduleRebuild();
        });
    rebuildPlatformMenu();
    rebuild();
}

QString WholeOrderView::searchText() const {
    return m_search->text();
}

void WholeOrderView::setSearchText(const QString& text) {
    m_search->setText(text);
}

QStringList WholeOrderView::platformChoices() const {
    QStringList keys;
    if (!m_settings)
        return keys;
    for (const MarketType* market : MarketType::all())
        for (const auto& [type, status] : m_settings->statuses())
            if (type == market && status.isSynced) {
                keys << market->key;
                break;
            }
    return keys;
}

void WholeOrderView::rebuildPlatformMenu() {
    QMenu* menu = m_platformButton->menu();
    menu->clear();
    QStringList choices{QStringLiteral("all")};
    choices << platformChoices();
    for (const QString& key : std::as_const(choices))
        menu->addAction(packing::platformLabel(key), this, [this, key] { setSelectedPlatform(key); });
    m_platformButton->setText(packing::platformLabel(m_desk.platform()));
}

void WholeOrderView::setSelectedPlatform(const QString& platform) {
    if (platform == m_desk.platform())
        return;
    m_desk.setPlatform(platform);
    m_platformButton->setText(packing::platformLabel(platform));
    rebuild();
}

void WholeOrderView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_deferred.shown();
}

void WholeOrderView::rebuild() {
    m_deferred.done();
    if (m_groupsDirty) {
        m_groupsDirty = false;
        static const PackingGroups none;
        m_desk.setGroups(m_logic ? m_logic->packingGroups() : none);
    }
    const bool pruned =
        m_logic && m_stock
            ? m_desk.allocate(m_logic->filteredOrders(), m_logic->filteredMatchKeys(), m_stock->inventories())
            : m_desk.allocate({}, {}, {});
    refilter();
    rebuildSummary();
    if (pruned)
        emit selectionChanged();
}

void WholeOrderView::refilter() {
    const QString needle = m_search->text().toLower();
    QList<CardRow> cards = m_desk.cards(needle);
    m_rowOfGroup.fill(-1, m_desk.groups().size());
    for (int i = 0; i < cards.size(); ++i)
        m_rowOfGroup[cards.at(i).group] = i;
    const bool empty = cards.isEmpty();
    m_model->setRecords(std::move(cards));
    m_list->doItemsLayout();
    if (empty && needle.isEmpty() && m_desk.platform() == QLatin1String("all")) {
        m_left->setCurrentWidget(m_emptyState);
    } else {
        m_left->setCurrentWidget(m_listPage);
        m_listStack->setCurrentWidget(empty ? static_cast<QWidget*>(m_noMatch) : m_list);
    }
}

QList<QString> WholeOrderView::visibleOrderNumbers() const {
    QList<QString> numbers;
    for (const CardRow& row : m_model->records())
        numbers << row.orderNo;
    return numbers;
}

void WholeOrderView::onRowClicked(int row, const QPoint& at) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    const CardRow& card = m_model->record(row);
    const QRect rect(QPoint(0, 0), QSize(m_list->viewport()->width(), cardHeight(card)));
    for (int i = 0; i < card.allocated.size(); ++i)
        if (card.allocated.at(i) && checkRect(rect, i).adjusted(-6, -6, 6, 6).contains(at)) {
            toggleLine(m_desk.groups().at(card.group).second.at(i).productOrderNo);
            return;
        }
}

void WholeOrderView::toggleLine(const QString& productOrderNo) {
    const auto changed = m_desk.toggle(productOrderNo);
    if (!changed)
        return;
    const auto [group, line] = *changed;
    // Only the card holding the line changes.
    if (const int row = m_rowOfGroup.value(group, -1); row >= 0) {
        CardRow next = m_model->record(row);
        next.selected[line] = m_desk.isSelected(productOrderNo);
        m_model->replace(row, std::move(next));
    }
    rebuildSummary();
    emit selectionChanged();
}

void WholeOrderView::removeLine(const QString& productOrderNo) {
    if (m_desk.isSelected(productOrderNo))
        toggleLine(productOrderNo);
}

void WholeOrderView::clearSelection() {
    if (!m_desk.clear())
        return;
    refilter();
    rebuildSummary();
    emit selectionChanged();
}

void WholeOrderView::rebuildSummary() {
    const qsizetype count = m_desk.selectedCount();
    const bool any = count > 0;
    m_summaryCount->setText(any ? QStringLiteral("%1건").arg(count) : QString());
    m_reset->setEnabled(any);
    m_export->setEnabled(any && !(m_logic && m_logic->isExporting()));
    m_complete->setEnabled(any && !(m_logic && m_logic->isCompletingDelivery()));
    m_summaryModel->setRecords(m_desk.summary());
    m_summaryList->doItemsLayout();
    m_summaryStack->setCurrentIndex(any ? 1 : 0);
}

void WholeOrderView::exportSelected() {
    const QList<OrderItem> lines = selectedLines();
    if (lines.isEmpty() || !m_logic || m_logic->isExporting())
        return;
    QPointer<WholeOrderView> self(this);
    QPointer<WholeOrderLogic> logic(m_logic);
    // Disabled from the press until the sender read, the dialog and the write are over.
    m_export->setEnabled(false);
    runDetached(
        [](QPointer<WholeOrderView> self, QPointer<WholeOrderLogic> logic, QList<OrderItem> lines,
           QString profile) -> QCoro::Task<> {
            co_await logic->exportToExcel(self, lines, profile);
            if (self)
                self->rebuildSummary();
        }(self, logic, lines, exportProfile()),
        QStringLiteral("shipping export"));
}

QString WholeOrderView::exportProfile() const {
    return m_profile->currentData().toString();
}

void WholeOrderView::completeSelected() {
    const QList<OrderItem> lines = selectedLines();
    if (lines.isEmpty() || !m_logic || m_logic->isCompletingDelivery())
        return;
    QPointer<WholeOrderView> self(this);
    QPointer<WholeOrderLogic> logic(m_logic);
    // Disabled from the press until the shipping and the re-read after it are over, whatever their outcome.
    m_complete->setEnabled(false);
    runDetached(
        [](QPointer<WholeOrderView> self, QPointer<WholeOrderLogic> logic,
           QList<OrderItem> lines) -> QCoro::Task<> {
            const bool shipped = co_await logic->completeDelivery(self, lines);
            if (!self)
                co_return;
            if (shipped)
                self->clearSelection();
            self->rebuildSummary();
        }(self, logic, lines),
        QStringLiteral("delivery completion"));
}
