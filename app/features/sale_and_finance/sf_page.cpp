#include "sf_page.h"

#include "core/ui/theme.h"
#include "finance_view.h"
#include "sf_logic.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

SFPage::SFPage(SFLogic* logic, SettingLogic* setting, QWidget* parent)
    : QWidget(parent)
    , m_logic(logic)
    , m_tabs(new QTabBar(this))
    , m_stack(new QStackedWidget(this))
    , m_finance(new FinanceView(logic ? logic->financeLogic() : nullptr, setting, m_stack))
{
    setObjectName(QStringLiteral("sfPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(0);
    m_tabs->setObjectName(QStringLiteral("sfTabs"));
    m_tabs->setFont(theme::font(13, true));
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(true);
    m_tabs->addTab(QStringLiteral("매출 내역"));
    m_tabs->addTab(QStringLiteral("정산 내역"));
    auto* tabRow = new QHBoxLayout();
    tabRow->setContentsMargins(24, 0, 24, 0);
    tabRow->addWidget(m_tabs);
    tabRow->addStretch();
    layout->addLayout(tabRow);

    // The sales screen arrives separately; until then its tab says so.
    auto* sales = new QLabel(QStringLiteral("매출 내역 화면은 준비 중입니다."), m_stack);
    sales->setObjectName(QStringLiteral("salesPlaceholder"));
    sales->setAlignment(Qt::AlignCenter);
    sales->setFont(theme::font(14));
    m_stack->addWidget(sales);
    m_stack->addWidget(m_finance);
    layout->addWidget(m_stack, 1);

    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (m_logic && m_logic->tabIndex() != index)
            m_logic->changeTab(index);
        m_stack->setCurrentIndex(index);
    });
    if (m_logic)
        connect(m_logic, &Observable::changed, this, &SFPage::followTab);
    followTab();
}

void SFPage::followTab()
{
    const int index = m_logic ? std::clamp(m_logic->tabIndex(), 0, 1) : 0;
    if (m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index);
    m_stack->setCurrentIndex(index);
}
