/*
 * Implements the painted labels, buttons, cards, chart and table rows that the sales tab is put
 * together from. Data flows one way: the owner passes finished figures to a part's set method,
 * which turns them into text, colour and geometry, while clicks travel back as signals and change
 * nothing here by themselves. The parts can be filled again and again, so several setters return
 * early when nothing changed and option lines are reused. The chart is the most order-sensitive
 * part, since its bar values, axes, bar width and tooltip all derive from the same list of days.
 * The text and colour getters read back what the widgets currently hold.
 */
#include "sale_view_parts.h"

#include "core/ui/record_list_model.h"

#include "core/ui/conditional_tooltip.h"
#include "core/ui/network_image.h"
#include "core/ui/spinner.h"
#include "core/ui/theme.h"
#include "sf_widgets.h"

#include <QBarSet>
#include <QBitmap>
#include <QCategoryAxis>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedBarSeries>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace sale_figures;
using namespace sf_widgets;

namespace {
const QColor kLightBlue{0xE3, 0xF2, 0xFD};
const QColor kDarkGrey{0x42, 0x42, 0x42};
const QColor kPendingGrey{0xB0, 0xBE, 0xC5};
const QColor kTooltipFill{0x37, 0x47, 0x4F};

// Changes the WindowText role alone and keeps the rest of the palette. The colour getters below
// and ElidedLabel's painting read that same role, so a colour set in another way, such as a style
// sheet, would not reach them.
void setColour(QWidget* w, QColor colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    w->setPalette(pal);
}

// The English locale groups digits with commas whatever the system language is: 1234567 becomes
// "1,234,567개".
QString count(qint64 n) {
    return QLocale(QLocale::English).toString(n) + QStringLiteral("개");
}

// The returned layout has no parent yet, so the caller must add it to another layout. The title
// label has to stay the first item, because GrowthCard fetches it by index 0.
QHBoxLayout* row(QWidget* parent, const QString& title, QLabel* value, QColor titleColour = kGrey) {
    auto* layout = new QHBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label(title, parent, 11, false, titleColour));
    layout->addStretch();
    layout->addWidget(value);
    return layout;
}

// The growth and trend cards' frame: the title with its badge, the headline figure and a line; the card
// adds its detail rows below.
QVBoxLayout* metricCard(QFrame* card, const QString& title, QWidget* badge, QLabel* headline) {
    whiteCard(card);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    auto* head = new QHBoxLayout();
    head->addWidget(label(title, card, 13, true));
    head->addStretch();
    head->addWidget(badge);
    layout->addLayout(head);
    layout->addWidget(headline);
    layout->addWidget(divider(card));
    return layout;
}

// A right-aligned cell of the tables.
QLabel* cell(QWidget* parent, int size = 11, bool bold = false, QColor colour = kNearBlack) {
    auto* l = label(QString(), parent, size, bold, colour);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}
} // namespace

namespace sale_view {

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent) {
    // With the Ignored policy the layout may make the label narrower than its text. Otherwise a
    // long name would push the other columns aside instead of being shortened.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    if (m_text == text)
        return;
    m_text = text;
    // Painting uses m_text, so this call serves to keep QLabel's own text() equal to the full
    // string.
    setText(text);
    update();
}

void ElidedLabel::setClickable(bool clickable) {
    m_clickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Measures the full text, not the shortened one, so the hint tells how much room the name needs to
// appear uncut. The 2 extra pixels absorb rounding.
QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_text) + 2, fontMetrics().height() + 2};
}

// Replaces QLabel's painting completely, so its alignment, margin and rich text settings have no
// effect here. The text is shortened afresh at each paint to fit the current width.
void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
}

// The click counts on release and only inside the label, so pressing and then dragging off cancels
// it.
void ElidedLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (m_clickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

NameCell::NameCell(QWidget* parent)
    : QWidget(parent)
    , m_label(new ElidedLabel()) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_label->setFont(theme::font(13, true));
    m_label->setClickable(true);
    // The wrapper receives the label and goes into the layout in its place. Adding the label to
    // the layout directly would take it out of the wrapper.
    m_tooltip = new ConditionalTooltip(QString(), m_label, this);
    layout->addWidget(m_tooltip);
    // Reads m_name at the moment of the click, so a row that has been refilled reports its present
    // product.
    connect(m_label, &ElidedLabel::clicked, this, [this] { emit clicked(m_name); });
}

// The name is held in three places: the value emitted on a click, the drawn text and the tooltip.
// They must change together.
void NameCell::setName(const QString& name) {
    m_name = name;
    m_label->setFullText(name);
    m_tooltip->setMessage(name);
}

PeriodButton::PeriodButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFont(theme::font(12));
}

// This flag is separate from QAbstractButton's checked state, so setChecked() does not alter the
// look. A click does not select the button either; the owner calls this.
void PeriodButton::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

// Measured in the bold font even when unselected, because the selected text is drawn bold. The
// button then keeps its width and its neighbours do not shift when the selection moves.
QSize PeriodButton::sizeHint() const {
    return {QFontMetrics(theme::font(12, true)).horizontalAdvance(text()) + 32, 38};
}

void PeriodButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the outline, up to 1.5 pixels wide, from being clipped at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(m_selected ? kBlue : theme::divider, m_selected ? 1.5 : 1));
    p.setBrush(m_selected ? kLightBlue : QColor(Qt::white));
    p.drawRoundedRect(r, 8, 8);
    p.setFont(theme::font(12, m_selected));
    p.setPen(m_selected ? kBlue : kDarkGrey);
    p.drawText(r, Qt::AlignCenter, text());
}

TrendBadge::TrendBadge(Mark mark, QWidget* parent)
    : QWidget(parent)
    , m_mark(mark) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TrendBadge::set(bool rise, const QString& text) {
    if (m_rise == rise && m_text == text)
        return;
    m_rise = rise;
    m_text = text;
    // The size hint depends on the text and the size policy is fixed, so the layout has to be told
    // to ask again. A repaint alone would leave a longer text in the old width.
    updateGeometry();
    update();
}

// The 36 pixels hold the 24 before the text and the 8 after it, which leaves 3 spare once the
// half-pixel insets in paintEvent are taken off. Change the two places together.
QSize TrendBadge::sizeHint() const {
    return {QFontMetrics(theme::font(11, true)).horizontalAdvance(m_text) + 36, 24};
}

void TrendBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = m_rise ? kRed : kBlue;
    QColor tint = colour;
    tint.setAlpha(28);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, 12, 12);
    // The mark: an arrow, or a zig-zag trend line, pointing up for a rise.
    const QRectF m(8, r.center().y() - 6, 12, 12);
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (m_mark == Mark::arrow) {
        // Y grows downwards, so a rise has its tip at the top. In a badge 24 high the mark spans y
        // 6 to 18: a rise runs from tail 18 to tip 6 with its wings ending at 11, and a fall
        // mirrors that.
        const qreal x = m.center().x();
        const qreal tip = m_rise ? m.top() : m.bottom();
        const qreal tail = m_rise ? m.bottom() : m.top();
        const qreal wing = m_rise ? tip + 5 : tip - 5;
        p.drawLine(QPointF(x, tail), QPointF(x, tip));
        p.drawLine(QPointF(x - 4.5, wing), QPointF(x, tip));
        p.drawLine(QPointF(x + 4.5, wing), QPointF(x, tip));
    } else {
        QPainterPath path;
        // In a badge 24 high a rise passes through (8,18), (12,14), (15,16) and (20,8), with the
        // small dip in the middle. A fall passes through (8,6), (12,10), (15,8) and (20,16).
        const qreal y0 = m_rise ? m.bottom() : m.top();
        const qreal y1 = m_rise ? m.top() + 2 : m.bottom() - 2;
        path.moveTo(m.left(), y0);
        path.lineTo(m.left() + 4, (y0 + y1) / 2 + (m_rise ? 1 : -1));
        path.lineTo(m.left() + 7, (y0 + y1) / 2 + (m_rise ? 3 : -3));
        path.lineTo(m.right(), y1);
        p.drawPath(path);
    }
    p.setPen(colour);
    p.setFont(theme::font(11, true));
    p.drawText(r.adjusted(24, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

QString forecastQuantityText(const Recommendation& entry) {
    return QStringLiteral("예상 ") + QString::number(entry.quantity) + QStringLiteral("개");
}

void ForecastDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The template arguments must match those of the model behind the view, since the index itself
    // carries no type that would reveal a mismatch at compile time.
    const Recommendation& entry = recordAt<Recommendation, QString>(index);
    const QRect card(option.rect.left(), option.rect.top(), cardWidth, cardHeight - 4);
    // The view paints its items with one shared painter, so the pen, brush, font and render hint
    // set here would leak into the next item without the matching restore().
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QColor(0xE0, 0xE0, 0xE0));
    p->setBrush(Qt::white);
    p->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    paintThumbnail(p, QRect(card.left() + 10, card.top() + 10, 60, 60), entry.imageUrl, false, 8);
    // The thumbnail covers 10 to 70 from the card's left edge, so starting at 80 leaves a gap of
    // 10. The width below keeps the same 10 free on the right.
    const int textLeft = card.left() + 80;
    const int textWidth = card.right() - 10 - textLeft;
    p->setFont(theme::font(12, true));
    p->setPen(theme::textPrimary);
    p->drawText(QRect(textLeft, card.top() + 10, textWidth, 26), Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(entry.name, Qt::ElideRight, textWidth));
    p->setFont(theme::font(10, true));
    // The painter's metrics follow its current font, so the badge font has to be set before
    // measuring. The width adds 6 pixels on either side of the text.
    const int badgeWidth = p->fontMetrics().horizontalAdvance(entry.trendBadge) + 12;
    const QRect badge(textLeft, card.top() + 44, badgeWidth, 24);
    QColor tint = entry.badgeColor;
    tint.setAlpha(30);
    p->setPen(Qt::NoPen);
    p->setBrush(tint);
    p->drawRoundedRect(badge, 4, 4);
    p->setPen(entry.badgeColor);
    p->drawText(badge, Qt::AlignCenter, entry.trendBadge);
    p->setFont(theme::font(12, true));
    p->setPen(kDarkBlue);
    // The quantity gets whatever lies between the badge and the right margin, so a longer badge
    // text leaves it less room.
    p->drawText(QRect(badge.right() + 6, badge.top() - 2, card.right() - 10 - badge.right() - 6, 28),
                Qt::AlignRight | Qt::AlignVCenter, forecastQuantityText(entry));
    p->restore();
}

GrowthCard::GrowthCard(const QString& title, int days, QWidget* parent)
    : QFrame(parent)
    , m_badge(new TrendBadge(TrendBadge::Mark::arrow, this))
    , m_value(label(QString(), this, 20, true))
    , m_previousTitle(nullptr)
    , m_previous(label(QString(), this, 11, false, kDarkGrey))
    , m_change(label(QString(), this, 11, true)) {
    m_value->setObjectName(QStringLiteral("growthValue"));
    QVBoxLayout* layout = metricCard(this, title, m_badge, m_value);
    auto* previous =
        row(this, QStringLiteral("이전 ") + QString::number(days) + QStringLiteral("일 매출"), m_previous);
    // Relies on row() placing the title first. If that item were not a label, the cast would give
    // null and previousTitle() would return an empty string.
    m_previousTitle = qobject_cast<QLabel*>(previous->itemAt(0)->widget());
    layout->addLayout(previous);
    layout->addLayout(row(this, QStringLiteral("매출 증감액"), m_change));
    layout->addStretch();
}

// The badge shows the size of the change without a sign, and its direction comes from the arrow
// and colour: -12.34 gives "12.3%" with a falling arrow. Zero counts as a rise for both colours,
// but the amount gets a plus only when it is above zero.
void GrowthCard::set(const Growth& growth) {
    m_badge->set(growth.percent >= 0,
                 QString::number(std::abs(growth.percent), 'f', 1) + QStringLiteral("%"));
    m_value->setText(won(growth.current));
    m_previous->setText(won(growth.previous));
    const double change = growth.change();
    m_change->setText((change > 0 ? QStringLiteral("+") : QString()) + won(change));
    setColour(m_change, change >= 0 ? kRed : kBlue);
}

QString GrowthCard::valueText() const {
    return m_value->text();
}

QString GrowthCard::previousTitle() const {
    return m_previousTitle ? m_previousTitle->text() : QString();
}

QString GrowthCard::previousText() const {
    return m_previous->text();
}

QString GrowthCard::changeText() const {
    return m_change->text();
}

QColor GrowthCard::changeColour() const {
    return m_change->palette().color(QPalette::WindowText);
}

TrendCard::TrendCard(QWidget* parent)
    : QFrame(parent)
    , m_badge(new TrendBadge(TrendBadge::Mark::trend, this))
    , m_headline(label(QString(), this, 18, true))
    , m_average(label(QString(), this, 11, false, kDarkGrey))
    , m_change(label(QString(), this, 11, true)) {
    QVBoxLayout* layout = metricCard(this, QStringLiteral("3개월 매출 추세 분석"), m_badge, m_headline);
    layout->addLayout(row(this, QStringLiteral("3개월 일평균 매출"), m_average));
    layout->addLayout(row(this, QStringLiteral("월 예상 매출 변동폭"), m_change));
    layout->addStretch();
}

// The slope decides the badge, the word in the headline and the colour, so the headline can show
// the plain magnitude. A slope of 0 reads as a rise, in red and without a plus.
void TrendCard::set(const Trend& trend) {
    const bool rise = trend.slope >= 0;
    m_badge->set(rise, QString::number(std::abs(trend.percent), 'f', 1) + QStringLiteral("%"));
    m_headline->setText(QStringLiteral("일평균 ") + money(std::abs(trend.slope)) + QStringLiteral("원 ") +
                        (rise ? QStringLiteral("상승") : QStringLiteral("하락")));
    // The monthly change below is cut towards zero, not rounded: -1234.9 becomes -1234.
    m_average->setText(won(trend.average));
    m_change->setText((trend.slope > 0 ? QStringLiteral("+") : QString()) +
                      won(std::trunc(trend.monthlyChange())));
    setColour(m_change, rise ? kRed : kBlue);
}

QString TrendCard::headlineText() const {
    return m_headline->text();
}

QString TrendCard::averageText() const {
    return m_average->text();
}

QString TrendCard::changeText() const {
    return m_change->text();
}

QColor TrendCard::changeColour() const {
    return m_change->palette().color(QPalette::WindowText);
}

BarTooltip::BarTooltip(QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("barTooltip"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kTooltipFill);
    setPalette(pal);
    // The tooltip lies over the chart, so it must let mouse events pass. If it took them, the bar
    // below would lose its hover, the tooltip would hide, and the two would alternate.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(2);
    // One colour per line, in the order in which set() fills them: day, total, cancelled, pending,
    // confirmed, then pending plus confirmed. The loop count, this array and set() have to agree.
    const QColor colours[] = {Qt::white,
                              Qt::white,
                              QColor(0xFF, 0x8A, 0x80),
                              QColor(0xE0, 0xE0, 0xE0),
                              QColor(0x84, 0xFF, 0xFF),
                              QColor(0xB9, 0xF6, 0xCA)};
    for (int i = 0; i < 6; ++i) {
        auto* line = label(QString(), this, 10, i == 0, colours[i]);
        layout->addWidget(line);
        m_lines << line;
    }
    hide();
}

void BarTooltip::set(const DayBar& bar) {
    m_lines[0]->setText(bar.day.toString(QStringLiteral("yy/MM/dd")));
    m_lines[1]->setText(QStringLiteral("총액: ") + won(bar.total()));
    m_lines[2]->setText(QStringLiteral("취소: ") + won(bar.cancelled));
    m_lines[3]->setText(QStringLiteral("예정: ") + won(bar.pending));
    m_lines[4]->setText(QStringLiteral("확정: ") + won(bar.confirmed));
    m_lines[5]->setText(QStringLiteral("예정+확정: ") + won(bar.confirmed + bar.pending));
    // The position is worked out from the tooltip's size, so the size must be brought up to date
    // here, after the last text is set.
    adjustSize();
}

QStringList BarTooltip::lines() const {
    QStringList out;
    for (QLabel* line : m_lines)
        out << line->text();
    return out;
}

SalesChart::SalesChart(QWidget* parent)
    : QChartView(parent)
    , m_chart(new QChart())
    , m_series(new QStackedBarSeries())
    , m_confirmed(new QBarSet(QStringLiteral("확정")))
    , m_pending(new QBarSet(QStringLiteral("예정")))
    , m_cancelled(new QBarSet(QStringLiteral("취소")))
    , m_axisX(new QCategoryAxis())
    , m_axisY(new QCategoryAxis())
    , m_tooltip(new BarTooltip(this)) {
    setObjectName(QStringLiteral("salesChart"));
    setRenderHint(QPainter::Antialiasing);
    // The view takes ownership of the chart. The chart in turn takes the series and axes when they
    // are added, and the series takes its bar sets, so none of them is deleted by hand.
    setChart(m_chart);
    m_chart->legend()->hide();
    m_chart->setBackgroundRoundness(0);
    m_chart->setMargins(QMargins(4, 8, 8, 4));
    m_chart->setAnimationOptions(QChart::NoAnimation);
    // The order here is the stacking order: confirmed at the bottom, pending on it, cancelled on
    // top.
    const struct {
        QBarSet* set;
        QColor colour;
    } sets[] = {{m_confirmed, kBlue}, {m_pending, kPendingGrey}, {m_cancelled, kRed}};
    for (const auto& s : sets) {
        s.set->setColor(s.colour);
        s.set->setBorderColor(s.colour);
        m_series->append(s.set);
    }
    m_chart->addSeries(m_series);
    for (QCategoryAxis* axis : {m_axisX, m_axisY}) {
        // Puts each label at its category's end value instead of the middle of the interval. That
        // is why setBars can pass a tick's value or a day's index and have the label land exactly
        // there.
        axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        axis->setLabelsFont(theme::font(10));
        axis->setLabelsColor(kGrey);
        axis->setLineVisible(false);
    }
    m_axisX->setGridLineVisible(false);
    m_axisY->setGridLinePen(QPen(theme::divider, 1));
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    // An axis can be attached only once both it and the series belong to the chart, so these calls
    // come after addSeries and addAxis.
    m_series->attachAxis(m_axisX);
    m_series->attachAxis(m_axisY);
    // The plot area changes with the view's size and with the room the axis labels take, and the
    // bar width is a share of it.
    connect(m_chart, &QChart::plotAreaChanged, this, [this] { fitBarWidth(); });
    // The signal carries no position, so the cursor is read and mapped to this view, which is also
    // the tooltip's parent. A status of false means the pointer left the bar, and -1 hides the
    // tooltip.
    connect(m_series, &QStackedBarSeries::hovered, this, [this](bool status, int index, QBarSet*) {
        showTooltip(status ? index : -1, mapFromGlobal(QCursor::pos()));
    });
}

void SalesChart::setBars(const QList<DayBar>& bars, int days) {
    // Keeps the real amounts for the tooltip, so an empty day reads as zero there and not as the
    // tiny height its bar is given.
    m_bars = bars;
    m_days = days;
    QList<qreal> confirmed, pending, cancelled;
    confirmed.reserve(bars.size());
    pending.reserve(bars.size());
    cancelled.reserve(bars.size());
    for (const DayBar& bar : bars) {
        // An empty day still has a bar, too low to see.
        confirmed << (bar.total() == 0 ? 0.01 : bar.confirmed);
        pending << bar.pending;
        cancelled << bar.cancelled;
    }
    for (auto [set, values] :
         {std::pair{m_confirmed, &confirmed}, {m_pending, &pending}, {m_cancelled, &cancelled}}) {
        // Compares the count first, then value by value, so a refresh with the same figures does
        // not touch the set or trigger a new layout.
        bool same = set->count() == values->size();
        for (int i = 0; same && i < values->size(); ++i)
            same = set->at(i) == values->at(i);
        if (same)
            continue;
        // One change for the whole set: replacing bar by bar lays the chart out again for each bar.
        set->remove(0, set->count());
        set->append(*values);
    }

    const Scale scale = scaleFor(bars);
    // Old categories must go first, because the axis ignores a label it already has and would keep
    // it at its former value. categoriesLabels() returns a copy, so removing inside the loop is
    // fine.
    for (const QString& old : m_axisY->categoriesLabels())
        m_axisY->remove(old);
    m_axisY->setStartValue(0);
    // Ticks start at one interval, so zero gets no label. The small tolerance keeps the top tick
    // when rounding lifts it just over the limit: with interval 0.1 and top 0.3, 3 * 0.1 comes out
    // slightly above 0.3. The loop relies on scaleFor() giving a positive interval.
    for (int k = 1; k * scale.interval <= scale.top + 1e-9; ++k)
        m_axisY->append(axisLabel(k * scale.interval), k * scale.interval);
    m_axisY->setRange(0, scale.top);

    for (const QString& old : m_axisX->categoriesLabels())
        m_axisX->remove(old);
    // Bars are centred on 0, 1, 2 and so on, so the axis begins half a slot earlier to show the
    // first one whole. Seven bars give a range of -0.5 to 6.5, and an empty list still gets -0.5
    // to 0.5.
    m_axisX->setStartValue(-0.5);
    // Labels are thinned out for long periods: a step of 5 labels days 0, 5, 10 and so on, while
    // each day keeps its bar.
    const int step = labelStep(days);
    for (int i = 0; i < bars.size(); i += step)
        m_axisX->append(bars.at(i).day.toString(QStringLiteral("MM/dd")), i);
    m_axisX->setRange(-0.5, qMax(0.5, bars.size() - 0.5));
    // Needed even when the plot area stayed the same, since the number of days may have changed.
    fitBarWidth();
    // An open tooltip may now point past the last bar, in which case it closes. If its bar still
    // exists, the text is renewed in place without moving it.
    if (m_tooltipIndex >= bars.size())
        showTooltip(-1, {});
    else if (m_tooltipIndex >= 0)
        m_tooltip->set(m_bars.at(m_tooltipIndex));
}

// The series takes a width as a share of one day's slot, so the wanted pixels are converted. For
// 30 days on a 600 pixel plot the slot is 20 and the width 12 / 20 = 0.6. For 90 days on 450
// pixels, 6 / 5 is capped at 1. Before the plot has a size, 0.5 stands in.
void SalesChart::fitBarWidth() {
    const qreal pixels = m_days <= 7 ? 20 : m_days <= 30 ? 12 : 6;
    const qreal slot = m_chart->plotArea().width() / qMax(1, m_days);
    const qreal width = slot > 0 ? qMin<qreal>(1.0, pixels / slot) : 0.5;
    if (!qFuzzyCompare(m_series->barWidth(), width))
        m_series->setBarWidth(width);
}

// An index outside the list is treated as "none", so callers may pass a bar index without checking
// it.
void SalesChart::showTooltip(int index, QPoint at) {
    m_tooltipIndex = index >= 0 && index < m_bars.size() ? index : -1;
    if (m_tooltipIndex < 0) {
        m_tooltip->hide();
        return;
    }
    m_tooltip->set(m_bars.at(m_tooltipIndex));
    // Placed above and to the right of the cursor, then pushed back inside the view. With the
    // cursor at (100, 50) and a tooltip 90 high, y would be -48 and becomes 0. The inner qMax
    // keeps the upper bound from dropping below 0 when the tooltip is larger than the chart.
    QPoint pos = at + QPoint(12, -m_tooltip->height() - 8);
    pos.setX(qBound(0, pos.x(), qMax(0, width() - m_tooltip->width())));
    pos.setY(qBound(0, pos.y(), qMax(0, height() - m_tooltip->height())));
    m_tooltip->move(pos);
    m_tooltip->show();
    m_tooltip->raise();
}

// isVisible() is false while the window itself is not shown, so the index is consulted as well.
QStringList SalesChart::tooltipLines() const {
    return m_tooltip->isVisible() || m_tooltipIndex >= 0 ? m_tooltip->lines() : QStringList();
}

// Closes the tooltip when the pointer leaves the view, without waiting for a bar to report the end
// of its hover.
void SalesChart::leaveEvent(QEvent* event) {
    showTooltip(-1, {});
    QChartView::leaveEvent(event);
}

BusySection::BusySection(QWidget* parent)
    : QWidget(parent)
    , m_cover(new QWidget(this)) {
    m_cover->setObjectName(QStringLiteral("statsProgress"));
    // The filled background makes the cover opaque, hiding the content below instead of merely
    // drawing the spinner over it.
    m_cover->setAutoFillBackground(true);
    QPalette pal = m_cover->palette();
    pal.setColor(QPalette::Window, theme::background);
    m_cover->setPalette(pal);
    auto* layout = new QVBoxLayout(m_cover);
    layout->addWidget(new Spinner(32, 4, theme::primary, Qt::transparent, m_cover), 0, Qt::AlignCenter);
    m_cover->hide();
}

void BusySection::setBusy(bool busy) {
    // isHidden() tells whether the cover itself was hidden, independent of its parents, so the
    // state is right even before the window is shown. isVisible() would report false then.
    if (busy == !m_cover->isHidden())
        return;
    m_cover->setGeometry(rect());
    m_cover->setVisible(busy);
    // Widgets added to the section after the cover was created are stacked above it, so it has to
    // be raised each time it appears.
    if (busy)
        m_cover->raise();
}

bool BusySection::isBusy() const {
    return !m_cover->isHidden();
}

void BusySection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The cover belongs to no layout, so it must follow the section's size by hand.
    m_cover->setGeometry(rect());
}

Pager::Pager(QWidget* parent)
    : QWidget(parent)
    , m_previous(new QToolButton(this))
    , m_next(new QToolButton(this))
    , m_label(label(QString(), this, 11, false, kDarkGrey)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_previous->setObjectName(QStringLiteral("pagerPrevious"));
    m_next->setObjectName(QStringLiteral("pagerNext"));
    m_previous->setArrowType(Qt::LeftArrow);
    m_next->setArrowType(Qt::RightArrow);
    for (QToolButton* b : {m_previous, m_next}) {
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
    }
    layout->addWidget(m_previous);
    layout->addWidget(m_label);
    layout->addWidget(m_next);
    // The pager only passes the clicks on. The page number changes when the owner answers with
    // set().
    connect(m_previous, &QToolButton::clicked, this, &Pager::previousClicked);
    connect(m_next, &QToolButton::clicked, this, &Pager::nextClicked);
}

// Pages count from one. On page 1 of 3 only the next button works, on page 3 of 3 only the
// previous one, and on page 1 of 1 or 1 of 0 neither does.
void Pager::set(int page, int pages) {
    m_label->setText(QString::number(page) + QStringLiteral(" / ") + QString::number(pages));
    m_previous->setEnabled(page >= 2);
    m_next->setEnabled(page < pages);
}

QString Pager::text() const {
    return m_label->text();
}

MarginRow::MarginRow(QWidget* parent)
    : QWidget(parent)
    , m_rank(label(QString(), this, 11, true, kBlue))
    , m_name(new NameCell(this))
    , m_cost(cell(this))
    , m_average(cell(this))
    , m_margin(cell(this, 11, true))
    , m_rate(cell(this, 11, true)) {
    setObjectName(QStringLiteral("marginRow"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setHorizontalSpacing(8);
    auto* first = new QHBoxLayout();
    first->setSpacing(6);
    first->addWidget(m_rank);
    first->addWidget(m_name, 1);
    grid->addLayout(first, 0, 0);
    grid->addWidget(m_cost, 0, 1);
    grid->addWidget(m_average, 0, 2);
    grid->addWidget(m_margin, 0, 3);
    grid->addWidget(m_rate, 0, 4);
    // The name column takes 4 of 12 shares, a third of the stretchable width. Every row has a grid
    // of its own, so the columns line up between rows because they share these numbers.
    const int stretch[] = {4, 2, 2, 2, 2};
    for (int c = 0; c < 5; ++c)
        grid->setColumnStretch(c, stretch[c]);
    connect(m_name, &NameCell::clicked, this, &MarginRow::nameClicked);
}

// The margin is the average sale price less the cost: 10,000 against 8,000 gives 2,000, with a
// plus and in red. A loss is blue, and break-even is grey without a plus. The rate takes its plus
// and colour from this margin, not from its own value.
void MarginRow::set(int rank, const ProductSaleStat& stat) {
    m_rank->setText(QString::number(rank) + QStringLiteral("등"));
    m_name->setName(stat.productName);
    const double margin = stat.averageSalePrice - stat.costPrice;
    m_cost->setText(won(stat.costPrice));
    m_average->setText(won(stat.averageSalePrice));
    const QString plus = margin > 0 ? QStringLiteral("+") : QString();
    m_margin->setText(plus + won(margin));
    m_rate->setText(plus + QString::number(shownRate(stat), 'f', 1) + QStringLiteral("%"));
    const QColor colour = margin > 0 ? kRed : margin < 0 ? kBlue : kDarkGrey;
    setColour(m_margin, colour);
    setColour(m_rate, colour);
}

QStringList MarginRow::texts() const {
    return {m_rank->text(),    m_name->name(),   m_cost->text(),
            m_average->text(), m_margin->text(), m_rate->text()};
}

QColor MarginRow::marginColour() const {
    return m_margin->palette().color(QPalette::WindowText);
}

OptionBlock::OptionBlock(QWidget* parent)
    : QWidget(parent)
    , m_rank(label(QString(), this, 11, true, kBlue))
    , m_name(new NameCell(this))
    , m_cancelled(cell(this, 11, true, kRed))
    , m_sold(cell(this, 11, true, kBlue))
    , m_total(cell(this, 11, true, kDarkGrey))
    , m_optionsLayout(new QVBoxLayout()) {
    setObjectName(QStringLiteral("optionBlock"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 8, 12, 8);
    outer->setSpacing(4);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    auto* first = new QHBoxLayout();
    first->setSpacing(6);
    first->addWidget(m_rank);
    first->addWidget(m_name, 1);
    grid->addLayout(first, 0, 0);
    grid->addWidget(m_cancelled, 0, 1);
    grid->addWidget(m_sold, 0, 2);
    grid->addWidget(m_total, 0, 3);
    // The option lines built in set() use the same shares, so their counts stand under the
    // product's counts. Change both arrays together.
    const int stretch[] = {5, 2, 2, 2};
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, stretch[c]);
    outer->addLayout(grid);
    m_optionsLayout->setSpacing(2);
    outer->addLayout(m_optionsLayout);
    connect(m_name, &NameCell::clicked, this, &OptionBlock::nameClicked);
}

void OptionBlock::set(int rank, const ProductSaleStat& stat) {
    m_rank->setText(QString::number(rank) + QStringLiteral("등"));
    m_name->setName(stat.productName);
    m_cancelled->setText(count(stat.totalCanceledCount));
    m_sold->setText(count(stat.totalSoldCount));
    m_total->setText(count(stat.totalCount()));
    // Lines are added when a product has more options than any shown here before, and are never
    // removed. Going from three options to one keeps three lines and hides the last two, which
    // saves rebuilding widgets on each page change.
    while (m_optionRows.size() < stat.options.size()) {
        auto* line = new QWidget(this);
        auto* grid = new QGridLayout(line);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(8);
        auto* name = new ElidedLabel(line);
        name->setFont(theme::font(10));
        setColour(name, kGrey);
        grid->addWidget(name, 0, 0);
        for (int c = 1; c < 4; ++c)
            grid->addWidget(cell(line, 10, false, kGrey), 0, c);
        const int stretch[] = {5, 2, 2, 2};
        for (int c = 0; c < 4; ++c)
            grid->setColumnStretch(c, stretch[c]);
        m_optionsLayout->addWidget(line);
        m_optionRows << line;
    }
    for (int i = 0; i < m_optionRows.size(); ++i) {
        QWidget* line = m_optionRows[i];
        line->setVisible(i < stat.options.size());
        if (i >= stat.options.size())
            continue;
        const OptionSaleStat& o = stat.options[i];
        // The static casts rely on the layout made above: an ElidedLabel in column 0 and plain
        // labels in columns 1 to 3, for cancelled, sold and their sum.
        auto* grid = static_cast<QGridLayout*>(line->layout());
        static_cast<ElidedLabel*>(grid->itemAtPosition(0, 0)->widget())
            ->setFullText(QStringLiteral("  ㄴ ") + o.optionConfig);
        static_cast<QLabel*>(grid->itemAtPosition(0, 1)->widget())->setText(count(o.canceledCount));
        static_cast<QLabel*>(grid->itemAtPosition(0, 2)->widget())->setText(count(o.soldCount));
        static_cast<QLabel*>(grid->itemAtPosition(0, 3)->widget())
            ->setText(count(o.soldCount + o.canceledCount));
    }
}

// Gives the product's line first, then one string per option. Spare lines from an earlier product
// are skipped by isHidden(), which also works when the window is not shown, and names come out
// unshortened.
QStringList OptionBlock::texts() const {
    QStringList out{m_rank->text() + " " + m_name->name() + " " + m_cancelled->text() + " " + m_sold->text() +
                    " " + m_total->text()};
    for (QWidget* line : m_optionRows) {
        if (line->isHidden())
            continue;
        auto* grid = static_cast<QGridLayout*>(line->layout());
        QStringList cells{static_cast<ElidedLabel*>(grid->itemAtPosition(0, 0)->widget())->fullText()};
        for (int c = 1; c < 4; ++c)
            cells << static_cast<QLabel*>(grid->itemAtPosition(0, c)->widget())->text();
        out << cells.join(' ');
    }
    return out;
}

} // namespace sale_view
