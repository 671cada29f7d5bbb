#include "dispatch_view.h"

#include "dispatch_logic.h"
#include "order_logic.h"

#include "core/global/detached.h"
#include "core/global/market.h"
#include "core/global/user_feedback.h"
#include "core/ui/kit.h"
#include "core/ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

DispatchTableModel::DispatchTableModel(DispatchLogic* logic, QObject* parent)
    : QAbstractTableModel(parent)
    , m_logic(logic) {}

int DispatchTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_logic ? 0 : int(m_logic->parcels().size());
}

int DispatchTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

QVariant DispatchTableModel::data(const QModelIndex& index, int role) const {
    if (!m_logic || !index.isValid() || index.row() >= m_logic->parcels().size())
        return {};
    const dispatch::Parcel& p = m_logic->parcels().at(index.row());
    const QString typed = m_logic->number(p.key);
    const QString message = m_logic->message(p.key);
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case market: {
            const MarketType* type = MarketType::fromKey(p.platform);
            return type ? type->label : p.platform;
        }
        case order:
            return p.orderNo;
        case receiver:
            return p.receiver;
        case items:
            return p.items;
        case number:
            return typed;
        case state:
            if (!message.isEmpty())
                return message;
            if (typed.isEmpty())
                return QStringLiteral("입력 대기");
            if (const QString why = dispatch::trackingProblem(m_logic->courier(), typed); !why.isEmpty())
                return why;
            return QStringLiteral("전송 준비");
        default:
            return {};
        }
    }
    if (role == Qt::ForegroundRole && index.column() == state) {
        const bool wrong =
            !message.isEmpty() ||
            (!typed.isEmpty() && !dispatch::trackingProblem(m_logic->courier(), typed).isEmpty());
        return wrong ? theme::error : typed.isEmpty() ? theme::textSecondary : theme::success;
    }
    return {};
}

QVariant DispatchTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const titles[] = {"마켓", "주문번호", "수령인", "상품", "송장번호", "상태"};
    return section >= 0 && section < columnCount_ ? QString::fromUtf8(titles[section]) : QVariant();
}

void DispatchTableModel::reset() {
    beginResetModel();
    endResetModel();
}

DispatchView::DispatchView(OrderLogic* orders, QWidget* parent)
    : QWidget(parent)
    , m_orders(orders)
    , m_logic(orders ? orders->dispatchLogic() : nullptr)
    , m_model(new DispatchTableModel(m_logic, this))
    , m_courier(new QComboBox(this))
    , m_scan(new QLineEdit(this))
    , m_paste(new QPushButton(QStringLiteral("붙여넣기"), this))
    , m_send(new QPushButton(QStringLiteral("송장 전송"), this))
    , m_hint(kit::label(QString(), this, 10, false, theme::textSecondary))
    , m_stack(new QStackedWidget(this))
    , m_table(new QTableView(this)) {
    setObjectName(QStringLiteral("dispatchView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* bar = new QHBoxLayout();
    bar->setSpacing(8);
    bar->addWidget(kit::label(QStringLiteral("택배사"), this, 11, true));
    m_courier->setObjectName(QStringLiteral("dispatchCourier"));
    m_courier->addItems(dispatch::couriers());
    m_courier->setMinimumHeight(36);
    bar->addWidget(m_courier);
    m_scan->setObjectName(QStringLiteral("dispatchScan"));
    m_scan->setPlaceholderText(QStringLiteral("송장번호 스캔 또는 입력 후 Enter"));
    m_scan->setMinimumHeight(36);
    bar->addWidget(m_scan, 1);
    m_paste->setObjectName(QStringLiteral("dispatchPaste"));
    m_paste->setToolTip(QStringLiteral("주문번호와 송장번호 두 열을 붙여넣습니다."));
    m_paste->setMinimumHeight(36);
    bar->addWidget(m_paste);
    m_send->setObjectName(QStringLiteral("dispatchSend"));
    m_send->setMinimumHeight(36);
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: "
                       "8px; padding: 0 18px; font-weight: bold; } QPushButton:disabled { "
                       "background: #BBDEFB; }")
            .arg(theme::primary.name()));
    bar->addWidget(m_send);
    column->addLayout(bar);
    m_hint->setObjectName(QStringLiteral("dispatchHint"));
    column->addWidget(m_hint);

    QLabel* empty = kit::label(
        QStringLiteral("송장번호를 기다리는 주문이 없습니다.\n'주문 처리'에서 배송완료 처리한 주문이 "
                       "여기에 모입니다."),
        this, 11, false, theme::textSecondary);
    empty->setObjectName(QStringLiteral("dispatchEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    m_table->setObjectName(QStringLiteral("dispatchTable"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(DispatchTableModel::items, QHeaderView::Stretch);
    m_table->setAlternatingRowColors(true);
    m_stack->addWidget(empty);
    m_stack->addWidget(m_table);
    column->addWidget(m_stack, 1);

    if (m_logic) {
        m_courier->setCurrentText(m_logic->courier());
        connect(m_logic, &DispatchLogic::changed, this, &DispatchView::logicChanged);
        connect(m_courier, &QComboBox::currentTextChanged, m_logic, &DispatchLogic::setCourier);
    }
    connect(m_scan, &QLineEdit::returnPressed, this, &DispatchView::takeScanned);
    connect(m_paste, &QPushButton::clicked, this, [this] { paste(QApplication::clipboard()->text()); });
    connect(m_send, &QPushButton::clicked, this, [this] {
        if (!m_logic || m_logic->isSending())
            return;
        QPointer<OrderLogic> orders = m_orders;
        // send() keeps the function, and so its capture, in its own frame until the read is over.
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines)
        auto reload = [orders]() -> QCoro::Task<> {
            if (orders)
                co_await orders->loadDatas();
        };
        runDetached(m_logic->send(this, reload), QStringLiteral("tracking numbers"));
        logicChanged();
    });
    logicChanged();
}

int DispatchView::currentRow() const {
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void DispatchView::takeScanned() {
    const QString text = m_scan->text().trimmed();
    const int row = currentRow();
    if (!m_logic || text.isEmpty() || row < 0 || row >= m_logic->parcels().size())
        return;
    m_logic->setNumber(m_logic->parcels().at(row).key, text);
    m_scan->clear();
    selectNextWithoutNumber(row + 1);
}

void DispatchView::paste(const QString& text) {
    if (!m_logic)
        return;
    const dispatch::Pasted pasted = dispatch::readPasted(text, m_logic->parcels());
    for (auto it = pasted.numbers.cbegin(); it != pasted.numbers.cend(); ++it)
        m_logic->setNumber(it.key(), it.value());
    // Rows that match nothing are said, not dropped silently.
    if (!pasted.unmatched.isEmpty())
        UserFeedback::of(this)->warning(QStringLiteral("%1건을 넣었고, %2줄은 맞는 주문이 없습니다: %3")
                                            .arg(pasted.numbers.size())
                                            .arg(pasted.unmatched.size())
                                            .arg(pasted.unmatched.first()));
    else if (!pasted.numbers.isEmpty())
        UserFeedback::of(this)->success(
            QStringLiteral("송장번호 %1건을 넣었습니다.").arg(pasted.numbers.size()));
}

void DispatchView::selectNextWithoutNumber(int from) {
    if (!m_logic)
        return;
    const auto& parcels = m_logic->parcels();
    for (int i = 0; i < parcels.size(); ++i) {
        const int row = (from + i) % int(parcels.size());
        if (m_logic->number(parcels[row].key).isEmpty()) {
            m_table->selectRow(row);
            return;
        }
    }
    m_table->clearSelection();
}

void DispatchView::logicChanged() {
    const int row = currentRow();
    m_model->reset();
    const qsizetype count = m_logic ? m_logic->parcels().size() : 0;
    m_stack->setCurrentIndex(count == 0 ? 0 : 1);
    if (count > 0) {
        if (row >= 0 && row < count)
            m_table->selectRow(row);
        else
            selectNextWithoutNumber(0);
    }
    const int ready = m_logic ? m_logic->readyCount() : 0;
    const bool sending = m_logic && m_logic->isSending();
    m_send->setText(ready > 0 ? QStringLiteral("송장 전송 (%1)").arg(ready) : QStringLiteral("송장 전송"));
    m_send->setEnabled(ready > 0 && !sending);
    m_hint->setText(m_logic ? m_logic->problem() : QString());
}
