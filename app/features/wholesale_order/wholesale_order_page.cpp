#include "wholesale_order_page.h"

#include "manual_order_dialog.h"
#include "reorder_plan_dialog.h"
#include "wholesale_delegates.h"
#include "wholesale_order_logic.h"

#include "core/global/detached.h"
#include "core/global/navigation.h"
#include "core/ui/icons.h"
#include "core/ui/kit.h"
#include "core/ui/network_image.h"
#include "core/ui/record_list_model.h"
#include "core/ui/record_list_view.h"
#include "core/ui/theme.h"
#include "features/product/product_logic.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QLabel* greyText(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(theme::font(11));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::textSecondary.name()));
    return label;
}

QPushButton* button(const QString& text, const QIcon& icon, const QString& name, const QString& style,
                    QWidget* parent) {
    auto* b = new QPushButton(icon, text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(40);
    b->setFont(theme::font(11, true));
    b->setStyleSheet(style);
    return b;
}

} // namespace

WholesaleOrderPage::WholesaleOrderPage(WholesaleOrderLogic* logic, ProductLogic* products, Navigation* home,
                                       QWidget* parent)
    : QWidget(parent)
    , m_logic(logic)
    , m_products(products)
    , m_home(home)
    , m_listStack(new QStackedWidget(this))
    , m_filter(new QLineEdit(this))
    , m_list(new RecordListView(this))
    , m_listModel(new RecordListModel<wholesale::Group, QString>(
          [](const wholesale::Group& g) { return g.productName; }, nullptr, this))
    , m_listDelegate(new GroupCardDelegate(m_list, &m_selection))
    , m_summaryStack(new QStackedWidget(this))
    , m_summary(new RecordListView(this))
    , m_summaryModel(new RecordListModel<wholesale::Group, QString>(
          [](const wholesale::Group& g) { return g.productName; }, nullptr, this))
    , m_summaryDelegate(new SummaryDelegate(
          m_summary, [this](qint64 id) { return m_selection.canRaise(id, m_logic->items()); }))
    , m_excel(nullptr)
    , m_complete(nullptr) {
    setObjectName(QStringLiteral("wholesaleOrderPage"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);

    // The list (two thirds).
    QFrame* listBox = kit::panel(this, QStringLiteral("wholesaleListBox"), 12);
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(m_listStack);
    m_listStack->addWidget(greyText(
        QStringLiteral(
            "발주할 상품이 없습니다.\n'주문/재고' 페이지에서 '도매처 주문' 버튼을 눌러\n상품을 추가하세요."),
        QStringLiteral("wholesaleEmptyText"), this));
    auto* listPage = new QWidget(this);
    auto* listPageLayout = new QVBoxLayout(listPage);
    listPageLayout->setContentsMargins(20, 20, 20, 8);
    listPageLayout->setSpacing(12);
    m_filter->setObjectName(QStringLiteral("wholesaleFilter"));
    m_filter->setPlaceholderText(QStringLiteral("상품명 검색..."));
    m_filter->addAction(icons::search(theme::textSecondary), QLineEdit::LeadingPosition);
    m_filter->setMinimumHeight(40);
    listPageLayout->addWidget(m_filter);
    m_list->setObjectName(QStringLiteral("wholesaleList"));
    m_list->setUniformRows(false);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setItemDelegate(m_listDelegate);
    m_list->setModel(m_listModel);
    m_list->viewport()->installEventFilter(this);
    listPageLayout->addWidget(m_list, 1);
    m_listStack->addWidget(listPage);
    layout->addWidget(listBox, 2);

    // Manual-add panel above the summary (one third).
    auto* side = new QVBoxLayout();
    side->setSpacing(20);
    QFrame* manual = kit::panel(this, QStringLiteral("wholesaleManualBox"), 12);
    auto* manualLayout = new QVBoxLayout(manual);
    manualLayout->setContentsMargins(16, 16, 16, 16);
    manualLayout->setSpacing(10);
    auto* topButtons = new QHBoxLayout();
    topButtons->setSpacing(10);
    auto* clearAll =
        button(QStringLiteral("비우기"), icons::bin(theme::error), QStringLiteral("clearAllButton"),
               QStringLiteral(
                   "QPushButton { color: %1; background: white; border: 1px solid %1; border-radius: 8px; }"
                   "QPushButton:hover { background: #FFF5F5; }")
                   .arg(theme::error.name()),
               manual);
    auto* reset = button(
        QStringLiteral("초기화"), icons::refresh(theme::textPrimary), QStringLiteral("resetButton"),
        QStringLiteral(
            "QPushButton { color: %1; background: white; border: 1px solid #BDBDBD; border-radius: 8px; }"
            "QPushButton:hover { background: #F5F5F5; }")
            .arg(theme::textPrimary.name()),
        manual);
    topButtons->addWidget(clearAll);
    topButtons->addWidget(reset);
    manualLayout->addLayout(topButtons);
    auto* addByHand = button(
        QStringLiteral("수동 추가"), icons::plus(QColor(0x2E, 0x7D, 0x32)), QStringLiteral("manualAddButton"),
        QStringLiteral(
            "QPushButton { color: #2E7D32; background: #E8F5E9; border: none; border-radius: 8px; }"
            "QPushButton:hover { background: #DCEFDD; }"),
        manual);
    manualLayout->addWidget(addByHand);
    auto* suggest = button(
        QStringLiteral("발주 추천"), icons::chart(theme::primary), QStringLiteral("reorderPlanButton"),
        QStringLiteral("QPushButton { color: %1; background: #E3F2FD; border: none; border-radius: 8px; }"
                       "QPushButton:hover { background: #D6EAFB; }")
            .arg(theme::primary.name()),
        manual);
    manualLayout->addWidget(suggest);
    side->addWidget(manual);

    QFrame* summary = kit::panel(this, QStringLiteral("wholesaleSummaryBox"), 12);
    auto* summaryLayout = new QVBoxLayout(summary);
    summaryLayout->setContentsMargins(16, 16, 16, 16);
    summaryLayout->setSpacing(12);
    auto* header = new QHBoxLayout();
    auto* receipt = new QLabel(summary);
    receipt->setPixmap(icons::receipt(theme::textPrimary).pixmap(22, 22));
    header->addWidget(receipt);
    auto* title = new QLabel(QStringLiteral("발주요약"), summary);
    title->setObjectName(QStringLiteral("summaryTitle"));
    title->setFont(theme::font(13, true));
    header->addWidget(title);
    header->addStretch();
    summaryLayout->addLayout(header);
    m_summaryStack->addWidget(
        greyText(QStringLiteral("왼쪽 목록에서 상품을 체크하여\n발주 요약에 추가하세요."),
                 QStringLiteral("summaryEmptyText"), summary));
    m_summary->setObjectName(QStringLiteral("summaryList"));
    m_summary->setUniformRows(false);
    m_summary->setFrameShape(QFrame::NoFrame);
    m_summary->setItemDelegate(m_summaryDelegate);
    m_summary->setModel(m_summaryModel);
    m_summaryStack->addWidget(m_summary);
    summaryLayout->addWidget(m_summaryStack, 1);
    auto* actions = new QHBoxLayout();
    actions->setSpacing(10);
    m_excel = button(
        QStringLiteral("엑셀로 추출"), icons::table(Qt::white), QStringLiteral("excelButton"),
        QStringLiteral("QPushButton { color: white; background: #43A047; border: none; border-radius: 8px; }"
                       "QPushButton:disabled { background: #C8E6C9; }"),
        summary);
    m_complete = button(
        QStringLiteral("완료 처리"), icons::checkCircle(Qt::white), QStringLiteral("completeButton"),
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px; }"
                       "QPushButton:disabled { background: #BBDEFB; }")
            .arg(theme::primary.name()),
        summary);
    actions->addWidget(m_excel);
    actions->addWidget(m_complete);
    summaryLayout->addLayout(actions);
    side->addWidget(summary, 1);
    layout->addLayout(side, 1);

    connect(m_logic, &Observable::changed, this, &WholesaleOrderPage::logicChanged);
    connect(&ThumbnailCache::instance(), &ThumbnailCache::loaded, m_list,
            [this] { m_list->viewport()->update(); });
    connect(m_filter, &QLineEdit::textChanged, this, &WholesaleOrderPage::applyFilter);
    connect(m_listDelegate, &RecordDelegate::rowClicked, this,
            [this](const QModelIndex& index, const QPoint& at) {
                const wholesale::Group g = GroupCardDelegate::group(index);
                const QRect row(QPoint(0, 0), m_list->visualRect(index).size());
                if (m_listDelegate->nameRect(row, g).contains(at)) {
                    if (m_products)
                        m_products->search(g.productName);
                    if (m_home)
                        m_home->open(PageId::product);
                    return;
                }
                const int option = GroupCardDelegate::optionAt(row, g, at);
                if (option >= 0)
                    toggle(g.items[option]);
            });
    connect(m_summaryDelegate, &RecordDelegate::rowClicked, this,
            [this](const QModelIndex& index, const QPoint& at) {
                const wholesale::Group g = GroupCardDelegate::group(index);
                const QRect row(QPoint(0, 0),
                                m_summary->visualRect(index).size().shrunkBy(QMargins(0, 0, 0, 8)));
                for (int i = 0; i < g.items.size(); ++i) {
                    if (SummaryDelegate::minusRect(row, i).contains(at))
                        return lower(g.items[i].optionId);
                    if (SummaryDelegate::plusRect(row, i).contains(at))
                        return raise(g.items[i].optionId);
                }
            });
    connect(clearAll, &QPushButton::clicked, this, [this] {
        m_selection.clear();
        m_logic->clearAllItems(); // notifies: the page follows
        selectionChanged();
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        m_selection.clear();
        selectionChanged();
    });
    connect(addByHand, &QPushButton::clicked, this, &WholesaleOrderPage::openManualDialog);
    connect(suggest, &QPushButton::clicked, this, &WholesaleOrderPage::openReorderPlan);
    connect(m_excel, &QPushButton::clicked, this, [this] {
        runDetached(m_logic->excelOrder(this, m_selection.items()), QStringLiteral("wholesale spreadsheet"));
    });
    connect(m_complete, &QPushButton::clicked, this,
            [this] { runDetached(complete(), QStringLiteral("wholesale completion")); });

    logicChanged();
}

WholesaleOrderPage::~WholesaleOrderPage() = default;

void WholesaleOrderPage::logicChanged() {
    m_groups = wholesale::groupList(m_logic->items());
    m_lowerNames.clear();
    m_lowerNames.reserve(m_groups.size());
    for (const wholesale::Group& g : std::as_const(m_groups))
        m_lowerNames.append(g.productName.toLower());
    m_listStack->setCurrentIndex(m_logic->items().isEmpty() ? 0 : 1);
    applyFilter();
    // Quantities or option counts may have changed in rows that stayed: measure and paint again.
    m_list->doItemsLayout();
    m_list->viewport()->update();
    selectionChanged();
}

void WholesaleOrderPage::applyFilter() {
    const QString needle = m_filter->text().toLower();
    if (needle.isEmpty()) {
        m_listModel->setRecords(m_groups);
        return;
    }
    QList<wholesale::Group> shown;
    for (qsizetype i = 0; i < m_groups.size(); ++i)
        if (m_lowerNames[i].contains(needle))
            shown.append(m_groups[i]);
    m_listModel->setRecords(std::move(shown));
}

void WholesaleOrderPage::selectionChanged() {
    const bool empty = m_selection.isEmpty();
    m_summaryStack->setCurrentIndex(empty ? 0 : 1);
    m_summaryModel->setRecords(wholesale::groupSelection(m_selection.items()));
    m_summary->doItemsLayout();
    m_summary->viewport()->update();
    m_list->viewport()->update(); // tick boxes of the rows in view
    m_excel->setEnabled(!empty);
    m_complete->setEnabled(!empty && !m_logic->isCompleting());
}

void WholesaleOrderPage::toggle(const StockItem& listItem) {
    m_selection.toggle(listItem);
    selectionChanged();
}

void WholesaleOrderPage::lower(qint64 optionId) {
    m_selection.lower(optionId);
    selectionChanged();
}

void WholesaleOrderPage::raise(qint64 optionId) {
    if (m_selection.raise(optionId, m_logic->items()))
        selectionChanged();
}

void WholesaleOrderPage::openManualDialog() {
    ManualOrderDialog::open(m_products, m_logic, this);
}

void WholesaleOrderPage::openReorderPlan() {
    ReorderPlanDialog::open(m_logic, this);
}

QCoro::Task<> WholesaleOrderPage::complete() {
    if (m_logic->isCompleting())
        co_return;
    QPointer<WholesaleOrderPage> self(this);
    const QList<StockItem> copy = m_selection.items();
    // Disabled from the press until the booking and the stock re-read are over, whatever their outcome.
    m_complete->setEnabled(false);
    co_await m_logic->completeOrder(this, copy);
    if (!self)
        co_return;
    // Whatever the outcome: the seller ticks again before another try.
    m_selection.clear();
    selectionChanged();
}

bool WholesaleOrderPage::eventFilter(QObject* watched, QEvent* event) {
    // The product name is a link: the hand pointer over it.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseMove) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = m_list->indexAt(at);
        bool overName = false;
        if (index.isValid()) {
            const QRect row = m_list->visualRect(index);
            overName = m_listDelegate->nameRect(row, GroupCardDelegate::group(index)).contains(at);
        }
        m_list->viewport()->setCursor(overName ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    return QWidget::eventFilter(watched, event);
}
