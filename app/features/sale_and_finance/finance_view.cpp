#include "finance_view.h"

#include "core/global/detached.h"
#include "core/ui/icons.h"
#include "core/ui/platform_badge.h"
#include "core/ui/theme.h"
#include "features/setting/setting_logic.h"
#include "finance_view_parts.h"
#include "sf_widgets.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QGestureEvent>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include <cmath>
#include <limits>

using namespace sf_widgets;

namespace {
const QColor kOrange{0xEF, 0x6C, 0x00};
const QColor kTextGrey{0x61, 0x61, 0x61};

struct SeriesStyle {
    const char* key;
    const char* name;
    QRgb colour;
};
// Every marketplace that pays out, in the catalogue's order, with its badge colour.
const SeriesStyle kSeries[] = {
    {"naver", "네이버", 0xFF03C75A},
    {"zigzag", "지그재그", 0xFFE040FB},
    {"cafe24", "카페24", 0xDD000000},
    {"ably", "에이블리", 0xFFFF4081},
};

QString firstTen(const QString& text) {
    return text.size() < 10 ? QStringLiteral("-") : text.left(10);
}

QWidget* cardTitle(const QIcon& icon, const QString& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* iconLabel = new QLabel(row);
    iconLabel->setPixmap(icon.pixmap(20, 20));
    layout->addWidget(iconLabel);
    layout->addWidget(label(text, row, 14, true));
    layout->addStretch();
    return row;
}

// The settlement tab's hairlines are also line-shaped frames.
QFrame* hairline(QWidget* parent) {
    QFrame* line = sf_widgets::divider(parent);
    line->setFrameShape(QFrame::HLine);
    return line;
}
} // namespace

namespace finance_view {

PillButton::PillButton(Kind kind, const QString& text, QColor accent, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_accent(accent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFont(theme::font(12, false));
}

void PillButton::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize PillButton::sizeHint() const {
    const QFontMetrics fm(theme::font(12, true));
    const int extra = m_kind == Kind::toggle ? 48 : 24;
    return {fm.horizontalAdvance(text()) + extra, 36};
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_kind == Kind::period) {
        p.setPen(m_selected ? Qt::NoPen : QPen(theme::divider, 1));
        p.setBrush(m_selected ? kDarkBlue : QColor(Qt::white));
        p.drawRoundedRect(r, 8, 8);
        p.setFont(theme::font(12, m_selected));
        p.setPen(m_selected ? QColor(Qt::white) : kTextGrey);
        p.drawText(r, Qt::AlignCenter, text());
        return;
    }
    // Marketplace switch: tinted with the badge colour when on, greyed at half opacity when off.
    const QColor colour = m_selected ? m_accent : QColor(0x9E, 0x9E, 0x9E);
    p.setOpacity(m_selected ? 1.0 : 0.5);
    QColor tint = colour;
    tint.setAlpha(28);
    p.setPen(QPen(colour, 1.5));
    p.setBrush(tint);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const QRectF mark(r.left() + 12, r.center().y() - 8, 16, 16);
    if (m_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(mark);
        QPainterPath tick;
        tick.moveTo(mark.left() + 4, mark.center().y());
        tick.lineTo(mark.left() + 7, mark.bottom() - 4.5);
        tick.lineTo(mark.right() - 3.5, mark.top() + 5);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(colour, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(mark);
    }
    p.setFont(theme::font(12, true));
    p.setPen(colour);
    p.drawText(r.adjusted(34, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void FitLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = contentsRect();
    QFont f = font();
    while (f.pointSizeF() > 6 && QFontMetrics(f).horizontalAdvance(text()) > area.width())
        f.setPointSizeF(f.pointSizeF() - 0.5);
    p.setFont(f);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(area, int(alignment()), text());
}

void ScrollColumn::wheelEvent(QWheelEvent* event) {
    if (locked) {
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

SettlementTable::SettlementTable(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settlementTable"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(minimumSizeHint());
}

void SettlementTable::setRows(QList<FinanceItem> rows, int firstNumber) {
    m_rows = std::move(rows);
    m_firstNumber = firstNumber;
    update();
}

QString SettlementTable::headerText(int column) {
    static const QStringList headers{QStringLiteral("ID"),         QStringLiteral("플랫폼"),
                                     QStringLiteral("지급완료일"), QStringLiteral("지급예정일"),
                                     QStringLiteral("금액"),       QStringLiteral("계좌"),
                                     QStringLiteral("상태")};
    return headers.value(column);
}

QString SettlementTable::cellText(int row, int column) const {
    if (row < 0 || row >= m_rows.size())
        return {};
    const FinanceItem& item = m_rows.at(row);
    switch (column) {
    case 0:
        return QString::number(m_firstNumber - row);
    case 1:
        return PlatformBadge::styleFor(item.platform).text;
    case 2:
        return firstTen(item.completedDate);
    case 3:
        return firstTen(item.scheduledDate);
    case 4:
        return FinanceView::money(item.settlementAmount) + QStringLiteral("원");
    case 5:
        return item.settlementAccount.value_or(QStringLiteral("-"));
    case 6:
        return item.settlementStatus;
    default:
        return {};
    }
}

int SettlementTable::columnWidth(int column) const {
    if (column == 0)
        return 40;
    if (column == 1)
        return 60;
    return std::max(85, (width() - 100) / 5);
}

QSize SettlementTable::minimumSizeHint() const {
    return {100 + 5 * 85, headerHeight + 10 * rowHeight};
}

QSize SettlementTable::sizeHint() const {
    return minimumSizeHint();
}

void SettlementTable::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme::surface);
    p.setRenderHint(QPainter::Antialiasing);
    auto columnRect = [this](int column, int top, int height) {
        int x = 0;
        for (int c = 0; c < column; ++c)
            x += columnWidth(c);
        return QRect(x, top, columnWidth(column), height);
    };
    // Text scaled down until it fits its cell.
    auto drawFitted = [&p](const QRect& r, const QString& text, QFont font, QColor colour) {
        const QRect inner = r.adjusted(4, 0, -4, 0);
        while (font.pointSizeF() > 7 && QFontMetrics(font).horizontalAdvance(text) > inner.width())
            font.setPointSizeF(font.pointSizeF() - 0.5);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(inner, Qt::AlignCenter,
                   QFontMetrics(font).elidedText(text, Qt::ElideRight, inner.width()));
    };

    p.fillRect(QRect(0, 0, width(), headerHeight), QColor(0xF7, 0xF8, 0xFA));
    for (int c = 0; c < columns; ++c)
        drawFitted(columnRect(c, 0, headerHeight), headerText(c), theme::font(11, true), kTextGrey);
    p.setPen(theme::divider);
    p.drawLine(0, headerHeight - 1, width(), headerHeight - 1);

    for (int row = 0; row < m_rows.size(); ++row) {
        const int top = headerHeight + row * rowHeight;
        const FinanceItem& item = m_rows.at(row);
        for (int c = 0; c < columns; ++c) {
            const QRect cell = columnRect(c, top, rowHeight);
            if (c == 1) {
                const PlatformBadge::Style style = PlatformBadge::styleFor(item.platform);
                QFont f = theme::font(9, true);
                const int w = std::min(cell.width() - 6, QFontMetrics(f).horizontalAdvance(style.text) + 10);
                const QRect badge(cell.center().x() - w / 2, cell.center().y() - 10, w, 20);
                p.setPen(Qt::NoPen);
                p.setBrush(style.background);
                p.drawRoundedRect(badge, 4, 4);
                drawFitted(badge.adjusted(-3, 0, 3, 0), style.text, f, Qt::white);
            } else if (c == 6) {
                const bool done = item.settlementStatus == QLatin1String("COMPLETED");
                const QColor colour = done ? kBlue : kOrange;
                QColor fill = colour;
                fill.setAlpha(24);
                const QRect pill(cell.center().x() - 40, cell.center().y() - 12, 80, 24);
                p.setPen(QPen(colour, 1));
                p.setBrush(fill);
                p.drawRoundedRect(pill, 12, 12);
                drawFitted(pill, item.settlementStatus, theme::font(9, true), colour);
            } else {
                drawFitted(cell, cellText(row, c), theme::font(11, c == 4), c == 4 ? kNearBlack : kTextGrey);
            }
        }
        p.setPen(theme::divider);
        p.drawLine(0, top + rowHeight - 1, width(), top + rowHeight - 1);
    }
}

PointTooltip::PointTooltip(QWidget* parent)
    : QFrame(parent)
    , m_date(label({}, this, 11, false, kTextGrey))
    , m_amount(label({}, this, 13, true, kDarkBlue))
    , m_badge(new PlatformBadge(QStringLiteral("naver"), this)) {
    setObjectName(QStringLiteral("pointTooltip"));
    setAutoFillBackground(true);
    setStyleSheet(
        QStringLiteral("#pointTooltip { background: white; border: 1px solid %1; border-radius: 8px; }")
            .arg(kBlue.name()));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(4);
    layout->addWidget(m_date);
    layout->addWidget(m_amount);
    layout->addWidget(m_badge);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void PointTooltip::showFor(const FinanceItem& item, QPoint anchor) {
    m_date->setText(item.completedDate.isEmpty() ? QStringLiteral("예정일: ") + firstTen(item.scheduledDate)
                                                 : QStringLiteral("지급일: ") + firstTen(item.completedDate));
    m_amount->setText(FinanceView::money(item.settlementAmount) + QStringLiteral(" 원"));
    m_badge->setPlatform(item.platform);
    adjustSize();
    QWidget* area = parentWidget();
    int x = anchor.x() + 12;
    int y = anchor.y() - height() - 8;
    if (area) {
        if (x + width() > area->width())
            x = anchor.x() - width() - 12;
        if (y < 0)
            y = anchor.y() + 12;
    }
    move(std::max(0, x), std::max(0, y));
    show();
    raise();
}

QStringList PointTooltip::lines() const {
    if (isHidden())
        return {};
    return {m_date->text(), m_amount->text(), m_badge->text()};
}

ChartView::ChartView(QChart* chart, FinanceView* owner)
    : QChartView(chart)
    , m_owner(owner) {
    setObjectName(QStringLiteral("financeChart"));
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::NoRubberBand);
    setMouseTracking(true);
    grabGesture(Qt::PinchGesture);
}

void ChartView::zoomTime(qreal factor, qreal x) {
    const QRectF plot = chart()->plotArea();
    if (plot.isEmpty())
        return;
    // The tooltip points at where a point was: it would float over another one.
    if (m_owner->m_tooltip)
        m_owner->m_tooltip->hide();
    x = std::clamp(x, plot.left(), plot.right());
    const qreal left = x - (x - plot.left()) * factor;
    chart()->zoomIn(QRectF(left, plot.top(), plot.width() * factor, plot.height()));
}

void ChartView::panTime(qreal dx) {
    if (m_owner->m_tooltip)
        m_owner->m_tooltip->hide();
    chart()->scroll(-dx, 0);
}

void ChartView::drawForeground(QPainter* painter, const QRectF&) {
    const auto* axisX = qobject_cast<QDateTimeAxis*>(chart()->axes(Qt::Horizontal).value(0));
    const auto* axisY = qobject_cast<QValueAxis*>(chart()->axes(Qt::Vertical).value(0));
    const QRectF plot = chart()->plotArea();
    if (!axisX || !axisY || plot.isEmpty())
        return;
    const double x0 = double(axisX->min().toMSecsSinceEpoch());
    const double xSpan = double(axisX->max().toMSecsSinceEpoch()) - x0;
    const double y0 = axisY->min();
    const double ySpan = axisY->max() - y0;
    if (xSpan <= 0 || ySpan <= 0)
        return;
    painter->save();
    painter->setClipRect(plot.adjusted(-5, -5, 5, 5));
    const qreal r = 4.5;
    for (QLineSeries* series : std::as_const(m_owner->m_series)) {
        if (series->count() == 0)
            continue;
        // One antialiased dot per colour, stamped at every point: thousands of ellipses cost a frame.
        const qreal dpr = devicePixelRatioF();
        QPixmap& dot = m_dots[series->color().rgba()];
        if (dot.isNull()) {
            dot = QPixmap(QSize(9, 9) * dpr);
            dot.setDevicePixelRatio(dpr);
            dot.fill(Qt::transparent);
            QPainter dp(&dot);
            dp.setRenderHint(QPainter::Antialiasing);
            dp.setPen(QPen(Qt::white, 1));
            dp.setBrush(series->color());
            dp.drawEllipse(QRectF(0.5, 0.5, 8, 8));
        }
        for (const QPointF& p : series->points()) {
            const qreal x = plot.left() + (p.x() - x0) / xSpan * plot.width();
            if (x < plot.left() - r || x > plot.right() + r)
                continue;
            const qreal y = plot.bottom() - (p.y() - y0) / ySpan * plot.height();
            painter->drawPixmap(QPointF(x - r, y - r), dot);
        }
    }
    painter->restore();
}

void ChartView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta != 0)
        zoomTime(delta > 0 ? 0.8 : 1.25, event->position().x());
    event->accept();
}

bool ChartView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            zoomTime(std::clamp(1.0 - gesture->value(), 0.2, 5.0), gesture->position().x());
            return true;
        }
    }
    if (event->type() == QEvent::Gesture) {
        // Touch screens: a pinch zooms the time axis around its centre.
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged && pinch->scaleFactor() > 0)
                zoomTime(std::clamp(1.0 / pinch->scaleFactor(), 0.2, 5.0),
                         viewport()->mapFromGlobal(pinch->centerPoint().toPoint()).x());
            gestures->accept(pinch);
            return true;
        }
    }
    return QChartView::event(event);
}

void ChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_dragged = false;
        m_pressAt = m_lastDrag = event->position().toPoint();
    }
    event->accept();
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed) {
        const QPoint at = event->position().toPoint();
        if ((at - m_pressAt).manhattanLength() > 4)
            m_dragged = true;
        if (m_dragged) {
            panTime(at.x() - m_lastDrag.x());
            m_lastDrag = at;
        }
    }
    event->accept();
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pressed && !m_dragged && event->button() == Qt::LeftButton)
        m_owner->_onChartTap(event->position().toPoint());
    m_pressed = false;
    event->accept();
}

void ChartView::enterEvent(QEnterEvent* event) {
    m_owner->setHover(true);
    QChartView::enterEvent(event);
}

void ChartView::leaveEvent(QEvent* event) {
    m_owner->setHover(false);
    QChartView::leaveEvent(event);
}

} // namespace finance_view

using namespace finance_view;
using namespace finance_figures;

QString FinanceView::money(double amount) {
    static const QLocale grouped(QLocale::English, QLocale::UnitedStates);
    return grouped.toString(qint64(std::trunc(amount)));
}

FinanceView::FinanceView(FinanceLogic* logic, SettingLogic* setting, QWidget* parent)
    : QWidget(parent)
    , m_logic(logic)
    , m_setting(setting) {
    setObjectName(QStringLiteral("financeView"));
    for (const SeriesStyle& style : kSeries)
        m_switches[QString::fromLatin1(style.key)] = true;
    for (const QString& key : {QStringLiteral("naver"), QStringLiteral("zigzag")})
        m_switches[key] = m_synced[key] = synced(key);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new ScrollColumn(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);
    m_failure = loadFailure(this, [this] {
        if (m_logic)
            runDetached(m_logic->retry(), QStringLiteral("settlements read again"));
    });
    m_failure->hide();
    outer->addWidget(m_failure);

    if (m_logic)
        connect(m_logic, &Observable::changed, this, &FinanceView::rebuild);
    if (m_setting)
        connect(m_setting, &Observable::changed, this, [this] {
            // A marketplace synchronised (or dropped) meanwhile gets its switch set as at start, so its
            // button does not appear switched off with its payouts hidden.
            for (const QString& key : {QStringLiteral("naver"), QStringLiteral("zigzag")}) {
                const bool now = synced(key);
                if (now != m_synced.value(key))
                    m_switches[key] = now;
                m_synced[key] = now;
            }
            rebuild();
        });
    m_wide = width() >= wideFrom;
    buildStructure();
    rebuild();
}

bool FinanceView::listed(const QString& platform) const {
    return synced(platform) || (m_logic && !m_logic->dataList(platform).isEmpty());
}

bool FinanceView::synced(const QString& platform) const {
    if (!m_setting)
        return false;
    for (const auto& [market, status] : m_setting->statuses())
        if (market->key == platform)
            return status.isSynced;
    return false;
}

void FinanceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wide = width() >= wideFrom;
    if (wide != m_wide) {
        m_wide = wide;
        buildStructure();
        rebuild();
    } else if (!m_wide) {
        layoutNarrowButtons();
    }
}

void FinanceView::buildStructure() {
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("financeContent"));
    auto* column = new QVBoxLayout(content);
    if (m_wide)
        column->setContentsMargins(24, 12, 24, 12);
    else
        column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(0);
    m_series.clear();
    m_toggles.clear();
    m_platformRows.clear();
    m_platformValues.clear();
    m_summaryValues.clear();
    m_periodButtons.clear();

    column->addWidget(_buildTopSection());
    column->addSpacing(m_wide ? 12 : 8);
    QWidget* tableCard = _buildTableCard();
    QWidget* platformCard = _buildPlatformCard();
    QWidget* summaryCard = _buildSummaryCard();
    if (m_wide) {
        auto* row = new QHBoxLayout();
        row->setSpacing(16);
        row->addWidget(tableCard, 7, Qt::AlignTop);
        auto* side = new QVBoxLayout();
        side->setSpacing(12);
        side->addWidget(platformCard);
        side->addWidget(summaryCard);
        side->addStretch();
        row->addLayout(side, 3);
        column->addLayout(row);
    } else {
        column->addWidget(tableCard);
        column->addSpacing(16);
        column->addWidget(platformCard);
        column->addSpacing(16);
        column->addWidget(summaryCard);
    }
    column->addStretch();
    delete m_scroll->takeWidget();
    m_scroll->setWidget(content);
    layoutNarrowButtons();
}

QWidget* FinanceView::_buildTopSection() {
    auto* section = new QWidget();
    section->setObjectName(QStringLiteral("topSection"));
    QWidget* sidebar = _buildChartSidebar();
    QWidget* chartCard = _buildChartCard();
    if (m_wide) {
        auto* layout = new QHBoxLayout(section);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(24);
        sidebar->setFixedWidth(230);
        layout->addWidget(sidebar);
        layout->addWidget(chartCard, 1);
        section->setFixedHeight(400);
    } else {
        auto* layout = new QVBoxLayout(section);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(16);
        layout->addWidget(sidebar);
        chartCard->setFixedHeight(450);
        layout->addWidget(chartCard);
    }
    return section;
}

QWidget* FinanceView::_buildChartSidebar() {
    QFrame* sidebar = card(nullptr, "chartSidebar");
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    auto* grid = new QGridLayout();
    grid->setSpacing(8);
    const QList<ChartPeriod>& all = periods();
    for (int i = 0; i < all.size(); ++i) {
        const ChartPeriod period = all.at(i);
        auto* button = new PillButton(PillButton::Kind::period, periodLabel(period), kDarkBlue, sidebar);
        button->setObjectName(QStringLiteral("period_%1").arg(i));
        connect(button, &QAbstractButton::clicked, this, [this, period] { _onPeriodChanged(period); });
        m_periodButtons << button;
        if (period == ChartPeriod::all)
            grid->addWidget(button, i / 2, 0, 1, 2);
        else
            grid->addWidget(button, i / 2, i % 2);
        if (m_wide) {
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            button->setMinimumHeight(32);
        } else {
            button->setFixedHeight(36);
        }
    }
    if (m_wide) {
        layout->addLayout(grid, 1);
    } else {
        grid->setAlignment(Qt::AlignLeft);
        layout->addLayout(grid);
    }

    auto* box = new QFrame(sidebar);
    box->setObjectName(QStringLiteral("periodSummary"));
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, QColor(0xE3, 0xF2, 0xFD));
    box->setPalette(pal);
    auto* boxLayout = new QGridLayout(box);
    boxLayout->setContentsMargins(12, 10, 12, 10);
    boxLayout->setVerticalSpacing(6);
    boxLayout->addWidget(label(QStringLiteral("조회 기간 요약"), box, 11, true, kDarkBlue), 0, 0, 1, 2);
    auto fit = [box](int size, bool bold, QColor colour) {
        auto* l = new FitLabel(box);
        l->setFont(theme::font(size, bold));
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, colour);
        l->setPalette(pal);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return l;
    };
    m_periodIncome = fit(12, false, kBlue);
    m_periodExpense = fit(12, false, kRed);
    m_periodNet = fit(13, true, kNearBlack);
    m_periodIncome->setObjectName(QStringLiteral("periodIncome"));
    m_periodExpense->setObjectName(QStringLiteral("periodExpense"));
    m_periodNet->setObjectName(QStringLiteral("periodNet"));
    for (QLabel* value : {m_periodIncome, m_periodExpense, m_periodNet})
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    boxLayout->addWidget(label(QStringLiteral("소득"), box, 11, false, kTextGrey), 1, 0);
    boxLayout->addWidget(m_periodIncome, 1, 1);
    boxLayout->addWidget(label(QStringLiteral("지출"), box, 11, false, kTextGrey), 2, 0);
    boxLayout->addWidget(m_periodExpense, 2, 1);
    boxLayout->addWidget(hairline(box), 3, 0, 1, 2);
    boxLayout->addWidget(label(QStringLiteral("누적"), box, 11, true, kNearBlack), 4, 0);
    boxLayout->addWidget(m_periodNet, 4, 1);
    boxLayout->setColumnStretch(1, 1);
    layout->addWidget(box);
    return sidebar;
}

QWidget* FinanceView::_buildChartCard() {
    QFrame* chartCard = card(nullptr, "chartCard");
    auto* layout = new QVBoxLayout(chartCard);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(20);
    m_chartStack = new QStackedWidget(chartCard);
    auto* empty = label(QStringLiteral("선택된 기간에 표시할 데이터가 없습니다."), m_chartStack, 13, false,
                        theme::textSecondary);
    empty->setObjectName(QStringLiteral("chartEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    m_chartStack->addWidget(empty);

    m_chart = new QChart();
    m_rawMinY = m_rawMaxY = std::numeric_limits<double>::quiet_NaN(); // a new axis takes the next range
    m_chart->legend()->hide();
    m_chart->setBackgroundRoundness(0);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_chart->setLocalizeNumbers(true);
    m_chart->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    m_axisX = new QDateTimeAxis(m_chart);
    m_axisX->setFormat(QStringLiteral("yyyy'<br>'MM-dd"));
    m_axisX->setLabelsFont(theme::font(9));
    m_axisX->setGridLineColor(QColor(0xEE, 0xEE, 0xEE));
    m_axisY = new QValueAxis(m_chart);
    m_axisY->setLabelFormat(QStringLiteral("%.0f"));
    m_axisY->setLabelsFont(theme::font(9));
    m_axisY->setGridLineColor(QColor(0xEE, 0xEE, 0xEE));
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    for (const SeriesStyle& style : kSeries) {
        auto* series = new QLineSeries(m_chart);
        series->setName(QString::fromUtf8(style.name));
        QPen pen(QColor::fromRgba(style.colour), 2);
        series->setPen(pen);
        series->setColor(QColor::fromRgba(style.colour));
        // Markers are painted by the view; a small size keeps the series' own hit shape cheap.
        series->setPointsVisible(false);
        series->setMarkerSize(2);
        m_chart->addSeries(series);
        series->attachAxis(m_axisX);
        series->attachAxis(m_axisY);
        m_series.insert(QString::fromLatin1(style.key), series);
    }
    m_chartView = new ChartView(m_chart, this);
    m_chartView->setParent(m_chartStack);
    m_chartStack->addWidget(m_chartView);
    m_tooltip = new PointTooltip(m_chartView);
    layout->addWidget(m_chartStack, 1);
    layout->addWidget(_buildPlatformToggleButtons());
    return chartCard;
}

QWidget* FinanceView::_buildPlatformToggleButtons() {
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("platformToggles"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addStretch();
    for (const SeriesStyle& style : kSeries) {
        const QString key = QString::fromLatin1(style.key);
        auto* button = new PillButton(PillButton::Kind::toggle, QString::fromUtf8(style.name),
                                      QColor::fromRgba(style.colour), row);
        button->setObjectName(QStringLiteral("toggle_") + key);
        button->setFixedHeight(34);
        connect(button, &QAbstractButton::clicked, this, [this, key] { toggleSwitch(key); });
        layout->addWidget(button);
        m_toggles.insert(key, button);
    }
    layout->addStretch();
    return row;
}

QWidget* FinanceView::_buildTableCard() {
    QFrame* tableCard = card(nullptr, "tableCard");
    auto* layout = new QVBoxLayout(tableCard);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(8);
    m_tableScroll = new QScrollArea(tableCard);
    m_tableScroll->setFrameShape(QFrame::NoFrame);
    m_tableScroll->setWidgetResizable(true);
    m_tableScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table = new SettlementTable();
    m_tableScroll->setWidget(m_table);
    m_tableScroll->setMinimumHeight(m_table->minimumSizeHint().height() + 18);
    layout->addWidget(m_tableScroll);

    auto* pager = new QHBoxLayout();
    pager->setSpacing(4);
    pager->addStretch();
    auto makeButton = [tableCard](const char* name, const QString& text) {
        auto* b = new QToolButton(tableCard);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setAutoRaise(true);
        b->setFixedSize(32, 32);
        return b;
    };
    m_first = makeButton("pagerFirst", QStringLiteral("«"));
    m_previous = makeButton("pagerPrevious", QStringLiteral("‹"));
    m_next = makeButton("pagerNext", QStringLiteral("›"));
    m_last = makeButton("pagerLast", QStringLiteral("»"));
    m_pagerLabel = label({}, tableCard, 12, true, kTextGrey);
    m_pagerLabel->setObjectName(QStringLiteral("pagerText"));
    m_pagerLabel->setAlignment(Qt::AlignCenter);
    m_pagerLabel->setMinimumWidth(60);
    connect(m_first, &QAbstractButton::clicked, this, [this] { setPage(0); });
    connect(m_previous, &QAbstractButton::clicked, this, [this] { setPage(m_page - 1); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { setPage(m_page + 1); });
    connect(m_last, &QAbstractButton::clicked, this, [this] {
        const qsizetype n = m_logic ? m_logic->allData().size() : 0;
        setPage(int((n + rowsPerPage - 1) / rowsPerPage) - 1);
    });
    pager->addWidget(m_first);
    pager->addWidget(m_previous);
    pager->addWidget(m_pagerLabel);
    pager->addWidget(m_next);
    pager->addWidget(m_last);
    pager->addStretch();
    layout->addLayout(pager);
    return tableCard;
}

QWidget* FinanceView::_buildPlatformCard() {
    QFrame* platformCard = card(nullptr, "platformCard");
    m_platformCard = platformCard;
    auto* layout = new QVBoxLayout(platformCard);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(cardTitle(icons::bag(kDarkBlue), QStringLiteral("플랫폼별 정산"), platformCard));
    for (const SeriesStyle& style : kSeries) {
        const QString key = QString::fromLatin1(style.key);
        auto* row = new QWidget(platformCard);
        row->setObjectName(QStringLiteral("platformRow_") + key);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(label(QString::fromUtf8(style.name), row, 12, false, kTextGrey));
        rowLayout->addStretch();
        auto* value = label({}, row, 12, true, QColor::fromRgba(style.colour));
        value->setObjectName(QStringLiteral("platformTotal_") + key);
        rowLayout->addWidget(value);
        layout->addWidget(row);
        m_platformRows.insert(key, row);
        m_platformValues.insert(key, value);
    }
    return platformCard;
}

QWidget* FinanceView::_buildSummaryCard() {
    QFrame* summaryCard = card(nullptr, "summaryCard");
    auto* layout = new QVBoxLayout(summaryCard);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(cardTitle(icons::chart(kDarkBlue), QStringLiteral("전체 정산 요약"), summaryCard));
    struct Row {
        const char* key;
        const char* text;
        QColor colour;
        int size;
        bool bold;
    };
    const Row rows[] = {
        {"income", "총 소득", kBlue, 12, true},
        {"expense", "총 지출", kRed, 12, true},
        {nullptr, nullptr, {}, 0, false},
        {"accumulated", "총 누적액", kDarkBlue, 15, true},
        {nullptr, nullptr, {}, 0, false},
        {"year", "최근 1년 정산", kNearBlack, 12, false},
        {"threeMonths", "최근 3개월 정산", kNearBlack, 12, false},
        {"month", "최근 1개월 정산", kNearBlack, 12, false},
        {nullptr, nullptr, {}, 0, false},
        {"pending", "현재 지급 대기액", kOrange, 12, true},
    };
    for (const Row& r : rows) {
        if (!r.key) {
            layout->addWidget(hairline(summaryCard));
            continue;
        }
        auto* line = new QHBoxLayout();
        line->addWidget(label(QString::fromUtf8(r.text), summaryCard, 12, false, kTextGrey));
        line->addStretch();
        auto* value = label({}, summaryCard, r.size, r.bold, r.colour);
        value->setObjectName(QStringLiteral("summary_") + QLatin1String(r.key));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(value);
        layout->addLayout(line);
        m_summaryValues.insert(QLatin1String(r.key), value);
    }
    return summaryCard;
}

void FinanceView::layoutNarrowButtons() {
    if (m_wide)
        return;
    const int w = width();
    for (int i = 0; i < m_periodButtons.size(); ++i)
        m_periodButtons.at(i)->setFixedWidth(std::max(40, i == 6 ? w - 64 : (w - 72) / 2));
}

void FinanceView::rebuild() {
    // A failed read empties the settlements; its zeros are not figures, so the tab says it failed instead.
    const bool failed = m_logic && m_logic->loadFailed();
    m_scroll->setVisible(!failed);
    m_failure->setVisible(failed);
    refreshSidebar();
    refreshChart();
    refreshToggles();
    refreshTable();
    refreshPlatformCard();
    refreshSummary();
}

void FinanceView::_onPeriodChanged(ChartPeriod period) {
    m_period = period;
    refreshSidebar();
    refreshChart();
}

void FinanceView::toggleSwitch(const QString& platform) {
    m_switches[platform] = !m_switches.value(platform);
    refreshToggles();
    refreshChart();
}

void FinanceView::setPage(int page) {
    m_page = std::max(0, page);
    refreshTable();
}

void FinanceView::setHover(bool hover) {
    m_hover = hover;
    m_scroll->locked = hover;
    if (!hover && m_tooltip)
        m_tooltip->hide();
}

void FinanceView::refreshSidebar() {
    const QList<ChartPeriod>& all = periods();
    for (int i = 0; i < m_periodButtons.size(); ++i)
        static_cast<PillButton*>(m_periodButtons.at(i))->setSelected(all.at(i) == m_period);
    const QList<FinanceItem> empty;
    const PeriodSummary s = periodSummary(_getFilteredDataForPeriod(m_logic ? m_logic->allData() : empty,
                                                                    m_period, QDateTime::currentDateTime()));
    m_periodIncome->setText(QStringLiteral("+ ") + money(s.income));
    m_periodExpense->setText(QStringLiteral("- ") + money(s.expense));
    m_periodNet->setText(money(s.net()));
}

void FinanceView::refreshChart() {
    m_tooltip->hide();
    const QDateTime now = QDateTime::currentDateTime();
    qint64 minX = std::numeric_limits<qint64>::max();
    qint64 maxX = std::numeric_limits<qint64>::min();
    double minY = std::numeric_limits<double>::max();
    double maxY = std::numeric_limits<double>::lowest();
    bool any = false;
    for (const SeriesStyle& style : kSeries) {
        const QString key = QString::fromLatin1(style.key);
        QLineSeries* series = m_series.value(key);
        QList<FinanceItem> records;
        if (m_switches.value(key) && m_logic)
            records = _getFilteredDataForPeriod(m_logic->dataList(key), m_period, now);
        QList<QPointF> points;
        points.reserve(records.size());
        for (const FinanceItem& item : std::as_const(records)) {
            points.append(QPointF(qreal(item.effectiveAt), item.settlementAmount));
            minX = std::min(minX, item.effectiveAt);
            maxX = std::max(maxX, item.effectiveAt);
            minY = std::min(minY, item.settlementAmount);
            maxY = std::max(maxY, item.settlementAmount);
        }
        any = any || !records.isEmpty();
        // Only a series whose points changed is handed over: each replace re-lays out every marker.
        if (series->points() != points)
            series->replace(points);
        m_seriesRecords[key] = std::move(records);
    }
    if (!any) {
        m_chartStack->setCurrentIndex(0);
        return;
    }
    m_chartStack->setCurrentIndex(1);
    const qint64 day = qint64(24) * 3600 * 1000;
    if (minX == maxX) {
        minX -= day;
        maxX += day;
    }
    if (minY == maxY) {
        minY -= std::max(1000.0, std::abs(minY) * 0.1);
        maxY += std::max(1000.0, std::abs(maxY) * 0.1);
    }
    const double padY = (maxY - minY) * 0.08;
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(minX);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(maxX);
    if (m_axisX->min() != from || m_axisX->max() != to)
        m_axisX->setRange(from, to);
    if (minY - padY != m_rawMinY || maxY + padY != m_rawMaxY) {
        m_rawMinY = minY - padY;
        m_rawMaxY = maxY + padY;
        m_axisY->setRange(m_rawMinY, m_rawMaxY);
        m_axisY->applyNiceNumbers(); // round figures on the amount axis
    }
    // No more ticks than days, so a short range does not repeat a date.
    const qint64 days = (maxX - minX) / day;
    const int ticks = int(std::clamp<qint64>(
        std::min<qint64>(std::max(200, m_chartView->width() - 100) / 110, days + 1), 2, 10));
    if (m_axisX->tickCount() != ticks)
        m_axisX->setTickCount(ticks);
}

void FinanceView::_onChartTap(QPoint at) {
    double best = 14 * 14;
    const FinanceItem* hit = nullptr;
    QPoint anchor;
    for (const SeriesStyle& style : kSeries) {
        const QString key = QString::fromLatin1(style.key);
        QLineSeries* series = m_series.value(key);
        const QList<FinanceItem>& records = m_seriesRecords[key];
        for (const FinanceItem& item : records) {
            const QPointF pos =
                m_chart->mapToPosition(QPointF(qreal(item.effectiveAt), item.settlementAmount), series);
            const QPointF viewPos = m_chartView->mapFromScene(pos);
            const double dx = viewPos.x() - at.x();
            const double dy = viewPos.y() - at.y();
            if (dx * dx + dy * dy < best) {
                best = dx * dx + dy * dy;
                hit = &item;
                anchor = viewPos.toPoint();
            }
        }
    }
    if (hit)
        m_tooltip->showFor(*hit, anchor);
    else
        m_tooltip->hide();
}

QStringList FinanceView::tooltipLines() const {
    return m_tooltip ? m_tooltip->lines() : QStringList();
}

void FinanceView::refreshToggles() {
    for (auto it = m_toggles.cbegin(); it != m_toggles.cend(); ++it) {
        auto* button = static_cast<PillButton*>(it.value());
        button->setVisible(listed(it.key()));
        button->setSelected(m_switches.value(it.key()));
    }
}

QString FinanceView::pagerText() const {
    return m_pagerLabel->text();
}

void FinanceView::refreshTable() {
    const QList<FinanceItem> empty;
    const QList<FinanceItem>& all = m_logic ? m_logic->allData() : empty;
    const int n = int(all.size());
    const int pageCount = (n + rowsPerPage - 1) / rowsPerPage;
    // The page is kept when the list shrinks: the pager shows where the user was and leads back.
    const int from = m_page * rowsPerPage;
    m_table->setRows(from < n ? all.mid(from, rowsPerPage) : QList<FinanceItem>(), n - from);
    m_pagerLabel->setText(QStringLiteral("%1 / %2").arg(m_page + 1).arg(std::max(pageCount, 1)));
    m_first->setEnabled(m_page >= 1);
    m_previous->setEnabled(m_page >= 1);
    m_next->setEnabled(m_page + 1 < pageCount);
    m_last->setEnabled(m_page + 1 < pageCount);
}

void FinanceView::refreshPlatformCard() {
    const QList<FinanceItem> empty;
    const PlatformTotals totals = platformTotals(m_logic ? m_logic->allData() : empty);
    for (auto it = m_platformRows.cbegin(); it != m_platformRows.cend(); ++it) {
        it.value()->setVisible(listed(it.key()));
        m_platformValues.value(it.key())->setText(money(totals.of(it.key())) + QStringLiteral(" 원"));
    }
}

void FinanceView::refreshSummary() {
    const QList<FinanceItem> empty;
    const Summary s = overallSummary(m_logic ? m_logic->allData() : empty, QDateTime::currentDateTime());
    const QString won = QStringLiteral(" 원");
    m_summaryValues.value(QStringLiteral("income"))->setText(QStringLiteral("+ ") + money(s.income) + won);
    m_summaryValues.value(QStringLiteral("expense"))->setText(QStringLiteral("- ") + money(s.expense) + won);
    m_summaryValues.value(QStringLiteral("accumulated"))->setText(money(s.accumulated()) + won);
    m_summaryValues.value(QStringLiteral("year"))->setText(money(s.lastYear) + won);
    m_summaryValues.value(QStringLiteral("threeMonths"))->setText(money(s.lastThreeMonths) + won);
    m_summaryValues.value(QStringLiteral("month"))->setText(money(s.lastMonth) + won);
    m_summaryValues.value(QStringLiteral("pending"))->setText(money(s.pending) + won);
}
