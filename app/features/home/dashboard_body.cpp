#include "dashboard_body.h"

#include "calendar_view.h"
#include "color_dot.h"
#include "core/ui/icons.h"
#include "core/ui/kit.h"
#include "core/ui/theme.h"
#include "dashboard_figures.h"
#include "date_picker.h"
#include "event_dialog.h"
#include "event_list.h"
#include "features/inquiry_and_review/inquiry_logic.h"
#include "features/inquiry_and_review/ir_logic.h"
#include "features/inquiry_and_review/review_logic.h"
#include "features/order/order_logic.h"
#include "features/order/product_order_logic.h"
#include "features/order/whole_order_logic.h"
#include "features/sale_and_finance/finance_logic.h"
#include "features/sale_and_finance/sale_logic.h"
#include "features/sale_and_finance/sf_logic.h"
#include "home_icons.h"
#include "home_logic.h"
#include "home_modal.h"
#include "month_picker.h"
#include "summary_card.h"
#include "todo_item.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

namespace {
constexpr int kMargin = 16;
constexpr int kGap = 16;
constexpr int kNarrowGap = 12;
constexpr int kCardHeight = 110;
constexpr int kWideBlock = 588;
constexpr int kCalendarPanelHeight = 24 + 40 + 12 + 6 * CalendarView::kRowHeight + 24;
constexpr int kNarrowDayList = 300;
constexpr int kNarrowSearchList = 350;
constexpr int kWideMemo = 180;
constexpr int kNarrowMemo = 160;
const QColor& kBlue = theme::accent;
const QColor kPurple = QColor::fromRgb(0x8E, 0x24, 0xAA);
const QColor kGrey = QColor::fromRgb(0x9E, 0x9E, 0x9E);
const QColor kDark = QColor::fromRgb(0x21, 0x21, 0x21);
const QColor kDeleteRed = QColor::fromRgb(0xE5, 0x39, 0x35);

struct CardInfo {
    QString title;
    QIcon (*icon)(const QColor&);
    QRgb color;
};
const CardInfo kCards[] = {
    {QStringLiteral("처리 필요 주문"), home_icons::truck, 0xFF3F51B5},
    {QStringLiteral("상품 발송 주문"), home_icons::plane, 0xFF448AFF},
    {QStringLiteral("오늘의 매출"), home_icons::coin, 0xFFD32F2F},
    {QStringLiteral("곧 정산금"), home_icons::wallet, 0xFF00796B},
    {QStringLiteral("답변 대기 문의"), home_icons::headset, 0xFFEF6C00},
    {QStringLiteral("신규 리뷰"), home_icons::star, 0xFFFFB300},
};
QIcon (*const kMemoIcons[])(const QColor&) = {home_icons::hanger, home_icons::videoCamera, home_icons::camera,
                                              home_icons::article, home_icons::photoCamera};

// The scrolling canvas; it paints the panels' soft shadows beneath them.
class Canvas : public QWidget {
public:
    using QWidget::QWidget;
    QList<QPointer<QWidget>> shadowed;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (const QPointer<QWidget>& w : std::as_const(shadowed)) {
            if (!w || !w->isVisible())
                continue;
            for (int i = 1; i <= 4; ++i) {
                p.setBrush(QColor(0, 0, 0, 6));
                p.drawRoundedRect(QRectF(w->geometry()).adjusted(-i / 2.0, i / 2.0, i / 2.0, i), 16 + i,
                                  16 + i);
            }
        }
    }
};

QWidget* band(QWidget* parent, const QColor& colour) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("band"));
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(
        QStringLiteral(
            "#band { background: %1; border-top-left-radius: 16px; border-top-right-radius: 16px; }")
            .arg(colour.name()));
    return w;
}

QLabel* iconLabel(const QIcon& icon, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(icon.pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}
} // namespace

const std::array<DashboardBody::Category, 5>& DashboardBody::memoCategories() {
    static const std::array<Category, 5> categories{{
        {"PRODUCT", QStringLiteral("제품 업데이트")},
        {"INSTA_REEL", QStringLiteral("인스타 릴스")},
        {"INSTA_CONTENT", QStringLiteral("인스타 콘텐츠")},
        {"BLOG", QStringLiteral("블로그")},
        {"FILM", QStringLiteral("제품 촬영")},
    }};
    return categories;
}

DashboardBody::DashboardBody(HomeLogic* home, OrderLogic* order, SFLogic* sf, IRLogic* ir, QWidget* parent)
    : QScrollArea(parent)
    , m_home(home)
    , m_order(order)
    , m_sf(sf)
    , m_ir(ir)
    , m_content(new Canvas()) {
    setObjectName(QStringLiteral("dashboardBody"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content->setObjectName(QStringLiteral("dashboardContent"));
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);

    buildCards();
    m_calendarPanel = buildCalendarPanel();
    m_dayPanel = buildDayPanel();
    m_searchPanel = buildSearchPanel();
    buildTodos();
    static_cast<Canvas*>(m_content)->shadowed = {m_calendarPanel, m_dayPanel, m_searchPanel};
    m_content->installEventFilter(this);

    connect(m_calendar, &CalendarView::dayClicked, this, &DashboardBody::selectDay);
    connect(m_calendar, &CalendarView::visibleMonthChanged, this, [this](const QDate& day) {
        m_monthLabel->setText(QStringLiteral("%1년 %2월").arg(day.year()).arg(day.month()));
        if (m_home)
            m_home->getHolidaysFromApi(true, day.year());
        loadShownHolidays();
    });
    connect(m_calendar, &CalendarView::eventContextMenuRequested, this, &DashboardBody::_showContextMenu);

    for (Observable* model : std::initializer_list<Observable*>{m_home, m_order, m_sf})
        if (model)
            connect(model, &Observable::changed, this, &DashboardBody::refresh);
    // The inquiry and review lists, and a stock change on the orders page, change only the counts.
    if (m_ir)
        connect(m_ir, &Observable::changed, this, &DashboardBody::refreshSummary);
    if (m_order)
        connect(m_order->orderLogic(), &Observable::changed, this, &DashboardBody::refreshSummary);
    // The sales and settlement models notify on their own, not through SFLogic.
    if (m_sf) {
        connect(m_sf->saleLogic(), &Observable::changed, this, &DashboardBody::refreshSummary);
        connect(m_sf->financeLogic(), &Observable::changed, this, &DashboardBody::refreshSummary);
    }
    refresh();
}

QWidget* DashboardBody::block(const char* name) const {
    const QString n = QString::fromLatin1(name);
    if (n == QLatin1String("calendar"))
        return m_calendarPanel;
    if (n == QLatin1String("day"))
        return m_dayPanel;
    if (n == QLatin1String("search"))
        return m_searchPanel;
    return nullptr;
}

QDate DashboardBody::focusedDay() const {
    return m_calendar->focusedDay();
}

QDate DashboardBody::selectedDay() const {
    return m_calendar->selectedDay();
}

QLabel* DashboardBody::monthLabel() const {
    return m_monthLabel;
}

bool DashboardBody::isWide() const {
    return window()->width() >= kWideFrom;
}

void DashboardBody::buildCards() {
    for (int i = 0; i < 6; ++i) {
        const CardInfo& info = kCards[i];
        const QColor colour = QColor::fromRgba(info.color);
        auto* card =
            new SummaryCard(info.title, info.icon(colour), colour, [this, i] { onCardTap(i); }, m_content);
        card->setObjectName(QStringLiteral("summaryCard%1").arg(i + 1));
        m_cards.append(card);
    }
}

void DashboardBody::onCardTap(int index) {
    // The target tab first, so the page opens on it.
    switch (index) {
    case 0:
    case 1:
        if (m_order)
            m_order->changeTab(index);
        break;
    case 2:
    case 3:
        if (m_sf)
            m_sf->changeTab(index - 2);
        break;
    default:
        if (m_ir)
            m_ir->changeTab(index - 4);
        break;
    }
    if (m_home)
        m_home->open(index < 2 ? PageId::order : index < 4 ? PageId::saleFinance : PageId::inquiryReview);
}

double DashboardBody::guardedFigure(const QString& logPrefix, const std::function<double()>& figure) {
    try {
        return figure();
    } catch (const std::exception& error) {
        qDebug().noquote() << logPrefix + QString::fromUtf8(error.what());
    } catch (...) {
        qDebug().noquote() << logPrefix + QStringLiteral("unknown error");
    }
    return 0;
}

void DashboardBody::refreshSummary() {
    const QString summaryError = QStringLiteral("Dashboard Summary Calculate Error: ");
    const QString financeError = QStringLiteral("Dashboard Finance Calculate Error: ");
    const double wholesale = guardedFigure(summaryError, [this] {
        return m_order ? dashboard_figures::wholesaleQuantity(
                             m_order->orderLogic()->calculateWholesaleOrderItems())
                       : 0.0;
    });
    const double readyToShip = guardedFigure(summaryError, [this] {
        return m_order ? double(m_order->wholeOrderLogic()->readyToShipCount()) : 0.0;
    });
    const double todaySales = guardedFigure(summaryError, [this] {
        if (!m_sf)
            return 0.0;
        // One entry per marketplace and date text (merged on the worker), not 150,000 records per refresh.
        struct DayTotal {
            QString date;
            double totalAmount;
        };
        QList<QList<DayTotal>> lists;
        for (const auto& [market, days] : m_sf->saleLogic()->dayIndex().markets) {
            QList<DayTotal>& list = lists.emplace_back();
            for (auto it = days.cbegin(); it != days.cend(); ++it)
                list.append(DayTotal{it.key(), it->amount});
        }
        return dashboard_figures::todaySales(lists, QDate::currentDate());
    });
    const double upcoming = guardedFigure(financeError, [this] {
        return m_sf
                   ? dashboard_figures::upcomingPayouts(m_sf->financeLogic()->allData(), QDate::currentDate())
                   : 0.0;
    });
    // What still waits for the seller in the inquiry and review lists.
    const double waitingInquiries = guardedFigure(
        summaryError, [this] { return m_ir ? double(m_ir->inquiryLogic()->unansweredCount()) : 0.0; });
    const double newReviews = guardedFigure(
        summaryError, [this] { return m_ir ? double(m_ir->reviewLogic()->unansweredCount()) : 0.0; });
    const double values[] = {wholesale, readyToShip, todaySales, upcoming, waitingInquiries, newReviews};
    const QString units[] = {QStringLiteral("건"), QStringLiteral("건"), QStringLiteral("원"),
                             QStringLiteral("원"), QStringLiteral("건"), QStringLiteral("건")};
    // A card fed by a failed read shows no figure rather than a zero that did not happen.
    const bool ordersUnknown = m_order && m_order->loadFailed();
    const bool unknown[] = {ordersUnknown,
                            ordersUnknown,
                            m_sf && m_sf->saleLogic()->loadFailed(),
                            m_sf && m_sf->financeLogic()->loadFailed(),
                            false,
                            false};
    for (int i = 0; i < 6; ++i)
        m_cards[i]->setValue(unknown[i] ? QStringLiteral("-")
                                        : dashboard_figures::format(values[i], units[i]));
}

QWidget* DashboardBody::buildCalendarPanel() {
    QFrame* frame = kit::panel(m_content, QStringLiteral("calendarPanel"), 16);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    auto* titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addStretch(1);
    auto arrow = [frame](const QIcon& icon, const char* name) {
        auto* b = new QToolButton(frame);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(icon);
        b->setIconSize(QSize(22, 22));
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    m_previous = arrow(home_icons::chevronLeft(kDark), "previousMonth");
    m_next = arrow(home_icons::chevronRight(kDark), "nextMonth");
    m_monthButton = new QPushButton(frame);
    m_monthButton->setObjectName(QStringLiteral("monthButton"));
    m_monthButton->setFlat(true);
    m_monthButton->setCursor(Qt::PointingHandCursor);
    m_monthButton->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    auto* monthLayout = new QHBoxLayout(m_monthButton);
    monthLayout->setContentsMargins(0, 0, 0, 0);
    m_monthLabel = new QLabel(m_monthButton);
    m_monthLabel->setObjectName(QStringLiteral("monthLabel"));
    m_monthLabel->setFont(theme::font(18, true));
    m_monthLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    monthLayout->addWidget(m_monthLabel);
    m_monthButton->setMinimumWidth(140);
    m_monthButton->setMinimumHeight(36);
    titleRow->addWidget(m_previous);
    titleRow->addSpacing(16);
    titleRow->addWidget(m_monthButton);
    titleRow->addSpacing(16);
    titleRow->addWidget(m_next);
    titleRow->addStretch(1);
    m_add = new QPushButton(icons::plus(kBlue), QStringLiteral("일정 추가"), frame);
    m_add->setObjectName(QStringLiteral("addEvent"));
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setFont(theme::font(11, true));
    m_add->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: #E3F2FD; border: none; "
                                        "border-radius: 8px; padding: 8px 12px; }"
                                        "QPushButton:hover { background: #D0E8FC; }")
                             .arg(kBlue.name()));
    titleRow->addWidget(m_add);
    layout->addLayout(titleRow);

    m_calendar = new CalendarView(m_home, frame);
    layout->addWidget(m_calendar);
    layout->addStretch();
    m_monthLabel->setText(QStringLiteral("%1년 %2월")
                              .arg(m_calendar->focusedDay().year())
                              .arg(m_calendar->focusedDay().month()));

    connect(m_previous, &QToolButton::clicked, this, [this] {
        const QDate f = focusedDay();
        setFocusedDay(QDate(f.year(), f.month(), 1).addMonths(-1));
    });
    connect(m_next, &QToolButton::clicked, this, [this] {
        const QDate f = focusedDay();
        setFocusedDay(QDate(f.year(), f.month(), 1).addMonths(1));
    });
    connect(m_monthButton, &QPushButton::clicked, this, &DashboardBody::_selectMonth);
    connect(m_add, &QPushButton::clicked, this, [this] { _showEventDialog(); });
    return frame;
}

QWidget* DashboardBody::buildDayPanel() {
    QFrame* frame = kit::panel(m_content, QStringLiteral("dayPanel"), 16);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    QWidget* header = band(frame, QColor(0xF3, 0xF8, 0xFE));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 16, 16, 16);
    headerLayout->setSpacing(8);
    headerLayout->addWidget(iconLabel(home_icons::note(kBlue), 20, header));
    m_dayTitle = new QLabel(header);
    m_dayTitle->setObjectName(QStringLiteral("dayTitle"));
    m_dayTitle->setFont(theme::font(16, true));
    headerLayout->addWidget(m_dayTitle, 1);
    m_dayCount = kit::pill(header, kBlue, "dayCount");
    headerLayout->addWidget(m_dayCount);
    layout->addWidget(header);
    layout->addWidget(kit::divider(frame));
    m_dayList =
        new EventListView(EventListDelegate::Style::day, QStringLiteral("등록된 일정이 없습니다."), frame);
    m_dayList->setObjectName(QStringLiteral("dayList"));
    layout->addWidget(m_dayList, 1);
    connect(m_dayList->eventDelegate(), &EventListDelegate::editRequested, this,
            [this](const EventPtr& e) { _showEventDialog(e); });
    connect(m_dayList->eventDelegate(), &EventListDelegate::deleteRequested, this,
            &DashboardBody::deleteEvent);
    return frame;
}

QWidget* DashboardBody::buildSearchPanel() {
    QFrame* frame = kit::panel(m_content, QStringLiteral("searchPanel"), 16);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    QWidget* header = band(frame, QColor(0xF8, 0xF3, 0xFB));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 12, 16, 12);
    headerLayout->setSpacing(8);
    headerLayout->addWidget(iconLabel(icons::search(kPurple), 18, header));
    auto* title = new QLabel(QStringLiteral("전체 일정 검색"), header);
    title->setFont(theme::font(14, true));
    headerLayout->addWidget(title, 1);
    m_searchCount = kit::pill(header, kPurple, "searchCount");
    headerLayout->addWidget(m_searchCount);
    layout->addWidget(header);

    auto* filters = new QVBoxLayout();
    filters->setContentsMargins(12, 8, 12, 8);
    filters->setSpacing(6);
    m_searchInput = new QLineEdit(frame);
    m_searchInput->setObjectName(QStringLiteral("searchInput"));
    m_searchInput->setPlaceholderText(QStringLiteral("일정 제목/내용 검색"));
    m_searchInput->setFixedHeight(32);
    m_searchInput->addAction(icons::search(kGrey), QLineEdit::LeadingPosition);
    m_searchInput->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: none; border-radius: 8px; padding: 0 6px; }")
            .arg(theme::fieldFill.name()));
    connect(m_searchInput, &QLineEdit::textChanged, this, &DashboardBody::setSearchQuery);
    filters->addWidget(m_searchInput);

    auto* dots = new QHBoxLayout();
    dots->setSpacing(6);
    for (EventColor c : event_color::all) {
        auto* dot = new ColorDot(event_color::display(c), 22, QColor(0x21, 0x21, 0x21), frame);
        dot->setObjectName(QStringLiteral("filterColor_") + event_color::key(c));
        connect(dot, &QAbstractButton::clicked, this, [this, c] { toggleColorFilter(c); });
        dots->addWidget(dot);
        m_colorDots.append(dot);
    }
    dots->addStretch();
    filters->addLayout(dots);

    auto* boundsRow = new QHBoxLayout();
    boundsRow->setSpacing(6);
    auto* box = new QFrame(frame);
    box->setObjectName(QStringLiteral("boundsBox"));
    box->setFixedHeight(28);
    box->setStyleSheet(QStringLiteral("#boundsBox { border: 1px solid #DDDDDD; border-radius: 6px; }"));
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(6, 0, 6, 0);
    boxLayout->setSpacing(4);
    auto bound = [box](const char* name) {
        auto* b = new QPushButton(box);
        b->setObjectName(QString::fromLatin1(name));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(theme::font(10));
        return b;
    };
    m_startBound = bound("filterStart");
    m_endBound = bound("filterEnd");
    auto* dash = new QLabel(QStringLiteral("-"), box);
    dash->setStyleSheet(QStringLiteral("color: %1;").arg(kGrey.name()));
    boxLayout->addWidget(m_startBound, 1);
    boxLayout->addWidget(dash);
    boxLayout->addWidget(m_endBound, 1);
    boundsRow->addWidget(box, 1);
    m_reset = new QToolButton(frame);
    m_reset->setObjectName(QStringLiteral("filterReset"));
    m_reset->setIcon(home_icons::reset(kGrey));
    m_reset->setToolTip(QStringLiteral("필터 초기화"));
    m_reset->setAutoRaise(true);
    m_reset->setCursor(Qt::PointingHandCursor);
    boundsRow->addWidget(m_reset);
    filters->addLayout(boundsRow);
    layout->addLayout(filters);
    connect(m_startBound, &QPushButton::clicked, this, [this] { _pickFilterDate(true); });
    connect(m_endBound, &QPushButton::clicked, this, [this] { _pickFilterDate(false); });
    connect(m_reset, &QToolButton::clicked, this, &DashboardBody::resetFilters);

    layout->addWidget(kit::divider(frame));
    m_searchList = new EventListView(EventListDelegate::Style::search,
                                     QStringLiteral("조건에 맞는 일정이 없습니다."), frame);
    m_searchList->setObjectName(QStringLiteral("searchList"));
    layout->addWidget(m_searchList, 1);
    connect(m_searchList->eventDelegate(), &EventListDelegate::editRequested, this,
            [this](const EventPtr& e) { _showEventDialog(e); });
    refreshBounds();
    return frame;
}

void DashboardBody::buildTodos() {
    const auto& categories = memoCategories();
    const QColor purple = QColor::fromRgba(0xFF6750A4);
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const QString key = QString::fromLatin1(categories[i].key);
        auto* item = new TodoItem(
            categories[i].title, kMemoIcons[i](purple),
            [this, key](const QString& memo) {
                if (m_home)
                    m_home->saveTodo(this, key, memo);
            },
            m_content);
        m_todos.append(item);
    }
}

bool DashboardBody::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_content && event->type() == QEvent::Resize)
        relayout();
    return QScrollArea::eventFilter(watched, event);
}

void DashboardBody::relayout() {
    const int width = m_content->width() - 2 * kMargin;
    if (width <= 0)
        return;
    const bool wide = isWide();
    m_lastWide = wide;
    int y = kMargin;
    auto flow = [&](const auto& widgets, int itemHeight) {
        const int w = (width - 24) / 3;
        for (int i = 0; i < widgets.size(); ++i) {
            const int row = i / 3, column = i % 3;
            widgets[i]->setGeometry(kMargin + column * (w + kNarrowGap), y + row * (itemHeight + kNarrowGap),
                                    w, itemHeight);
        }
        const int rows = (int(widgets.size()) + 2) / 3;
        y += rows * itemHeight + (rows - 1) * kNarrowGap;
    };
    auto row = [&](const auto& widgets, int itemHeight) {
        const int n = int(widgets.size());
        const int w = (width - (n - 1) * kGap) / n;
        for (int i = 0; i < n; ++i)
            widgets[i]->setGeometry(kMargin + i * (w + kGap), y,
                                    i == n - 1 ? width - (n - 1) * (w + kGap) : w, itemHeight);
        y += itemHeight;
    };

    if (wide) {
        row(m_cards, kCardHeight);
        y += kGap;
        const int calendarWidth = (width - kGap) * 3 / 5;
        const int columnWidth = width - kGap - calendarWidth;
        const int listHeight = (kWideBlock - kGap) / 2;
        m_calendarPanel->setGeometry(kMargin, y, calendarWidth, kWideBlock);
        m_dayPanel->setGeometry(kMargin + calendarWidth + kGap, y, columnWidth, listHeight);
        m_searchPanel->setGeometry(kMargin + calendarWidth + kGap, y + listHeight + kGap, columnWidth,
                                   kWideBlock - listHeight - kGap);
        y += kWideBlock + kGap;
        row(m_todos, kWideMemo);
    } else {
        flow(m_cards, kCardHeight);
        y += kGap;
        m_calendarPanel->setGeometry(kMargin, y, width, kCalendarPanelHeight);
        y += kCalendarPanelHeight + kGap;
        m_dayPanel->setGeometry(kMargin, y, width, kNarrowDayList);
        y += kNarrowDayList + kGap;
        m_searchPanel->setGeometry(kMargin, y, width, kNarrowSearchList);
        y += kNarrowSearchList + kGap;
        flow(m_todos, kNarrowMemo);
    }
    y += kMargin;
    if (m_content->minimumHeight() != y)
        m_content->setMinimumHeight(y);
    m_content->update();
}

void DashboardBody::setFocusedDay(const QDate& day) {
    m_calendar->setFocusedDay(day);
}

void DashboardBody::selectDay(const QDate& day) {
    m_calendar->setSelectedDay(day);
    m_calendar->setFocusedDay(day);
    refreshDayList();
}

void DashboardBody::setSearchQuery(const QString& text) {
    m_searchQuery = text;
    refreshSearchList();
}

void DashboardBody::toggleColorFilter(EventColor color) {
    m_colorFilter[int(color)] = !m_colorFilter[int(color)];
    m_colorDots[int(color)]->setChecked(m_colorFilter[int(color)]);
    refreshSearchList();
}

void DashboardBody::setFilterDate(bool isStart, std::optional<QDate> day) {
    (isStart ? m_filterStart : m_filterEnd) = day;
    refreshBounds();
    refreshSearchList();
}

void DashboardBody::resetFilters() {
    m_filterStart.reset();
    m_filterEnd.reset();
    m_colorFilter.fill(false);
    for (ColorDot* dot : std::as_const(m_colorDots))
        dot->setChecked(false);
    {
        const QSignalBlocker block(m_searchInput);
        m_searchInput->clear();
    }
    m_searchQuery.clear();
    refreshBounds();
    refreshSearchList();
}

void DashboardBody::refreshBounds() {
    auto show = [](QPushButton* button, const std::optional<QDate>& day) {
        button->setText(day ? day->toString(QStringLiteral("yy.MM.dd")) : QStringLiteral("~ (무한)"));
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }")
                                  .arg(day ? kDark.name() : kGrey.name()));
    };
    show(m_startBound, m_filterStart);
    show(m_endBound, m_filterEnd);
}

// The grid also shows days of the neighbouring years (1 January in a December), and refresh-all drops
// every year but the current one: each year on screen is (re)loaded here, quietly.
void DashboardBody::loadShownHolidays() {
    if (!m_home)
        return;
    const QDate first = m_calendar->firstVisibleDay();
    bool added = false;
    for (int year : {first.year(), focusedDay().year(), first.addDays(41).year()}) {
        if (!m_home->loadedHolidayYears().contains(year)) {
            m_home->getHolidaysFromApi(false, year);
            added = true;
        }
    }
    if (added)
        m_calendar->update();
}

void DashboardBody::refresh() {
    loadShownHolidays();
    if (isWide() != m_lastWide)
        relayout();
    refreshSummary();
    m_calendar->update();
    refreshDayList();
    refreshSearchList(false);
    if (m_home) {
        for (int i = 0; i < m_todos.size(); ++i) {
            const QString key = QString::fromLatin1(memoCategories()[i].key);
            const auto record = m_home->todos().value(key);
            m_todos[i]->setMemo(record.memo, record.updatedAt);
            m_todos[i]->setSaving(m_home->isSavingTodo(key));
        }
    }
}

QString DashboardBody::dayTitleText(const QDate& day, const QStringList& holidayNames) {
    static const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    QString title = korean.toString(day, QStringLiteral("M/d (ddd)"));
    if (!holidayNames.isEmpty() && !holidayNames.first().isEmpty())
        title += QLatin1Char(' ') + holidayNames.first();
    return title + QStringLiteral(" 일정");
}

void DashboardBody::refreshDayList() {
    const QDate day = selectedDay();
    m_dayTitle->setText(dayTitleText(day, m_home ? m_home->holidays().value(day) : QStringList()));
    const quint64 revision = m_home ? m_home->eventsRevision() : 0;
    if (revision == m_dayRevision && day == m_dayShown)
        return;
    m_dayRevision = revision;
    m_dayShown = day;
    QList<EventPtr> events = m_home ? distinctEvents(m_home->events().value(day)) : QList<EventPtr>();
    std::stable_sort(events.begin(), events.end(),
                     [](const EventPtr& a, const EventPtr& b) { return a->start < b->start; });
    m_dayCount->setText(QString::number(events.size()));
    m_dayList->eventModel()->setEvents(events);
}

QList<EventPtr> DashboardBody::filterEvents(const QList<EventPtr>& all, const QString& query,
                                            const std::array<bool, 6>& colors, std::optional<QDate> from,
                                            std::optional<QDate> to) {
    const QString needle = query.toLower();
    const bool anyColor = std::none_of(colors.begin(), colors.end(), [](bool on) { return on; });
    const QDateTime until = to ? QDateTime(*to, QTime(23, 59, 59)) : QDateTime();
    QList<EventPtr> result;
    for (const EventPtr& e : all) {
        if (!needle.isEmpty() && !e->title.toLower().contains(needle) &&
            !e->description.toLower().contains(needle))
            continue;
        if (!anyColor && !colors[int(e->color)])
            continue;
        if (from && e->end.date() < *from)
            continue;
        if (to && e->start > until)
            continue;
        result.append(e);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const EventPtr& a, const EventPtr& b) { return a->start < b->start; });
    return result;
}

QList<EventPtr> DashboardBody::_getFilteredEvents() const {
    if (!m_home)
        return {};
    return filterEvents(m_home->allEvents(), m_searchQuery, m_colorFilter, m_filterStart, m_filterEnd);
}

void DashboardBody::refreshSearchList(bool force) {
    const quint64 revision = m_home ? m_home->eventsRevision() : 0;
    if (!force && revision == m_searchRevision)
        return;
    m_searchRevision = revision;
    const QList<EventPtr> events = _getFilteredEvents();
    m_searchCount->setText(QString::number(events.size()));
    m_searchList->eventModel()->setEvents(events);
}

void DashboardBody::_showEventDialog(EventPtr event) {
    QPointer<DashboardBody> self(this);
    auto* dialog = new EventDialog(std::move(event), selectedDay(), [self](const Event& e) {
        if (!self)
            return;
        const QDate first = e.start.date();
        if (self->m_home)
            self->m_home->saveCalendarEvent(self, e); // not awaited: the reload redraws the calendar
        self->selectDay(first);
    });
    if (m_home)
        dialog->setHolidays(m_home->holidays());
    home_modal::open(this, dialog);
}

void DashboardBody::deleteEvent(const EventPtr& event) {
    if (event && event->id && m_home)
        m_home->deleteCalendarEvent(this, *event->id);
}

void DashboardBody::_showContextMenu(const EventPtr& event, const QPoint& globalPos) {
    if (!event)
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("eventMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* edit = menu->addAction(QStringLiteral("수정"));
    auto* remove = new QWidgetAction(menu);
    auto* removeLabel = new QPushButton(QStringLiteral("삭제"), menu);
    removeLabel->setFlat(true);
    removeLabel->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; text-align: left; padding: 6px 24px; border: none; }"
                       "QPushButton:hover { background: #FDECEA; }")
            .arg(kDeleteRed.name()));
    remove->setDefaultWidget(removeLabel);
    remove->setText(QStringLiteral("삭제"));
    menu->addAction(remove);
    connect(removeLabel, &QPushButton::clicked, remove, &QAction::trigger);
    QPointer<DashboardBody> self(this);
    connect(edit, &QAction::triggered, this, [self, event] {
        if (self)
            self->_showEventDialog(event);
    });
    connect(remove, &QAction::triggered, this, [self, event, menu] {
        menu->close();
        if (self)
            self->deleteEvent(event);
    });
    menu->popup(globalPos);
}

void DashboardBody::_selectMonth() {
    QPointer<DashboardBody> self(this);
    const QDate focused = focusedDay();
    auto* picker = new MonthPicker(focused, [self, focused](QDate month) {
        if (!self || (month.year() == focused.year() && month.month() == focused.month()))
            return;
        self->setFocusedDay(month);
    });
    home_modal::open(this, picker);
}

void DashboardBody::_pickFilterDate(bool isStart) {
    QPointer<DashboardBody> self(this);
    const std::optional<QDate> current = isStart ? m_filterStart : m_filterEnd;
    auto* picker = new DatePicker(current.value_or(QDate::currentDate()), [self, isStart](QDate day) {
        if (self)
            self->setFilterDate(isStart, day);
    });
    if (m_home)
        picker->setHolidays(m_home->holidays());
    home_modal::open(this, picker);
}
