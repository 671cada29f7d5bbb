#include "order_page.h"

#include "core/global/navigation.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "features/order/ably_import_dialog.h"
#include "features/order/dispatch_logic.h"
#include "features/order/dispatch_view.h"
#include "features/order/order_logic.h"
#include "features/order/product_order_logic.h"
#include "features/order/product_order_view.h"
#include "features/order/whole_order_logic.h"
#include "features/order/whole_order_view.h"
#include "features/product/product_logic.h"
#include "features/setting/setting_logic.h"
#include "features/wholesale_order/wholesale_order_logic.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
QPushButton* colouredButton(const QString& text, const QIcon& icon, const QColor& colour, QWidget* parent,
                            const char* name) {
    auto* button = new QPushButton(icon, text, parent);
    button->setObjectName(QLatin1String(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(18, 18));
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none; "
                       "border-radius: 8px; padding: 8px 16px; }")
            .arg(colour.name()));
    return button;
}
} // namespace

OrderPage::OrderPage(OrderLogic* logic, ProductLogic* products, Navigation* home, SettingLogic* settings,
                     WholesaleOrderLogic* wholesale, QWidget* parent)
    : QWidget(parent)
    , m_logic(logic)
    , m_products(products)
    , m_home(home)
    , m_wholesaleLogic(wholesale) {
    setObjectName(QStringLiteral("page2"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 20);
    column->setSpacing(14);
    auto* bar = new QHBoxLayout();
    bar->setSpacing(6);
    m_tab0 = new QPushButton(this);
    m_tab0->setObjectName(QStringLiteral("pageTab0"));
    m_tab1 = new QPushButton(this);
    m_tab1->setObjectName(QStringLiteral("pageTab1"));
    m_tab2 = new QPushButton(this);
    m_tab2->setObjectName(QStringLiteral("pageTab2"));
    for (QPushButton* tab : {m_tab0, m_tab1, m_tab2}) {
        tab->setCursor(Qt::PointingHandCursor);
        tab->setIconSize(QSize(20, 20));
        bar->addWidget(tab);
    }
    bar->addStretch();
    m_ably = colouredButton(QStringLiteral("에이블리 주문"), icons::bag(Qt::white), QColor(0xFF, 0x40, 0x81),
                            this, "ablyButton");
    m_wholesale = colouredButton(QStringLiteral("도매처 주문"), icons::shop(Qt::white),
                                 QColor(0x7E, 0x57, 0xC2), this, "wholesaleButton");
    bar->addWidget(m_ably);
    bar->addWidget(m_wholesale);
    column->addLayout(bar);

    m_stack = new QStackedWidget(this);
    ProductOrderLogic* productOrders = logic ? logic->orderLogic() : nullptr;
    m_productView = new ProductOrderView(productOrders, products, home, m_stack);
    m_wholeView =
        new WholeOrderView(logic ? logic->wholeOrderLogic() : nullptr, productOrders, settings, m_stack);
    // A third tab, not a panel on the desk: sending numbers happens after packing, often at another time
    // of day (when the courier's file comes back), and needs the whole width for its columns.
    m_dispatchView = new DispatchView(logic, m_stack);
    m_stack->addWidget(m_productView);
    m_stack->addWidget(m_wholeView);
    m_stack->addWidget(m_dispatchView);
    column->addWidget(m_stack, 1);

    connect(m_tab0, &QPushButton::clicked, this, [this] {
        if (m_logic)
            m_logic->changeTab(0);
    });
    connect(m_tab1, &QPushButton::clicked, this, [this] {
        if (m_logic)
            m_logic->changeTab(1);
    });
    connect(m_tab2, &QPushButton::clicked, this, [this] {
        if (m_logic)
            m_logic->changeTab(2);
    });
    connect(m_ably, &QPushButton::clicked, this, [this] {
        if (AblyImportDialog* dialog = AblyImportDialog::open(m_logic, this))
            dialog->setProductLogic(m_products);
    });
    connect(m_wholesale, &QPushButton::clicked, this, &OrderPage::openWholesaleOrder);
    if (logic) {
        connect(logic, &OrderLogic::changed, this, &OrderPage::refresh);
        // The packing count follows the stock as well as the lines.
        connect(logic->orderLogic(), &ProductOrderLogic::changed, this, &OrderPage::refresh);
        connect(logic->dispatchLogic(), &DispatchLogic::changed, this, &OrderPage::refresh);
    }
    refresh();
}

void OrderPage::refresh() {
    qint64 a = 0;
    int b = 0;
    qsizetype c = 0;
    int tab = 0;
    if (m_logic) {
        const ProductOrderLogic* orders = m_logic->orderLogic();
        a = ProductOrderLogic::total(orders->normalOrders()) +
            ProductOrderLogic::total(orders->exchangeOrders()) +
            ProductOrderLogic::total(orders->cancelOrders());
        b = m_logic->wholeOrderLogic()->readyToShipCount();
        c = m_logic->dispatchLogic()->parcels().size();
        tab = m_logic->currentTab() >= 0 && m_logic->currentTab() <= 2 ? m_logic->currentTab() : 0;
    }
    const struct {
        QPushButton* button;
        QString text;
        QIcon (*icon)(const QColor&);
    } tabs[] = {{m_tab0, QStringLiteral("주문 처리 (%1)").arg(a), icons::truck},
                {m_tab1, QStringLiteral("모든 주문 (%1)").arg(b), icons::receipt},
                {m_tab2, QStringLiteral("송장 전송 (%1)").arg(c), icons::box}};
    for (int i = 0; i < 3; ++i) {
        const bool selected = i == tab;
        const QColor colour = selected ? theme::primary : theme::textSecondary;
        tabs[i].button->setText(tabs[i].text);
        tabs[i].button->setIcon(tabs[i].icon(colour));
        tabs[i].button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; font-size: 15px; font-weight: %2; border: none; "
                           "border-bottom: 3px solid %3; padding: 8px 14px; background: transparent; }")
                .arg(colour.name(), selected ? QStringLiteral("bold") : QStringLiteral("normal"),
                     selected ? theme::primary.name() : QStringLiteral("transparent")));
    }
    if (m_stack->currentIndex() != tab)
        m_stack->setCurrentIndex(tab);
}

void OrderPage::openWholesaleOrder() {
    try {
        if (!m_logic || !m_wholesaleLogic)
            return;
        ProductOrderLogic* orders = m_logic->orderLogic();
        m_wholesaleLogic->generateOrder(orders->calculateWholesaleOrderItems(), orders);
        if (m_home)
            m_home->open(PageId::wholesaleOrder);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Wholesale Order Error: ") + QString::fromUtf8(e.what());
    }
}
