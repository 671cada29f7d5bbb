/*
 * Builds the sales tab once and afterwards only refills its widgets. Three stacked pages hold the
 * spinner, the scrolling content and the failure message, and rebuild() picks one from the state
 * of the sales logic. The numbers come from a SalesStatistics child: its signals lead to separate
 * refreshes for the figures, the tables and the recommendation strip, while clicks and typing go
 * the other way. buildStructure() has to run before any refresh, because the refreshes use the
 * widget pointers it fills in. The width chooses between a side-by-side and a stacked arrangement
 * of the same widgets.
 */
#include "sale_view.h"

#include "core/ui/network_image.h"

#include <QListView>

#include "core/global/detached.h"
#include "core/global/market.h"
#include "core/global/navigation.h"
#include "core/global/worker.h"
#include "core/ui/icons.h"
#include "core/ui/spinner.h"
#include "core/ui/theme.h"
#include "features/order/order_logic.h"
#include "features/product/product_logic.h"
#include "features/setting/setting_logic.h"
#include "finance_view_parts.h"
#include "sale_logic.h"
#include "sale_view_parts.h"
#include "sf_widgets.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>

using namespace sale_figures;
using namespace sale_view;
using namespace sf_widgets;

namespace {
const QColor kHeaderFill{0xF5, 0xF5, 0xF5};

struct Marketplace {
    // Also the key used to ask the statistics about the filter and about syncing, so it has to
    // match the keys used there.
    const char* key;
    const char* label;
    // Alpha, red, green, blue from the highest byte down.
    QRgb colour;
};
// In the order of the filter buttons, with their badge colours.
const Marketplace kMarketplaces[] = {
    {"naver", "네이버", 0xFF03C75A},
    {"zigzag", "지그재그", 0xFFE040FB},
    {"ably", "에이블리", 0xFFFF4081},
    {"cafe24", "카페24", 0xDD000000},
};

// The number in each pair is the column's stretch factor. The Ignored width policy keeps a title's
// length out of the division, so widths follow the factors alone: with 4, 2, 2, 2, 2 the first
// column gets 4 of 12 parts. Columns after the first are right-aligned.
QWidget* headerRow(QWidget* parent, const QList<QPair<QString, int>>& columns) {
    auto* row = new QWidget(parent);
    row->setAutoFillBackground(true);
    QPalette pal = row->palette();
    pal.setColor(QPalette::Window, kHeaderFill);
    row->setPalette(pal);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    for (int i = 0; i < columns.size(); ++i) {
        auto* l = label(columns[i].first, row, 11, true, kGrey);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        if (i > 0)
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(l, columns[i].second);
    }
    return row;
}

// A rocket for the recommendation title, drawn in code like the other icons.
QIcon rocket(const QColor& colour) {
    return icons::drawn(colour, [](QPainter& p) {
        // The hull is symmetric about x = 12: the second curve uses the control points of the
        // first mirrored, 17 becoming 7, so moving one side means moving the other.
        QPainterPath body;
        body.moveTo(12, 2);
        body.cubicTo(17, 6, 17, 13, 15, 17);
        body.lineTo(9, 17);
        body.cubicTo(7, 13, 7, 6, 12, 2);
        p.drawPath(body);
        p.drawLine(QPointF(9, 13), QPointF(6, 18));
        p.drawLine(QPointF(15, 13), QPointF(18, 18));
        p.drawEllipse(QPointF(12, 9), 1.5, 1.5);
        p.drawLine(QPointF(12, 19), QPointF(12, 22));
    });
}

// One of the ranked tables: a card with its title and pager, the column header, a page of rows, each after
// the first under a divider it keeps (the divider hides with its row), and the message for no rows.
template <class Row> struct RankedTable {
    QFrame* frame;
    Pager* pager;
    // One widget per slot of a page, made once and refilled for whichever page is shown.
    QList<Row*> rows;
    QLabel* empty;
};

template <class Row>
RankedTable<Row> rankedTable(const char* name, const QString& title, const char* pagerName,
                             const QList<QPair<QString, int>>& columns, int pageSize, const char* emptyName,
                             const QString& emptyText) {
    RankedTable<Row> table;
    // Made without a parent; the layout that receives the frame gives it one.
    QFrame* c = card(nullptr, name);
    table.frame = c;
    // With the width hint ignored, long product names cannot make one table wider than the other
    // where they share a line.
    c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(c);
    layout->setContentsMargins(0, 12, 0, 8);
    layout->setSpacing(0);
    auto* head = new QHBoxLayout();
    head->setContentsMargins(16, 0, 12, 8);
    head->addWidget(label(title, c, 14, true));
    head->addStretch();
    table.pager = new Pager(c);
    table.pager->setObjectName(QLatin1String(pagerName));
    head->addWidget(table.pager);
    layout->addLayout(head);
    layout->addWidget(headerRow(c, columns));
    for (int i = 0; i < pageSize; ++i) {
        auto* row = new Row(c);
        if (i > 0) {
            QFrame* line = divider(c);
            // Stored as a plain QObject pointer so that showPage can find the divider from the row
            // alone. The first row has no such property.
            row->setProperty("divider", QVariant::fromValue<QObject*>(line));
            layout->addWidget(line);
        }
        layout->addWidget(row);
        table.rows << row;
    }
    table.empty = label(emptyText, c, 12, false, kGrey);
    table.empty->setObjectName(QLatin1String(emptyName));
    table.empty->setAlignment(Qt::AlignCenter);
    table.empty->setMinimumHeight(80);
    layout->addWidget(table.empty);
    return table;
}

// Shows page `page` of `records` (clamped to the pages there are, and answered) in a ranked table.
template <class Row, class Record>
int showPage(const QList<Row*>& rows, int page, int pageSize, const QList<Record>& records, Pager* pager,
             QLabel* empty) {
    // The record list can shrink between calls, for instance after a search, so the page asked for
    // may no longer exist. `rows` must hold at least `pageSize` widgets, since each slot is
    // visited.
    page = clampPage(page, records.size(), pageSize);
    // Pages count from 1. With 12 records and a page size of 5, page 3 starts at index 10: two
    // slots are filled with ranks 11 and 12, and the other three are hidden.
    const int from = (page - 1) * pageSize;
    for (int i = 0; i < pageSize; ++i) {
        const int at = from + i;
        const bool shown = at < records.size();
        Row* row = rows[i];
        if (shown)
            row->set(at + 1, records[at]);
        // A hidden row keeps the texts of its last record, which is why shownTexts skips hidden
        // rows.
        row->setVisible(shown);
        // For the first row the property is an invalid QVariant, which gives a null pointer, and
        // the cast then skips the divider.
        const QVariant held = row->property("divider");
        if (auto* line = qobject_cast<QWidget*>(held.value<QObject*>()))
            line->setVisible(shown);
    }
    pager->setVisible(!records.isEmpty());
    pager->set(page, pageCount(records.size(), pageSize));
    empty->setVisible(records.isEmpty());
    return page;
}

// Asks isHidden() rather than isVisible(): the latter is also false for every row while a parent
// or the window is not on screen, and the list would then come out empty.
template <class Row> QList<QStringList> shownTexts(const QList<Row*>& rows) {
    QList<QStringList> out;
    for (Row* row : rows)
        if (!row->isHidden())
            out << row->texts();
    return out;
}
} // namespace

SaleView::SaleView(SaleLogic* sales, ProductLogic* products, OrderLogic* orders, SettingLogic* setting,
                   Navigation* home, QWidget* parent)
    : QWidget(parent)
    , m_sales(sales)
    , m_products(products)
    , m_setting(setting)
    , m_home(home)
    , m_statistics(new SalesStatistics(sales, products, orders, setting, this)) {
    // The other objects may be null, and each use of the sales, product, setting and navigation
    // pointers here is guarded for it.
    setObjectName(QStringLiteral("saleView"));
    buildStructure();
    connect(m_statistics, &SalesStatistics::figuresChanged, this, &SaleView::rebuild);
    connect(m_statistics, &SalesStatistics::tablesChanged, this, &SaleView::refreshTables);
    connect(m_statistics, &SalesStatistics::forecastChanged, this, &SaleView::refreshForecast);
    if (m_setting)
        m_listeners << connect(m_setting, &Observable::changed, this, &SaleView::rebuild);
    // Gives the widgets their first state and arrangement before any load has been started.
    rebuild();
    // After the first frame: the first sales load and both computations.
    QTimer::singleShot(0, this, [this] {
        // The view is the timer's context object, so nothing runs if it is destroyed before the
        // event loop gets here. The load is not awaited, and the two computations below start
        // without waiting for its answer.
        if (m_sales)
            runDetached(m_sales->getData(), QStringLiteral("sales first load"));
        _recalculatePredictions();
        _recalculateStats();
    });
}

SaleView::~SaleView() {
    // The statistics object is a child, deleted only in the QWidget destructor, when this class's
    // members are already gone. Cutting its signals here keeps a late one from reaching a
    // half-destroyed view.
    m_statistics->disconnect(this);
    // The setting logic is passed in and may live on after the view. Qt would drop these
    // connections by itself only in the QObject destructor, which is later than the members need.
    for (const QMetaObject::Connection& c : std::as_const(m_listeners))
        disconnect(c);
}

void SaleView::buildStructure() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    // The order in which pages are added fixes their indexes: 0 for the spinner, 1 for the
    // content, 2 for the failure message. rebuild() and showsProgress() use these numbers
    // directly.
    auto* progress = new QWidget(m_pages);
    progress->setObjectName(QStringLiteral("saleProgress"));
    auto* progressLayout = new QVBoxLayout(progress);
    progressLayout->addStretch();
    progressLayout->addWidget(new Spinner(36, 4, theme::primary, Qt::transparent, progress), 0,
                              Qt::AlignCenter);
    progressLayout->addStretch();
    m_pages->addWidget(progress);

    m_scroll = new finance_view::ScrollColumn(m_pages);
    m_scroll->setObjectName(QStringLiteral("saleScroll"));
    // Lets the content follow the width of the viewport, which the stacked arrangement on narrow
    // windows depends on.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("saleContent"));
    m_column = new QVBoxLayout(content);
    m_column->setSpacing(16);
    m_column->addWidget(_buildSalesForecastSection());
    m_column->addWidget(_buildTopMetricsRow());
    m_column->addWidget(_buildGraphSection());
    m_column->addWidget(_buildProductStatsSection());
    // Takes up the spare height when the sections are shorter than the viewport, so they stay
    // together at the top.
    m_column->addStretch();
    m_scroll->setWidget(content);
    m_pages->addWidget(m_scroll);

    // The callback uses the reload, which asks the service again whatever is held. A request made
    // while a load is running is dropped by the logic, so repeated calls do not pile up.
    m_pages->addWidget(loadFailure(m_pages, [this] {
        if (m_sales)
            runDetached(m_sales->getDataReload(), QStringLiteral("sales read again"));
    }));
}

// The strip is filled by refreshForecast(), not by rebuild(). The section starts hidden and
// appears only once there is at least one recommendation, so no empty card is shown before the
// first run ends.
QWidget* SaleView::_buildSalesForecastSection() {
    QFrame* section = card(nullptr, "forecastSection");
    m_forecastSection = section;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    auto* icon = new QLabel(section);
    icon->setPixmap(rocket(kRed).pixmap(20, 20));
    head->addWidget(icon);
    head->addWidget(label(QStringLiteral("발주 추천 상품"), section, 14, true));
    auto* badge = label(QStringLiteral("향후 1주 (7일)"), section, 10, true, Qt::white);
    badge->setAutoFillBackground(true);
    QPalette pal = badge->palette();
    pal.setColor(QPalette::Window, kRed);
    badge->setPalette(pal);
    badge->setContentsMargins(6, 2, 6, 2);
    head->addWidget(badge);
    head->addWidget(label(QStringLiteral("선형 회귀 기반 분석"), section, 11, false, kGrey));
    head->addStretch();
    layout->addLayout(head);

    m_forecastStrip = new QListView(section);
    m_forecastStrip->setObjectName(QStringLiteral("forecastStrip"));
    m_forecastStrip->setFixedHeight(110);
    m_forecastStrip->setFrameShape(QFrame::NoFrame);
    // Left to right without wrapping makes a single line of entries, so the fixed height is enough
    // and scrolling is horizontal only.
    m_forecastStrip->setFlow(QListView::LeftToRight);
    m_forecastStrip->setWrapping(false);
    // Tells the view that entries are equally large, so it need not ask the delegate for the size
    // of each one.
    m_forecastStrip->setUniformItemSizes(true);
    m_forecastStrip->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_forecastStrip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_forecastStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_forecastStrip->setSelectionMode(QAbstractItemView::NoSelection);
    m_forecastStrip->setFocusPolicy(Qt::NoFocus);
    m_forecastStrip->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_forecastModel = new RecordListModel<Recommendation, QString>(
        [](const Recommendation& r) { return r.name; },
        [](const Recommendation& r, int role) {
            // Only the display role gets a value; other roles answer with an empty QVariant.
            return role == Qt::DisplayRole ? QVariant(r.name) : QVariant();
        },
        m_forecastStrip);
    m_forecastStrip->setItemDelegate(new ForecastDelegate(m_forecastStrip));
    m_forecastStrip->setModel(m_forecastModel);
    // A picture can arrive after its entry was painted, so each loaded thumbnail repaints the
    // viewport, where the entries are drawn. The strip is the connection's context too, so the
    // connection and the captured pointer end with it.
    connect(&ThumbnailCache::instance(), &ThumbnailCache::loaded, m_forecastStrip,
            [strip = m_forecastStrip] { strip->viewport()->update(); });
    layout->addWidget(m_forecastStrip);
    section->hide();
    return section;
}

QWidget* SaleView::_buildTopMetricsRow() {
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("metricsRow"));
    // A QBoxLayout instead of a QHBoxLayout, because applyLayoutMode() turns its direction when
    // the window becomes narrow. The graph, period and table layouts are made the same way for
    // that reason.
    m_metricsLayout = new QBoxLayout(QBoxLayout::LeftToRight, row);
    m_metricsLayout->setContentsMargins(0, 0, 0, 0);
    m_metricsLayout->setSpacing(12);
    // The 30 here and the 7 below match the spans of monthGrowth() and weekGrowth(), whose results
    // refreshFigures() puts into these cards; change them together.
    m_monthCard = new GrowthCard(QStringLiteral("전월 대비 성장률"), 30, row);
    m_monthCard->setObjectName(QStringLiteral("monthGrowthCard"));
    m_weekCard = new GrowthCard(QStringLiteral("전주 대비 성장률"), 7, row);
    m_weekCard->setObjectName(QStringLiteral("weekGrowthCard"));
    m_trendCard = new TrendCard(row);
    m_trendCard->setObjectName(QStringLiteral("trendCard"));
    for (QWidget* c : std::initializer_list<QWidget*>{m_monthCard, m_weekCard, m_trendCard}) {
        // Ignored widths with equal stretch give the three cards a third of the line each, however
        // long their amounts are.
        c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_metricsLayout->addWidget(c, 1);
    }
    return row;
}

QWidget* SaleView::_buildGraphSection() {
    auto* section = new QWidget();
    section->setObjectName(QStringLiteral("graphSection"));
    m_graphLayout = new QBoxLayout(QBoxLayout::LeftToRight, section);
    m_graphLayout->setContentsMargins(0, 0, 0, 0);
    m_graphLayout->setSpacing(16);
    m_sideColumn = new QWidget(section);
    m_sideLayout = new QVBoxLayout(m_sideColumn);
    m_sideLayout->setContentsMargins(0, 0, 0, 0);
    m_sideLayout->setSpacing(12);
    // The stretch lets the summary take the height the period panel leaves, so the side column
    // fills its space beside the graph.
    m_sideLayout->addWidget(_buildSummaryDetailsCard(), 1);
    m_sideLayout->addWidget(_buildDurationButtonsPanel());
    m_graphLayout->addWidget(m_sideColumn);
    // Only the graph has a stretch factor, so side by side it gets the width left over by the
    // fixed side column.
    m_graphLayout->addWidget(_buildSalesGraph(), 1);
    return section;
}

QWidget* SaleView::_buildSummaryDetailsCard() {
    QFrame* c = card(nullptr, "summaryCard");
    m_summaryCard = c;
    auto* layout = new QVBoxLayout(c);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    layout->addWidget(label(QStringLiteral("조회기간 요약"), c, 13, true));
    auto* head = new QHBoxLayout();
    head->setSpacing(4);
    head->addWidget(label(QStringLiteral("총매출"), c, 11, false, kGrey));
    m_summaryRate = label(QString(), c, 11, false, kRed);
    m_summaryRate->setObjectName(QStringLiteral("summaryRate"));
    head->addWidget(m_summaryRate);
    head->addStretch();
    layout->addLayout(head);
    m_summaryNet = new finance_view::FitLabel(c);
    m_summaryNet->setObjectName(QStringLiteral("summaryNet"));
    m_summaryNet->setFont(theme::font(20, true));
    layout->addWidget(m_summaryNet);
    layout->addWidget(divider(c));
    // Takes the member pointer by reference and sets it to the new value label. The labels start
    // empty and refreshFigures() writes to them later, so each of these members needs its row.
    auto addRow = [&](const QString& title, QLabel*& value, QColor colour) {
        auto* row = new QHBoxLayout();
        row->addWidget(label(title, c, 11, false, kGrey));
        row->addStretch();
        value = label(QString(), c, 11, true, colour);
        row->addWidget(value);
        layout->addLayout(row);
    };
    addRow(QStringLiteral("확정+예정"), m_summaryConfirmed, kBlue);
    addRow(QStringLiteral("취소"), m_summaryCanceled, kRed);
    addRow(QStringLiteral("총합"), m_summaryTotal, kGrey);
    layout->addStretch();
    return c;
}

QWidget* SaleView::_buildDurationButtonsPanel() {
    QFrame* panel = card(nullptr, "periodPanel");
    m_periodPanel = panel;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    m_periodTitle = label(QStringLiteral("조회 기간"), panel, 13, true);
    layout->addWidget(m_periodTitle);
    // On narrow windows the buttons lie in one line that may be wider than the panel, and the
    // scroll area lets that line scroll sideways. On wide ones they are stacked and neither bar is
    // shown.
    m_periodScroll = new QScrollArea(panel);
    m_periodScroll->setFrameShape(QFrame::NoFrame);
    m_periodScroll->setWidgetResizable(true);
    m_periodScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* buttons = new QWidget();
    m_periodButtonsLayout = new QBoxLayout(QBoxLayout::TopToBottom, buttons);
    m_periodButtonsLayout->setContentsMargins(0, 0, 0, 0);
    m_periodButtonsLayout->setSpacing(8);
    const QPair<int, QString> periods[] = {
        {7, QStringLiteral("1주일")}, {30, QStringLiteral("1개월")}, {90, QStringLiteral("3개월")}};
    for (const auto& [days, text] : periods) {
        auto* button = new PeriodButton(text, buttons);
        button->setObjectName(QStringLiteral("period_%1").arg(days));
        // refreshFigures() and periodButton() recognise a button by this property, so a new period
        // needs nothing more there. The panel height in applyLayoutMode() is reckoned for three
        // buttons, though.
        button->setProperty("days", days);
        // `d = days` copies the value into a variable of the lambda's own, since a structured
        // binding could not be captured by name before C++20.
        connect(button, &QAbstractButton::clicked, this, [this, d = days] { _onDurationChanged(d); });
        m_periodButtonsLayout->addWidget(button);
        m_periodButtons << button;
    }
    m_periodScroll->setWidget(buttons);
    layout->addWidget(m_periodScroll);
    return panel;
}

QWidget* SaleView::_buildSalesGraph() {
    QFrame* c = card(nullptr, "graphCard");
    m_graphCard = c;
    auto* layout = new QVBoxLayout(c);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(8);
    // Stays empty until refreshFigures() writes the period into it.
    m_graphTitle = label(QString(), c, 14, true);
    m_graphTitle->setObjectName(QStringLiteral("graphTitle"));
    layout->addWidget(m_graphTitle);
    m_chart = new SalesChart(c);
    // The card has a fixed height set by applyLayoutMode(); the chart takes what the title and the
    // toggles leave of it.
    layout->addWidget(m_chart, 1);
    layout->addWidget(_buildPlatformToggleButtons());
    return c;
}

QWidget* SaleView::_buildPlatformToggleButtons() {
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("platformToggles"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addStretch();
    for (const Marketplace& m : kMarketplaces) {
        const QString key = QString::fromLatin1(m.key);
        // The labels are Korean and so read as UTF-8, while the keys are plain Latin-1. fromRgba
        // keeps the alpha byte, which the QColor constructor for a QRgb would ignore: 0xDD000000
        // stays black at 221 of 255 instead of turning opaque.
        auto* button =
            new finance_view::PillButton(finance_view::PillButton::Kind::toggle, QString::fromUtf8(m.label),
                                         QColor::fromRgba(m.colour), row);
        button->setObjectName(QStringLiteral("toggle_") + key);
        button->setFixedHeight(34);
        connect(button, &QAbstractButton::clicked, this, [this, key] { _togglePlatform(key); });
        layout->addWidget(button);
        // refreshToggles() looks each button up by key and uses it without a null check, so each
        // entry of the table must get its button here.
        m_toggles.insert(key, button);
    }
    layout->addStretch();
    return row;
}

QWidget* SaleView::_buildProductStatsSection() {
    m_statsSection = new BusySection();
    m_statsSection->setObjectName(QStringLiteral("statsSection"));
    auto* sectionLayout = new QVBoxLayout(m_statsSection);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(m_statsSection);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_searchField = new QLineEdit(content);
    m_searchField->setObjectName(QStringLiteral("statsSearch"));
    m_searchField->setPlaceholderText(QStringLiteral("분석할 상품명을 검색하세요..."));
    m_searchField->addAction(icons::search(kGrey), QLineEdit::LeadingPosition);
    m_searchField->setFixedHeight(40);
    m_searchField->setFont(theme::font(12));
    QPalette pal = m_searchField->palette();
    pal.setColor(QPalette::Base, Qt::white);
    m_searchField->setPalette(pal);
    // Typing and a search set from code both pass through setSearch(), which keeps the field and
    // the statistics on the same text.
    connect(m_searchField, &QLineEdit::textChanged, this, &SaleView::setSearch);
    // While she types the tables may shrink; the page must not scroll up under her (see setSearch).
    connect(m_searchField, &QLineEdit::editingFinished, this,
            [this] { m_statsSection->setMinimumHeight(0); });
    layout->addWidget(m_searchField);
    auto* tables = new QWidget(content);
    m_tablesLayout = new QBoxLayout(QBoxLayout::LeftToRight, tables);
    m_tablesLayout->setContentsMargins(0, 0, 0, 0);
    m_tablesLayout->setSpacing(16);
    // Top alignment leaves a shorter card at its own height beside a taller one, instead of
    // stretching it and spreading its rows apart.
    m_tablesLayout->addWidget(_buildMarginAnalysisCard(), 1, Qt::AlignTop);
    m_tablesLayout->addWidget(_buildOptionSalesCard(), 1, Qt::AlignTop);
    layout->addWidget(tables);
    sectionLayout->addWidget(content);
    return m_statsSection;
}

QWidget* SaleView::_buildMarginAnalysisCard() {
    const auto table = rankedTable<MarginRow>("marginCard", QStringLiteral("상품별 마진 분석"), "marginPager",
                                              {{QStringLiteral("순위/상품명"), 4},
                                               {QStringLiteral("원가"), 2},
                                               {QStringLiteral("평균판매가"), 2},
                                               {QStringLiteral("마진"), 2},
                                               {QStringLiteral("마진율"), 2}},
                                              marginPageSize, "marginEmpty",
                                              QStringLiteral("해당 기간에 판매된 데이터가 없습니다."));
    m_marginPager = table.pager;
    m_marginRows = table.rows;
    m_marginEmpty = table.empty;
    // The buttons simply ask for the neighbouring page; showPage() clamps the page it draws, so a
    // step past either end does not index outside the records.
    connect(m_marginPager, &Pager::previousClicked, this, [this] { setMarginPage(marginPage() - 1); });
    connect(m_marginPager, &Pager::nextClicked, this, [this] { setMarginPage(marginPage() + 1); });
    // The row widgets are reused for every page, so connecting each of them once is enough.
    for (MarginRow* row : m_marginRows)
        connect(row, &MarginRow::nameClicked, this, &SaleView::openProduct);
    return table.frame;
}

// Works like the margin card, but each slot is a block for one product with its options, and it
// has its own pager and page number. Turning the pages of one table therefore leaves the other
// where it is.
QWidget* SaleView::_buildOptionSalesCard() {
    const auto table = rankedTable<OptionBlock>(
        "optionCard", QStringLiteral("옵션별 판매 현황"), "optionPager",
        {{QStringLiteral("순위/상품명/옵션"), 5},
         {QStringLiteral("취소"), 2},
         {QStringLiteral("판매"), 2},
         {QStringLiteral("총합"), 2}},
        optionPageSize, "optionEmpty", QStringLiteral("해당 기간에 데이터가 없습니다."));
    m_optionPager = table.pager;
    m_optionBlocks = table.rows;
    m_optionEmpty = table.empty;
    connect(m_optionPager, &Pager::previousClicked, this, [this] { setOptionPage(optionPage() - 1); });
    connect(m_optionPager, &Pager::nextClicked, this, [this] { setOptionPage(optionPage() + 1); });
    for (OptionBlock* block : m_optionBlocks)
        connect(block, &OptionBlock::nameClicked, this, &SaleView::openProduct);
    return table.frame;
}

void SaleView::setSearch(const QString& text) {
    // Covers a search that does not come from the keyboard. For setSearch("abc") on an empty
    // field, setText emits textChanged at once and a nested call passes "abc" on to the
    // statistics.
    if (m_searchField->text() != text)
        m_searchField->setText(text); // comes back here through textChanged
    // Ends the outer call after such a nested one, and also a repeated request for the same text,
    // so one change is not computed twice.
    if (m_statistics->searchText() == text)
        return;
    // Fewer matches shorten the tables, and a page scrolled to its end would follow them up, moving the
    // box being typed in; the section keeps its height until the typing ends.
    if (m_searchField->hasFocus())
        m_statsSection->setMinimumHeight(std::max(m_statsSection->minimumHeight(), m_statsSection->height()));
    // Has to follow the height being held above, because the new search can lead to shorter
    // tables. Taking the larger of the old minimum and the current height means that several
    // keystrokes in a row cannot lower it.
    m_statistics->setSearch(text);
}

// The search is handed over before the page is opened, so the product page is not first shown with
// its previous search. Without a navigation object only the search is set.
void SaleView::openProduct(const QString& name) {
    if (m_products)
        m_products->search(name);
    if (m_home)
        m_home->open(PageId::product);
}

void SaleView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Dragging the window edge sends many resize events; the arrangement is redone only when the
    // width crosses `wideFrom`, compared with the mode applied last.
    if ((width() >= wideFrom) != m_wide)
        applyLayoutMode();
}

void SaleView::applyLayoutMode() {
    // Worked out from the current width on each call, so callers need not set the mode first.
    // rebuild() calls this too, which applies the margins and heights even if the width has never
    // crossed the limit.
    m_wide = width() >= wideFrom;
    m_column->setContentsMargins(m_wide ? 24 : 16, m_wide ? 12 : 8, m_wide ? 24 : 16, m_wide ? 12 : 8);
    m_metricsLayout->setDirection(m_wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_graphLayout->setDirection(m_wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // setFixedWidth sets both the minimum and the maximum to 240, so the narrow branch has to undo
    // both; otherwise the stacked column would stay 240 wide.
    if (m_wide)
        m_sideColumn->setFixedWidth(240);
    else
        m_sideColumn->setMaximumWidth(QWIDGETSIZE_MAX), m_sideColumn->setMinimumWidth(0);
    m_periodTitle->setVisible(m_wide);
    m_periodButtonsLayout->setDirection(m_wide ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_periodScroll->setHorizontalScrollBarPolicy(m_wide ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // Wide: three buttons of 38 and the two gaps of 8 between them, 114 + 16 = 130. Narrow: a
    // single line of 44. Another period button or a different spacing means changing this sum.
    m_periodScroll->setFixedHeight(m_wide ? 3 * 38 + 2 * 8 : 44);
    m_graphCard->setFixedHeight(m_wide ? 480 : 380);
    m_tablesLayout->setDirection(m_wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void SaleView::rebuild() {
    // True only while loading with nothing held. A reload over existing sales therefore keeps the
    // figures on screen, and a retry after a failure shows the spinner, because the failed load
    // left no data.
    const bool firstLoad = m_sales && m_sales->isLoading() && m_sales->data().isEmpty();
    // A failed read empties the sales; its zeros are not figures, so the tab says it failed instead.
    const bool failed = m_sales && !m_sales->isLoading() && m_sales->loadFailed();
    // The first load wins over failure, and anything else shows the content. A successful answer
    // without sales thus shows real zeros, and so does a view created without a sales logic.
    m_pages->setCurrentIndex(firstLoad ? 0 : failed ? 2 : 1);
    applyLayoutMode();
    refreshFigures();
    refreshToggles();
    refreshTables();
    // The recommendation strip changes only with its own runs (finishPredictions).
}

void SaleView::refreshForecast() {
    // The records are replaced before the section's visibility is decided, so it does not reappear
    // with the entries of an earlier run.
    m_forecastModel->setRecords(recommendations());
    m_forecastSection->setVisible(!recommendations().isEmpty());
}

void SaleView::refreshFigures() {
    // Read once and passed to each calculation, so the cards, the summary and the chart refer to
    // the same instant even when midnight passes during the refresh.
    const QDateTime now = m_statistics->now();
    const SalesFigures& figures = m_statistics->figures();
    const int days = m_statistics->period();
    m_monthCard->set(figures.monthGrowth(now));
    m_weekCard->set(figures.weekGrowth(now));
    m_trendCard->set(figures.threeMonthTrend(now));

    const SalesSummary summary = figures._getSalesSummaryForPeriod(now, days);
    // One decimal: a rate of 12.34 reads as 12.3%.
    m_summaryRate->setText(QStringLiteral("(취소율: ") + QString::number(summary.cancelRate, 'f', 1) +
                           QStringLiteral("%)"));
    m_summaryNet->setText(won(summary.netSales));
    m_summaryConfirmed->setText(won(summary.netSales));
    m_summaryCanceled->setText(won(summary.canceledSales));
    m_summaryTotal->setText(won(summary.totalSales));
    // Selection follows the period held by the statistics, not the click itself. With a period of
    // 30 only the middle button is marked, even if the period was changed from elsewhere.
    for (PeriodButton* b : std::as_const(m_periodButtons))
        b->setSelected(b->property("days").toInt() == days);

    m_graphTitle->setText(QStringLiteral("매출 그래프 (") + QString::number(days) + QStringLiteral("일)"));
    // Gets one bar per day of the period, oldest first; the day count goes along as the chart's
    // second argument.
    m_chart->setBars(figures.dailyBreakdown(now, days), days);
}

void SaleView::refreshToggles() {
    for (const Marketplace& m : kMarketplaces) {
        const QString key = QString::fromLatin1(m.key);
        finance_view::PillButton* button = m_toggles.value(key);
        // The ably button is shown whether synced or not; the other marketplaces appear only when
        // the statistics report them as synced.
        button->setVisible(key == QLatin1String("ably") || m_statistics->synced(key));
        button->setSelected(m_statistics->filter().value(key, true));
    }
}

void SaleView::refreshTables() {
    if (!m_statsSection)
        return;
    // The busy state is set before the early return, so the section shows it at once. While busy
    // the rows keep their former contents, and they are filled when a later refresh finds the
    // computation finished.
    m_statsSection->setBusy(statsBusy());
    if (statsBusy())
        return;
    // The two tables page through different lists, so one can show its empty message while the
    // other has rows.
    showPage(m_marginRows, marginPage(), marginPageSize, m_statistics->marginStats(), m_marginPager,
             m_marginEmpty);
    showPage(m_optionBlocks, optionPage(), optionPageSize, m_statistics->shownStats(), m_optionPager,
             m_optionEmpty);
}

// Index 0 is the spinner page, the first one added in buildStructure().
bool SaleView::showsProgress() const {
    return m_pages->currentIndex() == 0;
}

QString SaleView::graphTitle() const {
    return m_graphTitle->text();
}

// In the order shown on the card: cancel rate behind its title, net, confirmed plus expected,
// cancelled, total.
QStringList SaleView::summaryTexts() const {
    return {QStringLiteral("총매출 ") + m_summaryRate->text(), m_summaryNet->text(),
            m_summaryConfirmed->text(), m_summaryCanceled->text(), m_summaryTotal->text()};
}

// Null for a key that is not in the marketplace table.
QWidget* SaleView::toggle(const QString& key) const {
    return m_toggles.value(key);
}

// Finds the button by its stored day count. Only 7, 30 and 90 exist, so periodButton(14) gives
// null and callers have to allow for that.
PeriodButton* SaleView::periodButton(int days) const {
    for (PeriodButton* b : m_periodButtons)
        if (b->property("days").toInt() == days)
            return b;
    return nullptr;
}

bool SaleView::showsStatsProgress() const {
    return m_statsSection->isBusy();
}

// Covers the page on display, not the whole ranking: rows on other pages have no widgets of their
// own.
QList<QStringList> SaleView::marginRows() const {
    return shownTexts(m_marginRows);
}

QList<QStringList> SaleView::optionRows() const {
    return shownTexts(m_optionBlocks);
}

// Unlike marginRows(), this includes the hidden slots, so its length is the page size even when
// fewer products are shown.
QList<MarginRow*> SaleView::marginRowWidgets() const {
    return m_marginRows;
}

QList<OptionBlock*> SaleView::optionBlockWidgets() const {
    return m_optionBlocks;
}

// An empty string means that the message is hidden because the table has rows. isHidden() looks at
// the label's own flag, so the answer does not depend on the window being on screen.
QString SaleView::marginEmptyText() const {
    return m_marginEmpty->isHidden() ? QString() : m_marginEmpty->text();
}

QString SaleView::optionEmptyText() const {
    return m_optionEmpty->isHidden() ? QString() : m_optionEmpty->text();
}
