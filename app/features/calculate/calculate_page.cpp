/*
 * Builds the calculator screen in code and keeps its figures in step with the inputs. Editing a
 * field or switching tabs leads to recompute, which reads the selected tab's fields, stores the
 * result in m_quote and writes the labels from it. The record button hands those stored figures to
 * CalculateLogic, whose changed signal brings control back to rebuildHistory, so the history
 * column is redrawn from the logic's list and not edited in place. The builder methods fill the
 * member pointers that updateTabButtons, recompute and rebuildHistory dereference, so they must
 * all have run before the first of those calls.
 */
#include "calculate_page.h"

#include "calculate_logic.h"
#include "calculation_record.h"
#include "core/ui/theme.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace pc = price_calculator;

namespace {
// The calculator's own accent: selected tab, the recommended price and the record button.
const QColor accent{0xD6, 0x8A, 0x9D};
// Used for the record button's hover state and for text that sits on accentTint.
const QColor accentDark{0xC2, 0x6F, 0x85};
const QColor accentTint{0xFD, 0xF4, 0xF6};
const QColor tabTrack{0xE8, 0xEA, 0xEE};
// Besides idle tabs, this colours the disabled record button's text, the empty-history line and
// the delete cross.
const QColor tabIdleText{0x9E, 0x9E, 0x9E};
const QColor cardBorder{0xEA, 0xEB, 0xEE};
// Fill of the summary box, the read-only field, the history detail box and the history prices that
// are not the recommended one.
const QColor detailFill{0xF8, 0xF9, 0xFA};

// The style sheet sets colour, background and border but no font, so the font given through
// setFont stays in force, and allowSparkle can still change it later. A caller that sets its own
// style sheet on the label replaces this one completely, as the badge in addPriceCard does.
QLabel* makeLabel(const QString& text, int pointSize, bool bold, const QColor& colour, QWidget* parent,
                  const QString& objectName = QString()) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::font(pointSize, bold));
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; border: none;").arg(colour.name()));
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

// The sparkle is not in the Korean font; name fonts that carry it so no platform draws an empty box.
void allowSparkle(QLabel* label) {
    // Starting from the label's current font keeps its size and weight; only the family list
    // changes. The theme's family stays first, so ordinary text still uses it and the emoji fonts
    // serve just the glyphs it lacks.
    QFont f = label->font();
    f.setFamilies({theme::fontFamily(), QStringLiteral("Segoe UI Emoji"), QStringLiteral("Apple Color Emoji"),
                   QStringLiteral("Noto Color Emoji"), QStringLiteral("DejaVu Sans")});
    label->setFont(f);
}

// Wraps `content` in a scroll area that moves only vertically. setWidget makes the scroll area the
// owner of `content`, which is why callers create it without a parent. Callers also install the
// layout on `content` before calling, because Qt does not show a layout's widgets properly when it
// is added after setWidget.
QScrollArea* makeScrollArea(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    // Makes the content follow the viewport's width. With the horizontal bar switched off below,
    // content that kept its own width could be cut off with no way to reach the rest.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; border: none; }"
                       "QScrollBar:vertical { background: transparent; width: 10px;"
                       " margin: 14px 4px 14px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px;"
                       " min-height: 32px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                       " { background: none; }")
            .arg(theme::divider.name()));
    // Both calls must come after setWidget, which turns autoFillBackground on for the content.
    // Left on, the content would paint a plain rectangle over the card or panel behind it.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}
} // namespace

// `logic` must not be null, since rebuildHistory reads its records before the constructor ends.
// The page keeps the plain pointer without taking ownership, so the logic has to stay alive as
// long as the page can be used.
CalculatePage::CalculatePage(CalculateLogic* logic, QWidget* parent)
    : QWidget(parent)
    , m_logic(logic) {
    setObjectName(QStringLiteral("calculatePage"));
    // A plain QWidget subclass does not paint a style sheet background by itself, so the page
    // colour goes through the palette and autoFillBackground.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme::background);
    setPalette(pal);
    // The rules name their frames by object name because QLabel derives from QFrame: a bare QFrame
    // selector would also put a border and rounded corners around the labels inside. Renaming
    // either frame silently drops its look.
    setStyleSheet(
        QStringLiteral("QFrame#calculatorCard, QFrame#historyPanel { background: %1; border: 1px solid %2;"
                       " border-radius: 16px; }")
            .arg(theme::surface.name(), cardBorder.name()));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 24);
    outer->setSpacing(16);
    outer->addWidget(buildTabBar(), 0, Qt::AlignLeft);

    auto* columns = new QHBoxLayout();
    columns->setSpacing(20);
    // The stretch factors 7 and 3 share the width: of 1000 free pixels the calculator gets about
    // 700 and the history about 300, as long as the minimum widths allow it.
    columns->addWidget(buildCalculatorCard(), 7);
    columns->addWidget(buildHistoryPanel(), 3);
    outer->addLayout(columns, 1);

    // Connected with this page as the receiver, so Qt drops the connection when the page is
    // destroyed. The three calls below bring the new widgets into their first consistent state, as
    // no signal has done so yet.
    connect(m_logic, &CalculateLogic::changed, this, &CalculatePage::rebuildHistory);
    updateTabButtons();
    recompute();
    rebuildHistory();
}

// An index other than 0 or 1 is ignored, because m_selectedTab is used unchecked as an index into
// the two-element arrays. The member is set first since both calls read it; recompute is needed
// because the other tab holds its own inputs and the shown prices must now come from those.
void CalculatePage::selectTab(int index) {
    if (index != 0 && index != 1)
        return;
    m_selectedTab = index;
    updateTabButtons();
    recompute();
}

// The loop index doubles as the tab number: 0 is won and 1 is yuan, the same order as m_fields.
// The buttons get their colours later from updateTabButtons.
QWidget* CalculatePage::buildTabBar() {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("tabBar"));
    bar->setStyleSheet(
        QStringLiteral("QFrame#tabBar { background: %1; border-radius: 12px; }").arg(tabTrack.name()));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    const QString names[2] = {QStringLiteral("krwTab"), QStringLiteral("cnyTab")};
    const QString texts[2] = {QStringLiteral("원화 (KRW)"), QStringLiteral("위안화 (CNY)")};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QPushButton(texts[i], bar);
        button->setObjectName(names[i]);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(theme::font(11, true));
        button->setFixedSize(150, 40);
        // `i` is captured by value, so each button keeps its own number after the loop has ended.
        connect(button, &QPushButton::clicked, this, [this, i] { selectTab(i); });
        row->addWidget(button);
        m_tabButtons[i] = button;
    }
    return bar;
}

// Creates the input fields, the three price cards, the summary lines and the record button, and
// stores the pointers recompute writes to. The price and summary labels start empty; recompute
// supplies their text at the end of the constructor.
QWidget* CalculatePage::buildCalculatorCard() {
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("calculatorCard"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(1, 8, 1, 8);

    // A short window scrolls the card instead of squeezing the fields.
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 18, 28, 18);
    column->setSpacing(0);
    cardLayout->addWidget(makeScrollArea(content, card));

    // Both tabs' fields exist from the start in the same column. updateTabButtons hides one box,
    // and a hidden widget takes no room in the layout, so the visible box moves up into its place.
    m_fields[0] = buildFields(false, content);
    m_fields[1] = buildFields(true, content);
    column->addWidget(m_fields[0].box);
    column->addWidget(m_fields[1].box);
    column->addSpacing(26);

    auto* divider = new QFrame(content);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme::divider.name()));
    column->addWidget(divider);
    column->addSpacing(22);

    column->addWidget(makeLabel(QStringLiteral("추천 판매가"), 14, true, theme::textPrimary, content));
    column->addSpacing(14);
    auto* cards = new QHBoxLayout();
    cards->setSpacing(14);
    m_min = addPriceCard(cards, QStringLiteral("min"), QStringLiteral("최소"), false, content);
    m_recommended = addPriceCard(cards, QStringLiteral("recommended"), QStringLiteral("추천"), true, content);
    m_extra = addPriceCard(cards, QStringLiteral("extra"), QStringLiteral("여유"), false, content);
    // These two subtitles are fixed text. The one on m_extra depends on the entered margin, so
    // recompute writes it each time.
    m_min.subtitle->setText(QStringLiteral("마진 딱 맞춤"));
    m_recommended.subtitle->setText(QStringLiteral("목표+5%"));
    column->addLayout(cards);
    column->addSpacing(20);

    auto* summaryBox = new QFrame(content);
    summaryBox->setObjectName(QStringLiteral("summaryBox"));
    summaryBox->setStyleSheet(
        QStringLiteral("QFrame#summaryBox { background: %1; border-radius: 10px; }").arg(detailFill.name()));
    auto* summaryLayout = new QVBoxLayout(summaryBox);
    summaryLayout->setContentsMargins(18, 14, 18, 14);
    summaryLayout->setSpacing(6);
    m_summary =
        makeLabel(QString(), 10, false, theme::textSecondary, summaryBox, QStringLiteral("summaryLine"));
    m_netReceipt =
        makeLabel(QString(), 11, true, theme::textPrimary, summaryBox, QStringLiteral("netReceiptLine"));
    // Long amounts wrap onto another line. Without this they would raise the minimum width of the
    // content, which cannot be scrolled sideways.
    m_summary->setWordWrap(true);
    m_netReceipt->setWordWrap(true);
    summaryLayout->addWidget(m_summary);
    summaryLayout->addWidget(m_netReceipt);
    column->addWidget(summaryBox);
    column->addSpacing(18);

    m_recordButton = new QPushButton(QStringLiteral("결과 기록"), content);
    m_recordButton->setObjectName(QStringLiteral("recordButton"));
    m_recordButton->setCursor(Qt::PointingHandCursor);
    m_recordButton->setFont(theme::font(12, true));
    m_recordButton->setFixedHeight(50);
    m_recordButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:disabled { background: %3; color: %4; }")
            .arg(accent.name(), accentDark.name(), theme::divider.name(), tabIdleText.name()));
    connect(m_recordButton, &QPushButton::clicked, this, &CalculatePage::recordResult);
    column->addWidget(m_recordButton);
    column->addStretch(1);
    return card;
}

// Lays out one tab's inputs and returns the pointers to them. The won tab has two rows; the yuan
// tab adds a row for cost and rate, and shows the converted cost where the won tab has its cost
// field. `rate` and `converted` stay null for won, so code reading a TabFields must check the tab
// before it touches them, as recompute does.
CalculatePage::TabFields CalculatePage::buildFields(bool yuan, QWidget* parent) {
    TabFields fields;
    fields.box = new QWidget(parent);
    auto* grid = new QVBoxLayout(fields.box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(18);
    const QString prefix = yuan ? QStringLiteral("cny") : QStringLiteral("krw");
    // Joins tab and field into the object name, so "CostField" becomes "krwCostField" or
    // "cnyCostField" and the two sets stay distinct.
    auto name = [&](const char* suffix) { return prefix + QLatin1String(suffix); };

    if (yuan) {
        auto* first = new QHBoxLayout();
        first->setSpacing(20);
        fields.cost = addField(first, QStringLiteral("중국 원가 (¥)"), name("CostField"), QStringLiteral("0"),
                               fields.box);
        fields.rate = addField(first, QStringLiteral("환율 (1¥ = ?원)"), name("RateField"),
                               QStringLiteral("220"), fields.box);
        grid->addLayout(first);
    }
    auto* second = new QHBoxLayout();
    second->setSpacing(20);
    if (yuan) {
        fields.converted = addField(second, QStringLiteral("환산 원가 (₩) - 자동계산"),
                                    name("ConvertedField"), QStringLiteral("0"), fields.box);
        // Only recompute writes this field. Read-only blocks typing and NoFocus keeps the field
        // out of the tab order, but setText still works and still emits textChanged.
        fields.converted->setReadOnly(true);
        fields.converted->setFocusPolicy(Qt::NoFocus);
    } else {
        fields.cost =
            addField(second, QStringLiteral("원가 (₩)"), name("CostField"), QStringLiteral("0"), fields.box);
    }
    fields.coupon = addField(second, QStringLiteral("쿠폰 할인율 (%)"), name("CouponField"),
                             QStringLiteral("18"), fields.box);
    grid->addLayout(second);

    auto* third = new QHBoxLayout();
    third->setSpacing(20);
    fields.target = addField(third, QStringLiteral("목표 마진율 (%)"), name("TargetField"),
                             QStringLiteral("40"), fields.box);
    fields.extra = addField(third, QStringLiteral("추가 마진 옵션 (%)"), name("ExtraField"),
                            QStringLiteral("50"), fields.box);
    grid->addLayout(third);
    return fields;
}

// Puts a caption above a line edit, adds both to `row` as one cell and returns the edit. The
// starting text is passed to the constructor, before textChanged is connected, so building a field
// does not call recompute while the price labels are still null.
QLineEdit* CalculatePage::addField(QLayout* row, const QString& label, const QString& objectName,
                                   const QString& text, QWidget* parent) {
    auto* cell = new QWidget(parent);
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(makeLabel(label, 10, true, theme::textSecondary, cell));

    auto* field = new QLineEdit(text, cell);
    field->setObjectName(objectName);
    field->setFont(theme::font(12));
    field->setMinimumHeight(46);
    // This is only a hint for on-screen keyboards and rejects nothing. Arbitrary text can still be
    // typed, and recompute passes it to the parse functions as it is.
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The idle border has the same colour as the fill, so it is there but not visible. The
    // read-only rule stands last so that it wins over the others for the converted cost.
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %1; border-radius: 10px;"
                       " padding: 0 14px; color: %2; }"
                       "QLineEdit:focus { background: %3; border: 2px solid %4; }"
                       "QLineEdit:read-only { background: %5; border: 1px dashed %6; color: %7; }")
            .arg(theme::fieldFill.name(), theme::textPrimary.name(), theme::surface.name(), accent.name(),
                 detailFill.name(), theme::divider.name(), theme::textSecondary.name()));
    connect(field, &QLineEdit::textChanged, this, &CalculatePage::recompute);
    column->addWidget(field);
    row->addWidget(cell);
    return field;
}

// Builds one price card and returns the labels that change later. `best` picks the accent look,
// the sparkle and the badge. `key` prefixes the object names, so "min" gives "minCard", "minTitle"
// and "minPrice".
CalculatePage::PriceCard CalculatePage::addPriceCard(QLayout* row, const QString& key, const QString& title,
                                                     bool best, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(key + QStringLiteral("Card"));
    // The selector is built from the object name, so setObjectName has to come first; otherwise
    // the rule would match nothing and the card would have no frame.
    card->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: %3px solid %4; border-radius: 14px; }")
            .arg(card->objectName(), (best ? accentTint : theme::surface).name(),
                 QString::number(best ? 2 : 1), (best ? accent : cardBorder).name()));
    card->setMinimumHeight(170);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 18, 16, best ? 12 : 18);
    column->setSpacing(6);

    const QColor titleColour = best ? accentDark : theme::textSecondary;
    auto* titleLabel = makeLabel(best ? title + QStringLiteral(" ✨") : title, 11, true, titleColour, card,
                                 key + QStringLiteral("Title"));
    if (best)
        allowSparkle(titleLabel);
    PriceCard result;
    result.price = makeLabel(QString(), 20, true, best ? accentDark : theme::textPrimary, card,
                             key + QStringLiteral("Price"));
    result.subtitle =
        makeLabel(QString(), 9, false, theme::textSecondary, card, key + QStringLiteral("Subtitle"));
    result.margin = makeLabel(QString(), 10, true, best ? accentDark : theme::textPrimary, card,
                              key + QStringLiteral("RealMargin"));
    for (QLabel* label : {titleLabel, result.price, result.subtitle, result.margin}) {
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    // The title and price are items 0 and 1, so index 2 puts this small gap between the price and
    // the subtitle.
    column->insertSpacing(2, 2);
    column->addStretch(1);
    if (best) {
        auto* badge =
            makeLabel(QStringLiteral("BEST"), 8, true, Qt::white, card, QStringLiteral("bestBadge"));
        // Replaces the whole style sheet set by makeLabel, so the text colour has to be given
        // again here.
        badge->setStyleSheet(
            QStringLiteral("color: white; background: %1; border-radius: 9px; padding: 2px 12px;")
                .arg(accent.name()));
        column->addWidget(badge, 0, Qt::AlignHCenter);
    }
    row->addWidget(card);
    return result;
}

// Creates the heading and an empty scrolling list. m_historyList is the layout inside the scroll
// area; rebuildHistory fills it and takes the parent for new entries from it.
QWidget* CalculatePage::buildHistoryPanel() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("historyPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 22, 12, 16);
    column->setSpacing(14);
    auto* heading = makeLabel(QStringLiteral("최근 계산 기록"), 14, true, theme::textPrimary, panel);
    heading->setContentsMargins(0, 0, 8, 0);
    column->addWidget(heading);

    auto* content = new QWidget();
    m_historyList = new QVBoxLayout(content);
    m_historyList->setContentsMargins(0, 0, 8, 0);
    m_historyList->setSpacing(12);
    column->addWidget(makeScrollArea(content, panel), 1);
    return panel;
}

// Restyles both buttons and shows only the selected tab's fields. It needs the buttons from
// buildTabBar and the boxes from buildCalculatorCard, so it cannot run before both are built.
void CalculatePage::updateTabButtons() {
    for (int i = 0; i < 2; ++i) {
        const bool selected = i == m_selectedTab;
        m_tabButtons[i]->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 9px; }")
                .arg(selected ? QStringLiteral("white") : QStringLiteral("transparent"),
                     (selected ? accent : tabIdleText).name()));
        m_fields[i].box->setVisible(selected);
    }
}

// Reads the selected tab's fields, stores the figures and then refreshes every label that depends
// on them. Nothing is kept from the previous run, so calling it again with the same inputs is
// harmless. The other tab's fields are not read.
void CalculatePage::recompute() {
    const TabFields& fields = m_fields[m_selectedTab];
    const bool yuan = m_selectedTab == 1;
    m_inputCost = pc::parseNumber(fields.cost->text());
    // `rate` is null on the won tab, so it is read only for yuan. Won uses 1.0, which is also the
    // rate that goes into a won record.
    m_exchangeRate = yuan ? pc::parseNumber(fields.rate->text()) : 1.0;
    const double costKrw = yuan ? pc::convertYuan(m_inputCost, m_exchangeRate) : m_inputCost;
    m_quote = pc::quote(costKrw, pc::parsePercent(fields.coupon->text()),
                        pc::parsePercent(fields.target->text()), pc::parsePercent(fields.extra->text()));
    // If the text differs, setText emits textChanged and runs recompute a second time from inside
    // this call. That inner run computes the same amount, finds the text already equal and emits
    // nothing, so the nesting stops there. The outer run then goes on with the same m_quote.
    if (yuan)
        fields.converted->setText(pc::formatWon(costKrw));

    const auto show = [](const PriceCard& card, double price, double margin) {
        card.price->setText(pc::formatWon(price) + QStringLiteral("원"));
        card.margin->setText(QStringLiteral("실마진 ") + pc::formatMargin(margin) + QStringLiteral("%"));
    };
    show(m_min, m_quote.minPrice, m_quote.minRealMargin);
    show(m_recommended, m_quote.recommendedPrice, m_quote.recommendedRealMargin);
    show(m_extra, m_quote.extraPrice, m_quote.extraRealMargin);
    m_extra.subtitle->setText(QStringLiteral("마진 ") + pc::formatPercent(m_quote.extraMargin) +
                              QStringLiteral("%"));

    m_summary->setText((yuan ? QStringLiteral("환산 원가") : QStringLiteral("원가")) + QStringLiteral(" ") +
                       pc::formatWon(costKrw) + QStringLiteral("원 기준 · 쿠폰 ") +
                       pc::formatPercent(m_quote.couponRate) + QStringLiteral("% 적용 · 목표 마진 ") +
                       pc::formatPercent(m_quote.targetMargin) + QStringLiteral("%"));
    m_netReceipt->setText(QStringLiteral("추천가 ") + pc::formatWon(m_quote.recommendedPrice) +
                          QStringLiteral("원 기준 실수령액: ") + pc::formatWon(m_quote.netReceipt) +
                          QStringLiteral("원"));
    // Uses the same condition as the guard in recordResult, so the button is disabled exactly when
    // a click would record nothing.
    m_recordButton->setEnabled(m_quote.recommendedPrice > 0);
}

// Saves the stored figures without parsing the fields again. m_selectedTab fits them because
// selectTab recomputes straight after changing it. The new entry appears through the logic's
// changed signal, so nothing is redrawn here.
void CalculatePage::recordResult() {
    // Written as a negated comparison so that NaN is refused too: NaN > 0 is false, whereas a test
    // for <= 0 would let it through.
    if (!(m_quote.recommendedPrice > 0))
        return;
    const bool yuan = m_selectedTab == 1;
    // The currency text is what buildHistoryEntry later compares with "CNY" to choose between the
    // yuan and won wording, so both places must use the same spelling.
    m_logic->addRecord(CalculationRecord(yuan ? QStringLiteral("CNY") : QStringLiteral("KRW"), m_inputCost,
                                         m_exchangeRate, m_quote.costKrw, m_quote.couponRate,
                                         m_quote.targetMargin, m_quote.extraMargin, m_quote.minPrice,
                                         m_quote.recommendedPrice, m_quote.extraPrice, m_quote.minRealMargin,
                                         m_quote.recommendedRealMargin, m_quote.extraRealMargin));
}

// Throws away all entries and builds them again from the logic's list. A full rebuild also
// renumbers the delete buttons, which each hold a fixed index: after record 0 of three is deleted,
// the old record 1 must get a button for 0.
void CalculatePage::rebuildHistory() {
    // The close button that triggered this rebuild belongs to an entry being removed, so entries go later.
    while (QLayoutItem* item = m_historyList->takeAt(0)) {
        // The stretch added at the end is a layout item without a widget, so it skips this block
        // and is just deleted. Widgets are hidden at once because deleteLater leaves them alive
        // until control returns to the event loop, and they would otherwise show through the new
        // entries.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // Deleting the layout item does not delete its widget, which is why the widget is handled
        // separately above.
        delete item;
    }
    const QList<CalculationRecord>& records = m_logic->records();
    QWidget* content = m_historyList->parentWidget();
    if (records.isEmpty()) {
        auto* empty = makeLabel(QStringLiteral("기록이 없습니다."), 11, false, tabIdleText, content,
                                QStringLiteral("historyEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        // The stretch of 1 gives the message the full height, so it is centred in the panel. The
        // early return skips the trailing stretch, which would compete for that space.
        m_historyList->addWidget(empty, 1);
        return;
    }
    for (int i = 0; i < records.size(); ++i)
        m_historyList->addWidget(buildHistoryEntry(records.at(i), i));
    // Takes up the spare height so that a short list stays at the top and its entries are not
    // pulled apart.
    m_historyList->addStretch(1);
}

// Builds the widget for one record from its stored values, with no new price calculation. `index`
// is the record's position in the logic's list at this moment and stays right only until the list
// next changes. Any currency other than "CNY" is shown as won.
QWidget* CalculatePage::buildHistoryEntry(const CalculationRecord& record, int index) {
    const bool yuan = record.currency() == QLatin1String("CNY");
    auto* entry = new QFrame(m_historyList->parentWidget());
    entry->setObjectName(QStringLiteral("historyEntry"));
    entry->setStyleSheet(QStringLiteral("QFrame#historyEntry { background: %1; border: 1px solid %2;"
                                        " border-radius: 12px; }")
                             .arg(theme::surface.name(), cardBorder.name()));
    auto* column = new QVBoxLayout(entry);
    column->setContentsMargins(14, 10, 8, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout();
    header->setSpacing(0);
    header->addWidget(makeLabel(yuan ? QStringLiteral("CNY 계산") : QStringLiteral("KRW 계산"), 10, true,
                                yuan ? theme::error : theme::primary, entry,
                                QStringLiteral("historyCurrency")));
    // The header row has no spacing of its own, so the leading blanks in the text separate it from
    // the currency label.
    const QString cost =
        yuan ? QStringLiteral("   원가 ") + pc::formatDecimal(record.inputCost()) + QStringLiteral("¥ (") +
                   pc::formatWon(record.costKrw()) + QStringLiteral("원)")
             : QStringLiteral("   원가 ") + pc::formatWon(record.inputCost()) + QStringLiteral("원");
    header->addWidget(makeLabel(cost, 10, false, theme::textPrimary, entry, QStringLiteral("historyCost")),
                      1);
    auto* close = new QToolButton(entry);
    close->setObjectName(QStringLiteral("deleteRecordButton"));
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("삭제"));
    close->setCursor(Qt::PointingHandCursor);
    close->setAutoRaise(true);
    close->setFixedSize(24, 24);
    close->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; border-radius: 12px; }"
                                        "QToolButton:hover { background: %2; color: %3; }")
                             .arg(tabIdleText.name(), theme::fieldFill.name(), theme::textPrimary.name()));
    // Only the index is captured, not the record. The entry is not removed here: the logic changes
    // its list and the rebuild that follows replaces this widget.
    connect(close, &QToolButton::clicked, this, [this, index] { m_logic->deleteRecord(index); });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* prices = new QHBoxLayout();
    prices->setSpacing(8);
    prices->setContentsMargins(0, 0, 6, 0);
    const struct {
        QString title;
        double price;
        double margin;
        bool best;
    } cells[] = {{QStringLiteral("최소"), record.minPrice(), record.minRealMargin(), false},
                 {QStringLiteral("추천 ✨"), record.recommendedPrice(), record.recommendedRealMargin(), true},
                 {QStringLiteral("여유"), record.extraPrice(), record.extraRealMargin(), false}};
    // One box per price, in the order minimum, recommended, extra. The equal stretch at the end of
    // the loop body shares the row's width among them.
    for (const auto& cell : cells) {
        auto* box = new QFrame(entry);
        box->setObjectName(QStringLiteral("historyPrice"));
        box->setStyleSheet(QStringLiteral("QFrame#historyPrice { background: %1; border: %2px solid %3;"
                                          " border-radius: 8px; }")
                               .arg((cell.best ? accentTint : detailFill).name(),
                                    QString::number(cell.best ? 2 : 1),
                                    (cell.best ? accent : cardBorder).name()));
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(6, 8, 6, 8);
        boxColumn->setSpacing(2);
        const QColor strong = cell.best ? accentDark : theme::textPrimary;
        for (QLabel* label :
             {makeLabel(cell.title, 9, cell.best, cell.best ? accentDark : theme::textSecondary, box),
              makeLabel(pc::formatWon(cell.price) + QStringLiteral("원"), 10, true, strong, box),
              makeLabel(pc::formatMargin(cell.margin) + QStringLiteral("%"), 9, false, theme::textSecondary,
                        box)}) {
            label->setAlignment(Qt::AlignCenter);
            boxColumn->addWidget(label);
            // Applied to all three labels of the recommended box although only the title carries
            // the sparkle; price and margin keep the theme's family as their first choice.
            if (cell.best)
                allowSparkle(label);
        }
        prices->addWidget(box, 1);
    }
    column->addLayout(prices);

    auto* detail = new QFrame(entry);
    detail->setObjectName(QStringLiteral("historyDetail"));
    detail->setStyleSheet(QStringLiteral("QFrame#historyDetail { background: %1; border-radius: 8px; }")
                              .arg(detailFill.name()));
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(12, 10, 12, 10);
    detailColumn->setSpacing(5);
    // The yuan line shows how the won amount came about, with entered cost, rate and converted
    // cost. For won, recompute makes the entered cost and costKrw the same number, so one figure
    // is enough.
    const QString costLine =
        yuan ? QStringLiteral("• 중국 원가: ") + pc::formatDecimal(record.inputCost()) +
                   QStringLiteral("¥ (환율 ") + pc::formatDecimal(record.exchangeRate()) +
                   QStringLiteral("원) -> 환산 ") + pc::formatWon(record.costKrw()) + QStringLiteral("원")
             : QStringLiteral("• 원가: ") + pc::formatWon(record.costKrw()) + QStringLiteral("원");
    const QString rateLine = QStringLiteral("• 쿠폰: ") + pc::formatPercent(record.couponRate()) +
                             QStringLiteral("% / 목표 마진: ") + pc::formatPercent(record.targetMargin()) +
                             QStringLiteral("% / 추가 옵션: ") + pc::formatPercent(record.extraMargin()) +
                             QStringLiteral("%");
    for (const QString& line : {costLine, rateLine}) {
        auto* label =
            makeLabel(line, 9, false, theme::textSecondary, detail, QStringLiteral("historyDetailLine"));
        label->setWordWrap(true);
        detailColumn->addWidget(label);
    }
    auto* rule = new QFrame(detail);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme::divider.name()));
    detailColumn->addSpacing(2);
    detailColumn->addWidget(rule);
    detailColumn->addSpacing(2);
    // recordResult does not pass the quote's net receipt to the record, so the amount is worked
    // out here from the price and coupon. couponRate is a fraction: a price of 10000 with a rate
    // of 0.18 leaves 10000 * 0.82 = 8200.
    detailColumn->addWidget(makeLabel(
        QStringLiteral("추천가 기준 실수령액: ") +
            pc::formatWon(record.recommendedPrice() * (1 - record.couponRate())) + QStringLiteral("원"),
        10, true, theme::textPrimary, detail, QStringLiteral("historyNetReceipt")));
    column->addWidget(detail);
    return entry;
}
