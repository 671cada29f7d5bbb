#include "reorder_plan_dialog.h"

#include "wholesale_order_logic.h"

#include "core/global/detached.h"
#include "core/ui/kit.h"
#include "core/ui/modal_host.h"
#include "core/ui/network_image.h"
#include "core/ui/notification_bar.h"
#include "core/ui/record_list_model.h"
#include "core/ui/record_list_view.h"
#include "core/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using PlanModel = RecordListModel<reorder::PlanGroup, qint64>;

constexpr int kGap = 10;
constexpr int kPad = 14;
constexpr int kImage = 40;
constexpr int kHeader = kPad + kImage + 10;
constexpr int kOptionRow = 50;
constexpr int kTick = 20;

QRect optionRect(const QRect& card, int option) {
    return QRect(card.left() + 1, card.top() + kHeader + option * kOptionRow, card.width() - 2, kOptionRow);
}

QString units(qint64 n) {
    return QString::number(n) + QStringLiteral("개");
}

QSpinBox* daysBox(int value, int minimum, const char* name, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(minimum, 30);
    box->setValue(value);
    box->setSuffix(QStringLiteral("일"));
    box->setMinimumHeight(32);
    return box;
}

int rememberedDays(const char* key, int fallback, int minimum) {
    bool ok = false;
    const int value = QSettings().value(QLatin1String(key)).toInt(&ok);
    return ok && value >= minimum && value <= 30 ? value : fallback;
}

} // namespace

PlanGroupDelegate::PlanGroupDelegate(QAbstractItemView* view, const QSet<qint64>* ticked)
    : RecordDelegate(view)
    , m_ticked(ticked)
    , m_name(theme::font(11, true))
    , m_text(theme::font(10))
    , m_small(theme::font(9))
    , m_bold(theme::font(11, true)) {}

const reorder::PlanGroup& PlanGroupDelegate::group(const QModelIndex& index) {
    return static_cast<const PlanModel&>(*index.model()).record(index.row());
}

int PlanGroupDelegate::rowHeight(const QModelIndex& index, int) const {
    return kHeader + int(group(index).rows.size()) * kOptionRow + 6 + kGap;
}

int PlanGroupDelegate::optionAt(const QRect& row, const reorder::PlanGroup& g, const QPoint& point) {
    for (int i = 0; i < g.rows.size(); ++i)
        if (optionRect(row, i).contains(point))
            return i;
    return -1;
}

void PlanGroupDelegate::paintRow(QPainter* p, const QRect& rect, const QModelIndex& index, bool, bool) const {
    const reorder::PlanGroup& g = group(index);
    const QRect c = rect.adjusted(0, 0, 0, -kGap);
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(theme::divider, 1));
    p->setBrush(theme::surface);
    p->drawRoundedRect(QRectF(c).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    paintThumbnail(p, QRect(c.left() + kPad, c.top() + kPad, kImage, kImage), g.imageUrl.value_or(QString()),
                   false, 6);
    qint64 total = 0;
    for (const reorder::PlanRow& r : g.rows)
        total += r.quantity;
    const QString totalText = QStringLiteral("총 ") + units(total);
    const int totalWidth = QFontMetrics(m_bold).horizontalAdvance(totalText);
    const QRect header(c.left() + kPad + kImage + 12, c.top() + kPad, 0, kImage);
    const int nameWidth = c.right() - kPad - totalWidth - 12 - header.left();
    p->setFont(m_name);
    p->setPen(theme::textPrimary);
    p->drawText(QRect(header.left(), header.top(), nameWidth, kImage), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(m_name).elidedText(g.productName, Qt::ElideRight, nameWidth));
    p->setFont(m_bold);
    p->setPen(theme::primary);
    p->drawText(QRect(c.right() - kPad - totalWidth, header.top(), totalWidth, kImage),
                Qt::AlignRight | Qt::AlignVCenter, totalText);
    p->setPen(QPen(theme::divider, 1));
    p->drawLine(c.left() + kPad, c.top() + kHeader - 1, c.right() - kPad, c.top() + kHeader - 1);

    for (int i = 0; i < g.rows.size(); ++i) {
        const reorder::PlanRow& r = g.rows[i];
        const QRect row = optionRect(c, i);
        const QRect tick(row.left() + kPad, row.center().y() - kTick / 2, kTick, kTick);
        kit::paintTick(p, tick, m_ticked->contains(r.line.optionId) ? kit::Tick::ticked : kit::Tick::none);

        const QString quantity = units(r.quantity);
        const QString error = reorder::errorText(r.line);
        const int rightWidth = qMax(QFontMetrics(m_bold).horizontalAdvance(quantity),
                                    QFontMetrics(m_small).horizontalAdvance(error));
        const QRect right(row.right() - kPad - rightWidth, row.top() + 6, rightWidth, row.height() - 12);
        const int textLeft = tick.right() + 12;
        const int textWidth = right.left() - 16 - textLeft;
        const int half = (row.height() - 12) / 2;

        p->setFont(m_bold);
        p->setPen(theme::textPrimary);
        p->drawText(QRect(textLeft, row.top() + 6, textWidth, half), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(m_bold).elidedText(r.line.optionConfig, Qt::ElideRight, textWidth));
        QString reason = reorder::reasonText(r.line);
        if (r.onList > 0)
            reason += QStringLiteral(" · 목록 ") + QString::number(r.onList);
        p->setFont(m_text);
        p->setPen(theme::textSecondary);
        p->drawText(QRect(textLeft, row.top() + 6 + half, textWidth, half), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(m_text).elidedText(reason, Qt::ElideRight, textWidth));

        p->setFont(m_bold);
        p->setPen(theme::textPrimary);
        p->drawText(QRect(right.left(), right.top(), right.width(), half), Qt::AlignRight | Qt::AlignVCenter,
                    quantity);
        p->setFont(m_small);
        p->setPen(theme::textSecondary);
        p->drawText(QRect(right.left(), right.top() + half, right.width(), half),
                    Qt::AlignRight | Qt::AlignVCenter, error);
    }
}

ReorderPlanDialog::ReorderPlanDialog(WholesaleOrderLogic* logic, QWidget* page, QWidget* parent)
    : QFrame(parent)
    , m_logic(logic)
    , m_page(page)
    , m_plan(new ReorderPlan(this))
    , m_close(new QToolButton(this))
    , m_leadTime(
          daysBox(rememberedDays(kLeadTimeKey, reorder::kDefaultLeadTimeDays, 0), 0, "leadTimeBox", this))
    , m_orderEvery(daysBox(rememberedDays(kOrderEveryKey, reorder::kDefaultOrderEveryDays, 1), 1,
                           "orderEveryBox", this))
    , m_reload(new QTimer(this))
    , m_stack(new QStackedWidget(this))
    , m_status(kit::label(QString(), this, 11, false, theme::textSecondary))
    , m_list(new RecordListView(this))
    , m_model(new PlanModel([](const reorder::PlanGroup& g) { return g.productId; }, nullptr, this))
    , m_delegate(new PlanGroupDelegate(m_list, &m_ticked))
    , m_all(new QPushButton(QStringLiteral("전체 선택"), this))
    , m_add(new QPushButton(QStringLiteral("발주 목록에 추가"), this)) {
    setObjectName(QStringLiteral("reorderPlanDialog"));
    setStyleSheet(QStringLiteral("#reorderPlanDialog { background: white; border-radius: 12px; }"));
    setFixedSize(680, 680);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    layout->addLayout(ModalHost::titleRow(this, QStringLiteral("발주 추천"), m_close));

    auto* horizon = new QHBoxLayout();
    horizon->setSpacing(8);
    horizon->addWidget(kit::label(QStringLiteral("도매처 리드타임"), this, 10));
    horizon->addWidget(m_leadTime);
    horizon->addSpacing(12);
    horizon->addWidget(kit::label(QStringLiteral("발주 주기"), this, 10));
    horizon->addWidget(m_orderEvery);
    horizon->addStretch();
    horizon->addWidget(
        kit::label(QStringLiteral("옵션별 최근 8주로 검증한 예측"), this, 9, false, theme::textSecondary));
    layout->addLayout(horizon);

    m_status->setObjectName(QStringLiteral("planStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_list->setObjectName(QStringLiteral("planList"));
    m_list->setUniformRows(false);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_model);
    m_stack->addWidget(m_status);
    m_stack->addWidget(m_list);
    layout->addWidget(m_stack, 1);

    auto* actions = new QHBoxLayout();
    m_all->setObjectName(QStringLiteral("planTickAll"));
    m_all->setMinimumHeight(38);
    m_all->setCursor(Qt::PointingHandCursor);
    m_add->setObjectName(QStringLiteral("planAddButton"));
    m_add->setMinimumHeight(38);
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setFont(theme::font(11, true));
    m_add->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: "
                       "8px; padding: 0 18px; } QPushButton:disabled { background: #BBDEFB; }")
            .arg(theme::primary.name()));
    actions->addWidget(m_all);
    actions->addStretch();
    actions->addWidget(m_add);
    layout->addLayout(actions);

    // Typing 12 into a box passes through 1: read once the seller stops.
    m_reload->setSingleShot(true);
    m_reload->setInterval(400);
    m_plan->setHorizon(m_leadTime->value(), m_orderEvery->value());
    if (m_logic)
        m_plan->setList(m_logic->items());

    connect(m_close, &QToolButton::clicked, this, &ReorderPlanDialog::closeDialog);
    connect(m_plan, &Observable::changed, this, &ReorderPlanDialog::planChanged);
    if (m_logic)
        connect(m_logic, &Observable::changed, this, [this] { m_plan->setList(m_logic->items()); });
    connect(&ThumbnailCache::instance(), &ThumbnailCache::loaded, m_list,
            [this] { m_list->viewport()->update(); });
    connect(m_leadTime, &QSpinBox::valueChanged, this, &ReorderPlanDialog::horizonChanged);
    connect(m_orderEvery, &QSpinBox::valueChanged, this, &ReorderPlanDialog::horizonChanged);
    connect(m_reload, &QTimer::timeout, this,
            [this] { runDetached(m_plan->load(), QStringLiteral("reorder plan")); });
    connect(m_delegate, &RecordDelegate::rowClicked, this,
            [this](const QModelIndex& index, const QPoint& at) {
                const reorder::PlanGroup& g = m_model->record(index.row());
                const QRect rect(QPoint(0, 0), m_list->visualRect(index).size());
                const int option = PlanGroupDelegate::optionAt(rect, g, at);
                if (option >= 0)
                    toggle(g.rows[option].line.optionId);
            });
    connect(m_all, &QPushButton::clicked, this, &ReorderPlanDialog::toggleAll);
    connect(m_add, &QPushButton::clicked, this, &ReorderPlanDialog::addTicked);
    planChanged();
}

ReorderPlanDialog* ReorderPlanDialog::open(WholesaleOrderLogic* logic, QWidget* page) {
    auto* dialog = new ReorderPlanDialog(logic, page);
    ModalHost::openOrShow(dialog, page);
    runDetached(dialog->m_plan->load(), QStringLiteral("reorder plan"));
    return dialog;
}

void ReorderPlanDialog::horizonChanged() {
    QSettings settings;
    settings.setValue(QLatin1String(kLeadTimeKey), m_leadTime->value());
    settings.setValue(QLatin1String(kOrderEveryKey), m_orderEvery->value());
    m_plan->setHorizon(m_leadTime->value(), m_orderEvery->value());
    m_reload->start();
}

void ReorderPlanDialog::planChanged() {
    const QList<reorder::PlanGroup>& groups = m_plan->groups();
    // Ticks of rows that left the plan (covered by the list now) go with them.
    QSet<qint64> shown;
    for (const reorder::PlanGroup& g : groups)
        for (const reorder::PlanRow& r : g.rows)
            shown.insert(r.line.optionId);
    m_ticked.intersect(shown);
    m_model->setRecords(groups);
    m_list->doItemsLayout();
    m_list->viewport()->update();
    if (!groups.isEmpty()) {
        m_stack->setCurrentWidget(m_list);
    } else {
        m_status->setText(m_plan->isLoading()            ? QStringLiteral("발주 추천을 계산하는 중입니다…")
                          : !m_plan->failure().isEmpty() ? m_plan->failure()
                          : m_plan->loaded()             ? QStringLiteral("지금 더 발주할 옵션이 없습니다.")
                                                         : QString());
        m_stack->setCurrentWidget(m_status);
    }
    // A failed re-read keeps the rows: the seller is told once, as the read ends.
    if (m_wasLoading && !m_plan->isLoading() && !groups.isEmpty() && !m_plan->failure().isEmpty())
        NotificationBar::error(this, m_plan->failure());
    m_wasLoading = m_plan->isLoading();
    ticksChanged();
}

void ReorderPlanDialog::ticksChanged() {
    m_add->setText(m_ticked.isEmpty() ? QStringLiteral("발주 목록에 추가")
                                      : QStringLiteral("발주 목록에 추가 (%1)").arg(m_ticked.size()));
    m_add->setEnabled(!m_ticked.isEmpty() && m_logic);
    qsizetype rows = 0;
    for (const reorder::PlanGroup& g : m_plan->groups())
        rows += g.rows.size();
    m_all->setText(rows > 0 && m_ticked.size() == rows ? QStringLiteral("선택 해제")
                                                       : QStringLiteral("전체 선택"));
    m_all->setEnabled(rows > 0);
    m_list->viewport()->update();
}

void ReorderPlanDialog::toggle(qint64 optionId) {
    if (!m_ticked.remove(optionId))
        m_ticked.insert(optionId);
    ticksChanged();
}

void ReorderPlanDialog::toggleAll() {
    QSet<qint64> all;
    for (const reorder::PlanGroup& g : m_plan->groups())
        for (const reorder::PlanRow& r : g.rows)
            all.insert(r.line.optionId);
    m_ticked = m_ticked == all ? QSet<qint64>() : all;
    ticksChanged();
}

void ReorderPlanDialog::addTicked() {
    if (!m_logic || m_ticked.isEmpty())
        return;
    QList<StockItem> items;
    for (const reorder::PlanGroup& g : m_plan->groups())
        for (const reorder::PlanRow& r : g.rows)
            if (m_ticked.contains(r.line.optionId))
                items.append(StockItem{r.line.optionId, r.line.productName, r.line.optionConfig, r.quantity,
                                       r.line.imageUrl});
    const QPointer<QWidget> page = m_page;
    const qsizetype count = items.size();
    m_logic->addManualOrderItems(std::move(items));
    closeDialog();
    NotificationBar::success(page, QStringLiteral("%1개 옵션이 발주 목록에 추가되었습니다.").arg(count));
}

void ReorderPlanDialog::closeDialog() {
    if (ModalHost* host = ModalHost::of(this); host && host->isAncestorOf(this)) {
        host->close(this);
        return;
    }
    close();
}
