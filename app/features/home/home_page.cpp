/*
 * Builds the main window's content: a spinner while the first load runs, then a sidebar, a header
 * and a stack of pages. The first show event starts _initApp(), which waits for HomeLogic::init(),
 * builds the shell and only then lets rebuild() work, because rebuild() uses widgets the shell
 * creates. From then on clicks change HomeLogic, and its changed signal leads back to rebuild(),
 * which brings the widgets in line with the model. Sidebar entries, page factories and stack
 * positions share the index of the page registry, and a page is created when it is first needed.
 */
#include "home_page.h"

#include "core/global/detached.h"

#include "core/global/auth_service.h"
#include "core/global/global_loading.h"
#include "core/global/stall_meter.h"
#include "core/ui/icons.h"
#include "core/ui/spinner.h"
#include "core/ui/theme.h"
#include "features/calculate/calculate_logic.h"
#include "features/inquiry_and_review/ir_logic.h"
#include "features/order/order_logic.h"
#include "features/product/product_logic.h"
#include "features/sale_and_finance/sf_logic.h"
#include "features/setting/setting_logic.h"
#include "features/wholesale_order/wholesale_order_logic.h"
#include "home_logic.h"
#include "page_registry.h"

#include <QDebug>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Serves as both the open width of the column and the fixed width of its content; the two must
// agree or the open sidebar would clip or leave a gap.
constexpr int kSidebarWidth = 240;
// fromRgba() reads alpha first, so the leading FF makes the colour opaque.
const QColor kSidebarBackground = QColor::fromRgba(0xFF212121);
const QColor kSelectedBackground = QColor::fromRgba(0xFF2A4B6B);
const QColor kSelectedForeground = QColor(0x64, 0xB5, 0xF6);
const QColor kPageBackground = QColor::fromRgba(0xFFF8F9FA);

} // namespace

// Every model has this widget as its parent and is destroyed with it, so no model outlives the
// page.
HomePage::HomePage(QWidget* parent)
    : QWidget(parent)
    , m_home(new HomeLogic(this))
    , m_sf(new SFLogic(this))
    , m_product(new ProductLogic(this))
    , m_order(new OrderLogic(this))
    , m_ir(new IRLogic(this))
    , m_wholesale(new WholesaleOrderLogic(this))
    , m_calculate(new CalculateLogic(this))
    , m_setting(new SettingLogic(this)) {
    setObjectName(QStringLiteral("homePage"));
    // The models are linked here in the body, once all of them exist, rather than through their
    // constructors.
    m_product->setOrderLogic(m_order);
    m_wholesale->setProductOrderLogic(m_order->orderLogic());
    m_home->setPageIndex(pageIndex); // only the window knows where each page sits
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* spinnerHolder = new QWidget(this);
    auto* spinnerLayout = new QVBoxLayout(spinnerHolder);
    spinnerLayout->addWidget(new Spinner(40, 4, theme::primary, Qt::transparent, spinnerHolder), 0,
                             Qt::AlignCenter);
    m_spinner = spinnerHolder;
    m_spinner->setObjectName(QStringLiteral("homeSpinner"));
    layout->addWidget(m_spinner);
    // Connected before the load begins, so changes during init() already arrive; rebuild() ignores
    // them until the shell is there.
    connect(m_home, &HomeLogic::changed, this, &HomePage::rebuild);
}

void HomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again, for example after being hidden; the
    // flag keeps the first load to one start.
    if (!m_initStarted) {
        m_initStarted = true;
        runDetached(_initApp(), QStringLiteral("main window start"));
    }
}

QCoro::Task<> HomePage::_initApp() {
    if (_isInitialized)
        co_return;
    QPointer<HomePage> self(this);
    co_await m_home->init(pageLoads(models()));
    // The window may have been destroyed during the load; building the shell would then use a dead
    // object.
    if (!self)
        co_return;
    buildShell();
    // Set after buildShell(), since rebuild() reads the shell's widgets, and before the call
    // below, since rebuild() returns at once while it is false.
    _isInitialized = true;
    rebuild();
}

// Shared by the header's refresh button and the refresh callback handed to each page.
QCoro::Task<> HomePage::_reloadData() {
    QPointer<HomePage> self(this);
    // Looked up before the await and held weakly, so that the end of this function needs neither
    // `this` nor any member.
    QPointer<GlobalLoading> loading(GlobalLoading::of(this));
    if (loading)
        loading->show();
    // Errors stop here so that hide() below is reached; otherwise a failed reload would leave the
    // loading display on.
    try {
        co_await m_home->reloadData();
    } catch (const std::exception& error) {
        qDebug().noquote() << QString::fromUtf8(error.what());
    }
    // Also when a sign-out removed this window meanwhile: the sign-in screen must stay usable.
    if (loading)
        loading->hide();
}

PageModels HomePage::models() const {
    return PageModels{m_home, m_sf, m_product, m_order, m_ir, m_wholesale, m_calculate, m_setting};
}

// value() gives a null pointer for an index out of range, and for every index before the shell is
// built.
QPushButton* HomePage::sidebarEntry(int index) const {
    return m_entries.value(index);
}

// Must run only once: it appends to m_entries and m_pageFactories and gives up m_spinner, which is
// null afterwards.
void HomePage::buildShell() {
    m_shell = new QWidget(this);
    m_shell->setObjectName(QStringLiteral("homeShell"));
    auto* row = new QHBoxLayout(m_shell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Sidebar: the column animates its width; the content keeps 240 so it slides instead of reflowing.
    m_sidebarColumn = new QWidget(m_shell);
    m_sidebarColumn->setObjectName(QStringLiteral("sidebar"));
    m_sidebarColumn->setFixedWidth(m_home->isSidebarOpen() ? kSidebarWidth : 0);
    m_sidebarColumn->setAutoFillBackground(true);
    QPalette sidebarPalette = m_sidebarColumn->palette();
    sidebarPalette.setColor(QPalette::Window, kSidebarBackground);
    m_sidebarColumn->setPalette(sidebarPalette);
    auto* content = new QWidget(m_sidebarColumn);
    content->setFixedWidth(kSidebarWidth);
    auto* side = new QVBoxLayout(content);
    side->setContentsMargins(0, 50, 0, 0);
    side->setSpacing(0);
    auto* avatar = new QLabel(content);
    avatar->setFixedSize(60, 60);
    avatar->setPixmap(icons::person(Qt::white).pixmap(36, 36));
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(QStringLiteral("background: #616161; border-radius: 30px;"));
    side->addWidget(avatar, 0, Qt::AlignHCenter);
    side->addSpacing(10);
    m_userName = new QLabel(content);
    m_userName->setObjectName(QStringLiteral("userName"));
    m_userName->setFont(theme::font(12, true));
    m_userName->setStyleSheet(QStringLiteral("color: white;"));
    m_userName->setAlignment(Qt::AlignCenter);
    side->addWidget(m_userName);
    side->addSpacing(20);
    auto divider = [content] {
        auto* line = new QFrame(content);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: #424242;"));
        return line;
    };
    side->addWidget(divider());
    // Created without a parent; the scroll area takes ownership in setWidget() below.
    auto* entriesHolder = new QWidget();
    auto* entries = new QVBoxLayout(entriesHolder);
    entries->setContentsMargins(0, 8, 0, 8);
    entries->setSpacing(2);
    const QList<PageEntry>& registry = pageRegistry();
    for (int i = 0; i < registry.size(); ++i) {
        // Dividers go into the layout but not into m_entries, so entry i still matches registry
        // page i.
        if (registry.at(i).dividerBefore)
            entries->addWidget(divider());
        auto* entry = new QPushButton(registry.at(i).title, entriesHolder);
        entry->setObjectName(QStringLiteral("sidebarEntry%1").arg(i));
        entry->setCursor(Qt::PointingHandCursor);
        entry->setIconSize(QSize(22, 22));
        entry->setMinimumHeight(46);
        entry->setFont(theme::font(11, true));
        // The click only changes the model; highlight, title and page follow in rebuild().
        connect(entry, &QPushButton::clicked, this, [this, i] { m_home->changePage(i); });
        entries->addWidget(entry);
        m_entries << entry;
    }
    entries->addStretch();
    auto* scroll = new QScrollArea(content);
    scroll->setWidget(entriesHolder);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without this the entries would stand on the scroll area's own background instead of the dark
    // sidebar.
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    side->addWidget(scroll, 1);
    row->addWidget(m_sidebarColumn);
    m_sidebarAnimation = new QPropertyAnimation(this);
    m_sidebarAnimation->setDuration(300);
    m_sidebarAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    // setFixedWidth() moves the minimum and maximum together, so the row layout gives the column
    // exactly the animated width at each step.
    connect(m_sidebarAnimation, &QPropertyAnimation::valueChanged, this,
            [this](const QVariant& v) { m_sidebarColumn->setFixedWidth(v.toInt()); });
    // Records the state the column was built with, so the first rebuild() does not start an
    // animation.
    m_lastSidebarOpen = m_home->isSidebarOpen();

    auto* rest = new QWidget(m_shell);
    auto* restLayout = new QVBoxLayout(rest);
    restLayout->setContentsMargins(0, 0, 0, 0);
    restLayout->setSpacing(0);

    auto* header = new QWidget(rest);
    header->setObjectName(QStringLiteral("homeHeader"));
    header->setFixedHeight(50);
    header->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the sheet to the header itself; a bare rule would also give the
    // border to the labels and buttons inside.
    header->setStyleSheet(QStringLiteral("#homeHeader { background: white; border-bottom: 1px solid %1; }")
                              .arg(theme::divider.name()));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 0, 16, 0);
    auto* left = new QWidget(header);
    // Same width as the right-hand block, with an equal stretch on either side of the middle, so
    // the logo and refresh button stay centred whatever the title's length.
    left->setFixedWidth(200);
    auto* leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(10);
    m_menu = new QToolButton(left);
    m_menu->setObjectName(QStringLiteral("menuButton"));
    m_menu->setIcon(icons::menu(theme::textPrimary));
    m_menu->setIconSize(QSize(24, 24));
    m_menu->setAutoRaise(true);
    m_menu->setCursor(Qt::PointingHandCursor);
    connect(m_menu, &QToolButton::clicked, m_home, &HomeLogic::toggleSidebar);
    m_title = new QLabel(left);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setFont(theme::font(18, true));
    leftLayout->addWidget(m_menu);
    leftLayout->addWidget(m_title, 1);
    headerLayout->addWidget(left);
    headerLayout->addStretch();
    auto* mark = new QLabel(header);
    mark->setPixmap(
        QPixmap(QStringLiteral(":/assets/zorv_text.png")).scaledToHeight(35, Qt::SmoothTransformation));
    headerLayout->addWidget(mark);
    headerLayout->addSpacing(8);
    m_refresh = new QToolButton(header);
    m_refresh->setObjectName(QStringLiteral("refreshAllButton"));
    m_refresh->setIcon(icons::refresh(theme::textSecondary));
    m_refresh->setIconSize(QSize(22, 22));
    m_refresh->setAutoRaise(true);
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->setToolTip(QStringLiteral("모든 데이터 새로고침"));
    connect(m_refresh, &QToolButton::clicked, this,
            [this] { runDetached(_reloadData(), QStringLiteral("refresh-all")); });
    headerLayout->addWidget(m_refresh);
    headerLayout->addStretch();
    auto* right = new QWidget(header);
    right->setFixedWidth(200);
    auto* rightLayout = new QHBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addStretch();
    m_logout = new QPushButton(icons::logout(theme::textSecondary), QString(), right);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    m_logout->setToolTip(QStringLiteral("로그아웃"));
    m_logout->setFlat(true);
    m_logout->setIconSize(QSize(24, 24));
    m_logout->setCursor(Qt::PointingHandCursor);
    // Captures nothing from the page, since a sign-out can remove this window while the task is
    // still running.
    connect(m_logout, &QPushButton::clicked, this, [] {
        runDetached(AuthService::instance().logout(LogoutReason::user), QStringLiteral("sign-out"));
    });
    rightLayout->addWidget(m_logout);
    headerLayout->addWidget(right);
    restLayout->addWidget(header);

    m_stack = new QStackedWidget(rest);
    m_stack->setObjectName(QStringLiteral("pageArea"));
    m_stack->setAutoFillBackground(true);
    QPalette pagePalette = m_stack->palette();
    pagePalette.setColor(QPalette::Window, kPageBackground);
    m_stack->setPalette(pagePalette);
    const PageModels pageModels = models();
    for (const PageEntry& entry : registry) {
        // The factory is stored, not called. The refresh callback it passes on holds the window
        // weakly and does nothing once the window is gone.
        m_pageFactories << [create = entry.create, pageModels, self = QPointer<HomePage>(this)] {
            return create(pageModels, [self] {
                if (self)
                    runDetached(self->_reloadData(), QStringLiteral("refresh-all"));
            });
        };
        auto* pending = new QWidget();
        pending->setObjectName(QStringLiteral("pendingPage"));
        m_stack->addWidget(pending);
    }
    ensurePage(m_home->currentPageIndex());
    restLayout->addWidget(m_stack, 1);
    row->addWidget(rest, 1);

    layout()->removeWidget(m_spinner);
    // deleteLater() acts only when control returns to the event loop, so the spinner is hidden now
    // to keep it from showing beside the shell.
    m_spinner->hide();
    m_spinner->deleteLater();
    m_spinner = nullptr;
    layout()->addWidget(m_shell);
}

void HomePage::ensurePage(int index) {
    if (index < 0 || index >= m_pageFactories.size() || !m_pageFactories.at(index))
        return;
    // The factory is emptied before it is called, so a nested or later call for the same index
    // returns above and the page is made at most once.
    const auto create = std::exchange(m_pageFactories[index], nullptr);
    QWidget* pending = m_stack->widget(index);
    QWidget* page = create();
    m_stack->insertWidget(index, page);
    m_stack->removeWidget(pending);
    // removeWidget() only takes the widget out of the stack's layout and does not delete it.
    delete pending;
}

// Runs on every change of HomeLogic, whatever changed, so the costly steps, switching pages and
// starting the animation, are guarded by comparisons.
void HomePage::rebuild() {
    if (!_isInitialized)
        return;
    const int current = m_home->currentPageIndex();
    m_userName->setText(m_home->userName() + QStringLiteral("님"));
    m_title->setText(pageTitle(current));
    if (m_stack->currentIndex() != current) {
        StallMeter::Activity activity(QStringLiteral("page ") + pageTitle(current));
        ensurePage(current);
        m_stack->setCurrentIndex(current);
    }
    for (int i = 0; i < m_entries.size(); ++i) {
        const bool selected = i == current;
        const QColor fg = selected ? kSelectedForeground : QColor(Qt::white);
        m_entries[i]->setIcon(pageRegistry().at(i).icon(fg));
        // The selected entry uses one colour for both normal and hover state, so it does not react
        // to the pointer; the others turn grey.
        m_entries[i]->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding-left: 20px; border: none; color: %1; "
                           "background: %2; }"
                           "QPushButton:hover { background: %3; }")
                .arg(fg.name(), selected ? kSelectedBackground.name() : QStringLiteral("transparent"),
                     selected ? kSelectedBackground.name() : QStringLiteral("#303030")));
    }
    // Compared with the last state seen, because unrelated changes also come through here and
    // would restart a running animation.
    if (m_home->isSidebarOpen() != m_lastSidebarOpen) {
        m_lastSidebarOpen = m_home->isSidebarOpen();
        m_sidebarAnimation->stop();
        // Starts from the present width: a click while the column is opening and 100 wide closes
        // it from 100, with no jump to 240.
        m_sidebarAnimation->setStartValue(m_sidebarColumn->width());
        m_sidebarAnimation->setEndValue(m_lastSidebarOpen ? kSidebarWidth : 0);
        m_sidebarAnimation->start();
    }
}
