#include "stock_history_dialog.h"

#include "core/global/detached.h"
#include "core/ui/kit.h"
#include "core/ui/modal_host.h"
#include "core/ui/notification_bar.h"
#include "core/ui/record_delegate.h"
#include "core/ui/record_list_model.h"
#include "core/ui/record_list_view.h"
#include "core/ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kRow = 52;
const QColor kGreen{0x2E, 0x7D, 0x32};
const QColor kOrange{0xEF, 0x6C, 0x00};

// One change: when and by whom on the left, the count's kind and its move in the middle, why on the right.
class ChangeDelegate : public RecordDelegate {
public:
    using RecordDelegate::RecordDelegate;

    int rowHeight(const QModelIndex&, int) const override { return kRow; }

    void paintRow(QPainter* p, const QRect& rect, const QModelIndex& index, bool, bool) const override {
        const StockChange& c = recordAt<StockChange, qint64>(index);
        const QRect r = rect.adjusted(4, 0, -4, 0);
        p->setPen(QPen(theme::divider, 1));
        p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        const int half = kRow / 2 - 4;

        p->setFont(theme::font(10, true));
        p->setPen(theme::textPrimary);
        p->drawText(QRect(r.left(), r.top() + 4, 130, half), Qt::AlignLeft | Qt::AlignVCenter,
                    c.at.toLocalTime().toString(QStringLiteral("yyyy.MM.dd HH:mm")));
        p->setFont(theme::font(9));
        p->setPen(theme::textSecondary);
        p->drawText(QRect(r.left(), r.top() + 4 + half, 130, half), Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(c.who, Qt::ElideRight, 130));

        const QRect badge(r.left() + 140, r.center().y() - 11, 40, 22);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(c.backorder ? QColor(0xFF, 0xF3, 0xE0) : QColor(0xE8, 0xF5, 0xE9));
        p->drawRoundedRect(badge, 6, 6);
        p->setPen(c.backorder ? kOrange : kGreen);
        p->setFont(theme::font(9, true));
        p->drawText(badge, Qt::AlignCenter, c.backorder ? QStringLiteral("미송") : QStringLiteral("재고"));

        p->setFont(theme::font(11, true));
        p->setPen(theme::textPrimary);
        const QString move = QStringLiteral("%1 → %2").arg(c.before).arg(c.after);
        const QRect moveRect(badge.right() + 12, r.top(), 110, kRow);
        p->drawText(moveRect, Qt::AlignLeft | Qt::AlignVCenter, move);
        p->setPen(c.after >= c.before ? kGreen : theme::error);
        p->drawText(QRect(moveRect.right(), r.top(), 60, kRow), Qt::AlignLeft | Qt::AlignVCenter,
                    c.deltaText());

        p->setFont(theme::font(10));
        p->setPen(theme::textPrimary);
        const QRect reason(moveRect.right() + 64, r.top(), r.right() - moveRect.right() - 64, kRow);
        p->drawText(reason, Qt::AlignRight | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(c.reason, Qt::ElideRight, reason.width()));
    }
};

} // namespace

StockHistoryDialog::StockHistoryDialog(qint64 optionId, const QString& title, QWidget* parent)
    : QFrame(parent)
    , m_history(new StockHistory(optionId, this))
    , m_close(new QToolButton(this))
    , m_stack(new QStackedWidget(this))
    , m_status(kit::label(QString(), this, 11, false, theme::textSecondary))
    , m_list(new RecordListView(this))
    , m_model(
          new RecordListModel<StockChange, qint64>([](const StockChange& c) { return c.id; }, nullptr, this))
    , m_more(new QPushButton(QStringLiteral("더 보기"), this)) {
    setObjectName(QStringLiteral("stockHistoryDialog"));
    setStyleSheet(QStringLiteral("#stockHistoryDialog { background: white; border-radius: 12px; }"));
    setFixedSize(600, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    layout->addLayout(ModalHost::titleRow(this, QStringLiteral("재고 이력"), m_close));
    QLabel* subtitle = kit::label(title, this, 10, false, theme::textSecondary);
    subtitle->setObjectName(QStringLiteral("historySubtitle"));
    layout->addWidget(subtitle);

    m_status->setObjectName(QStringLiteral("historyStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setItemDelegate(new ChangeDelegate(m_list));
    m_list->setModel(m_model);
    m_stack->addWidget(m_status);
    m_stack->addWidget(m_list);
    layout->addWidget(m_stack, 1);
    m_more->setObjectName(QStringLiteral("historyMore"));
    m_more->setMinimumHeight(34);
    m_more->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_more);

    connect(m_close, &QToolButton::clicked, this, &StockHistoryDialog::closeDialog);
    connect(m_history, &Observable::changed, this, &StockHistoryDialog::historyChanged);
    connect(m_more, &QPushButton::clicked, this,
            [this] { runDetached(m_history->loadMore(), QStringLiteral("stock history")); });
    historyChanged();
}

StockHistoryDialog* StockHistoryDialog::open(QWidget* context, qint64 optionId, const QString& productName,
                                             const QString& optionConfig) {
    auto* dialog = new StockHistoryDialog(optionId, productName + QStringLiteral(" · ") + optionConfig);
    ModalHost::openOrShow(dialog, context);
    runDetached(dialog->m_history->loadMore(), QStringLiteral("stock history"));
    return dialog;
}

void StockHistoryDialog::historyChanged() {
    m_model->setRecords(m_history->changes());
    const bool empty = m_history->changes().isEmpty();
    if (empty) {
        m_status->setText(m_history->isLoading()            ? QStringLiteral("재고 이력을 불러오는 중입니다…")
                          : !m_history->failure().isEmpty() ? m_history->failure()
                                                            : QStringLiteral("기록된 재고 변경이 없습니다."));
        m_stack->setCurrentWidget(m_status);
    } else {
        m_stack->setCurrentWidget(m_list);
        if (!m_history->isLoading() && !m_history->failure().isEmpty())
            NotificationBar::error(this, m_history->failure());
    }
    // After a failed first read the button is the way to try again.
    m_more->setVisible(m_history->hasMore() && (!empty || !m_history->failure().isEmpty()));
    m_more->setText(empty ? QStringLiteral("다시 시도") : QStringLiteral("더 보기"));
    m_more->setEnabled(!m_history->isLoading());
}

void StockHistoryDialog::closeDialog() {
    if (ModalHost* host = ModalHost::of(this); host && host->isAncestorOf(this)) {
        host->close(this);
        return;
    }
    close();
}
