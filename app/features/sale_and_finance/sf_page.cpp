/*
 * Builds the page with a tab bar above a stack holding the sales and settlement views. The model's
 * tab index and the tab bar drive each other: a click is written to the model, and a model change
 * moves the bar and the stack through followTab(). Comparing indexes on both sides ends the round
 * trip.
 */
#include "sf_page.h"

#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "finance_view.h"
#include "sale_view.h"
#include "sf_logic.h"

#include <QPainter>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {
QIcon wallet(const QColor& colour) {
    return icons::drawn(colour, [](QPainter& p) {
        p.drawRoundedRect(QRectF(3, 6, 18, 13), 2, 2);
        p.drawLine(QPointF(5, 6), QPointF(16, 3));
        p.drawRoundedRect(QRectF(14, 10, 7, 5), 1.5, 1.5);
    });
}
} // namespace

// The views take m_stack as parent, so it must be initialised before them; members are initialised
// in the order the class declares them. A null logic is accepted: both views then get a null
// model.
SFPage::SFPage(SFLogic* logic, SettingLogic* setting, ProductLogic* products, OrderLogic* orders,
               Navigation* home, QWidget* parent)
    : QWidget(parent)
    , m_logic(logic)
    , m_tabs(new QTabBar(this))
    , m_stack(new QStackedWidget(this))
    , m_sale(new SaleView(logic ? logic->saleLogic() : nullptr, products, orders, setting, home, m_stack))
    , m_finance(new FinanceView(logic ? logic->financeLogic() : nullptr, setting, m_stack)) {
    setObjectName(QStringLiteral("sfPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // A white bar with a light grey bottom line; the shown tab dark blue and bold over a 3-pixel line.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("sfTabBar"));
    bar->setAutoFillBackground(true);
    bar->setStyleSheet(QStringLiteral("#sfTabBar { background: white; border-bottom: 1px solid #E0E0E0; }"));
    m_tabs->setObjectName(QStringLiteral("sfTabs"));
    m_tabs->setFont(theme::font(13, true));
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    m_tabs->setCursor(Qt::PointingHandCursor);
    m_tabs->setIconSize(QSize(18, 18));
    m_tabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab { background: transparent; border: none; color: #9E9E9E; font-weight: normal;"
        " padding: 12px 2px 9px 2px; margin-right: 32px; border-bottom: 3px solid transparent; }"
        "QTabBar::tab:selected { color: #0D47A1; font-weight: bold; border-bottom: 3px solid #0D47A1; }"));
    m_tabs->addTab(icons::chart(QColor(0x0D, 0x47, 0xA1)), QStringLiteral("매출 내역"));
    m_tabs->addTab(wallet(QColor(0x0D, 0x47, 0xA1)), QStringLiteral("정산 내역"));
    auto* tabRow = new QHBoxLayout(bar);
    tabRow->setContentsMargins(24, 0, 24, 0);
    tabRow->addWidget(m_tabs);
    tabRow->addStretch();
    layout->addWidget(bar);

    // The stack's order must match the tabs' order, since one index is used for both: 0 sales, 1
    // settlements.
    m_stack->addWidget(m_sale);
    m_stack->addWidget(m_finance);
    layout->addWidget(m_stack, 1);

    // Connected only after the tabs exist: QTabBar selects the first added tab and emits
    // currentChanged(0), which would overwrite a model already at tab 1.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (m_logic && m_logic->tabIndex() != index)
            m_logic->changeTab(index);
        m_stack->setCurrentIndex(index);
    });
    if (m_logic)
        connect(m_logic, &Observable::changed, this, &SFPage::followTab);
    followTab();
}

void SFPage::followTab() {
    // Indexes outside the two tabs are pulled in, so 5 shows tab 1 and -1 shows tab 0.
    const int index = m_logic ? std::clamp(m_logic->tabIndex(), 0, 1) : 0;
    if (m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index);
    m_stack->setCurrentIndex(index);
}
