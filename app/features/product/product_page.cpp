/*
 * Builds the product page and keeps its widgets in step with ProductLogic. User actions call the
 * logic, and its changed signal runs rebuild, which copies the query, filters, page and link mode
 * back into the widgets. No click handler here edits the card list or pager itself, so the logic
 * stays the single source of state. rebuildChips also runs when the settings change, because a
 * marketplace's sync status decides whether its chip is offered. Cards are recycled between
 * rebuilds: each one is either in m_cards, laid out and visible, or in m_spareCards, hidden and
 * out of the layout.
 */
#include "product_page.h"

#include "core/global/market.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "features/setting/setting_logic.h"
#include "product_card.h"
#include "product_logic.h"

#include <QCheckBox>
#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
struct Chip {
    // Points at the MarketType object itself, so rebuildChips can tell marketplaces apart by
    // address.
    const MarketType* market;
    QColor colour;
};
// The order here is the order of the chips on the page. The last colour is given as ARGB, black
// with alpha 0xDD, but the chip style uses name() and the red, green and blue parts, which leave
// alpha out, so it is drawn as plain #000000.
const Chip kChips[] = {{&MarketType::naver, QColor(0x03, 0xC7, 0x5A)},
                       {&MarketType::zigzag, QColor(0x8E, 0x24, 0xAA)},
                       {&MarketType::ably, QColor(0xEC, 0x40, 0x7A)},
                       {&MarketType::cafe24, QColor::fromRgba(0xDD000000)}};

// A frame that runs `onClick` when pressed anywhere on it.
class ClickBox : public QFrame {
public:
    std::function<void()> onClick;
    using QFrame::QFrame;

protected:
    // Acts on release, not on press. Qt sends the release to the widget where the press began, so
    // a press dragged off the box ends outside rect() and does nothing. An unset onClick is
    // skipped, because calling an empty std::function throws.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (rect().contains(e->position().toPoint()) && onClick)
            onClick();
    }
};
} // namespace

// Creates the widgets from top to bottom, connects them, and fills them last. rebuild touches
// nearly every member widget, so the closing calls must stay after all of them exist. settings may
// be null; then there is no sync status to ask for.
ProductPage::ProductPage(ProductLogic* logic, SettingLogic* settings, QWidget* parent)
    : QWidget(parent)
    , m_logic(logic)
    , m_settings(settings) {
    setObjectName(QStringLiteral("productPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF8, 0xF9, 0xFA));
    setPalette(pal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 12);
    column->setSpacing(12);

    auto* top = new QHBoxLayout();
    top->setSpacing(12);
    m_search = new QLineEdit(logic->searchQuery(), this);
    m_search->setObjectName(QStringLiteral("productSearch"));
    m_search->setPlaceholderText(QStringLiteral("상품명 검색"));
    m_search->addAction(icons::search(theme::textSecondary), QLineEdit::LeadingPosition);
    m_search->setMinimumHeight(44);
    m_search->setStyleSheet(
        QStringLiteral(
            "QLineEdit { background: white; border: 1px solid #DDDDDD; border-radius: 8px; padding: 0 8px; }"
            "QLineEdit:focus { border: 2px solid %1; }")
            .arg(theme::primary.name()));
    // Text that already equals the logic's query starts no new search.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (t != m_logic->searchQuery())
            m_logic->search(t);
    });
    top->addWidget(m_search, 1);

    m_chipBox = new QWidget(this);
    m_chipBox->setFixedWidth(140);
    m_chips = new QGridLayout(m_chipBox);
    m_chips->setContentsMargins(0, 0, 0, 0);
    m_chips->setSpacing(4);
    top->addWidget(m_chipBox);

    auto* reset = new QPushButton(icons::refresh(theme::textSecondary), QStringLiteral("초기화"), this);
    reset->setObjectName(QStringLiteral("resetSearch"));
    reset->setCursor(Qt::PointingHandCursor);
    reset->setMinimumHeight(36);
    reset->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid #BDBDBD; "
                                        "border-radius: 8px; padding: 0 12px; }"));
    // With signals blocked, clear() does not reach the textChanged handler, which would otherwise
    // run a search for the empty text just before clearSearch. The logic gets one call for one
    // click.
    connect(reset, &QPushButton::clicked, this, [this] {
        m_search->blockSignals(true);
        m_search->clear();
        m_search->blockSignals(false);
        m_logic->clearSearch();
    });
    top->addWidget(reset);

    auto* single = new ClickBox(this);
    single->setObjectName(QStringLiteral("singleLinkBox"));
    single->setCursor(Qt::PointingHandCursor);
    auto* singleRow = new QHBoxLayout(single);
    singleRow->setContentsMargins(8, 4, 12, 4);
    auto* check = new QCheckBox(single);
    check->setObjectName(QStringLiteral("singleLinkCheck"));
    auto* singleText = new QLabel(QStringLiteral("단독링크"), single);
    singleText->setObjectName(QStringLiteral("singleLinkText"));
    singleRow->addWidget(check);
    singleRow->addWidget(singleText);
    // A click on the box or its label flips the value held by the logic. A click on the check box
    // itself is taken by the check box and arrives through clicked with the new state, so one
    // click never toggles twice.
    single->onClick = [this] { m_logic->toggleSingleLinkOnly(!m_logic->showSingleLinkOnly()); };
    connect(check, &QCheckBox::clicked, this, [this](bool on) { m_logic->toggleSingleLinkOnly(on); });
    m_singleLink = single;
    top->addWidget(single);
    column->addLayout(top);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("productList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    m_listHolder = new QWidget();
    m_listHolder->setObjectName(QStringLiteral("productListContent"));
    m_listHolder->setStyleSheet(QStringLiteral("#productListContent { background: transparent; }"));
    m_list = new QVBoxLayout(m_listHolder);
    m_list->setContentsMargins(0, 0, 8, 0);
    m_list->setSpacing(10);
    m_empty = new QLabel(QStringLiteral("표시할 상품이 없습니다."), m_listHolder);
    m_empty->setObjectName(QStringLiteral("emptyProducts"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(theme::textSecondary.name()));
    // The placeholder and the stretch are the last two entries of the list. rebuild inserts cards
    // at index 0 upwards, so both stay behind the cards, and the stretch pushes a short page to
    // the top.
    m_list->addWidget(m_empty, 1);
    m_list->addStretch();
    scroll->setWidget(m_listHolder);
    column->addWidget(scroll, 1);

    auto* bottom = new QHBoxLayout();
    m_connection = new QPushButton(this);
    m_connection->setObjectName(QStringLiteral("connectionButton"));
    m_connection->setFlat(true);
    m_connection->setCursor(Qt::PointingHandCursor);
    connect(m_connection, &QPushButton::clicked, m_logic, &ProductLogic::toggleConnectionMode);
    m_link = new QPushButton(QStringLiteral("연결"), this);
    m_link->setObjectName(QStringLiteral("linkButton"));
    m_link->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                         "border-radius: 6px; padding: 6px 16px; }"
                                         "QPushButton:disabled { background: #BDBDBD; }")
                              .arg(theme::primary.name()));
    connect(m_link, &QPushButton::clicked, this, [this] { m_logic->linkProducts(this); });
    bottom->addWidget(m_connection);
    bottom->addWidget(m_link);
    bottom->addStretch();
    const QStringList glyphs{QStringLiteral("«"), QStringLiteral("‹"), QStringLiteral("›"),
                             QStringLiteral("»")};
    // Index order matters: 0 and 1 go back, 2 and 3 go forward. The connections below and the
    // enabling loop in rebuild both rely on it.
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("pager%1").arg(i));
        b->setText(glyphs[i]);
        b->setAutoRaise(true);
        b->setStyleSheet(QStringLiteral("QToolButton { font-size: 18px; padding: 2px 8px; }"));
        m_pager << b;
    }
    connect(m_pager[0], &QToolButton::clicked, m_logic, &ProductLogic::goToFirstPage);
    connect(m_pager[1], &QToolButton::clicked, m_logic, &ProductLogic::previousPage);
    connect(m_pager[2], &QToolButton::clicked, m_logic, &ProductLogic::nextPage);
    connect(m_pager[3], &QToolButton::clicked, m_logic, &ProductLogic::goToLastPage);
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    m_pageLabel->setFont(theme::font(11, true));
    bottom->addWidget(m_pager[0]);
    bottom->addWidget(m_pager[1]);
    bottom->addWidget(m_pageLabel);
    bottom->addWidget(m_pager[2]);
    bottom->addWidget(m_pager[3]);
    bottom->addStretch();
    // Leaves a strip free at the right end of the row, the corner over which resizeEvent places
    // the register button.
    bottom->addSpacing(160);
    column->addLayout(bottom);

    m_register = new QPushButton(icons::plus(Qt::white), QStringLiteral("상품 등록"), this);
    m_register->setObjectName(QStringLiteral("registerProduct"));
    m_register->setCursor(Qt::PointingHandCursor);
    m_register->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                             "border-radius: 22px; padding: 10px 20px; font-weight: bold; }")
                                  .arg(theme::primary.name()));
    // This button is in no layout, so nothing else gives it a size. It is sized after its style
    // sheet is set, since the padding counts towards the size that resizeEvent reads.
    m_register->adjustSize();
    connect(m_register, &QPushButton::clicked, this, [] { qDebug().noquote() << "Registering new product"; });

    connect(m_logic, &ProductLogic::changed, this, &ProductPage::rebuild);
    if (m_settings)
        connect(m_settings, &SettingLogic::changed, this, &ProductPage::rebuildChips);
    // Fills the page once by hand, as no changed signal has arrived yet. rebuild calls
    // rebuildChips again, which returns early when the chips are already current.
    rebuildChips();
    rebuild();
}

// Pins the register button 24 px from the right and 16 px from the bottom. On a 1000 by 700 page a
// 120 by 40 button goes to x = 1000 - 120 - 24 = 856 and y = 700 - 40 - 16 = 644. raise() keeps it
// above sibling widgets that cover the same corner.
void ProductPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_register->move(width() - m_register->width() - 24, height() - m_register->height() - 16);
    m_register->raise();
}

// Reads the layout rather than the child widgets, so the keys come in display order and chips
// already replaced are not counted.
QStringList ProductPage::visibleChips() const {
    QStringList keys;
    for (int i = 0; i < m_chips->count(); ++i)
        if (QWidget* w = m_chips->itemAt(i)->widget())
            keys << w->property("marketKey").toString();
    return keys;
}

// Works in two passes: first it collects the chips to offer and a text describing them, then it
// recreates the buttons only if that text differs from m_chipState. The exempt marketplace always
// adds an entry, so the text is never empty and the first call always builds.
void ProductPage::rebuildChips() {
    // Ably has no connection; the others are offered once synchronised.
    QList<QPair<const Chip*, bool>> offered; // chip, filter on
    QString state;
    for (const Chip& chip : kChips) {
        const MarketType& m = *chip.market;
        if (&m != &MarketType::ably && !(m_settings && m_settings->status(m).isSynced))
            continue;
        const bool on = m_logic->selectedPlatforms().contains(m.key);
        offered.append({&chip, on});
        // The mark after each key makes a filter toggle change the text even when the same chips
        // are offered.
        state += m.key + (on ? QLatin1Char('+') : QLatin1Char('-'));
    }
    // Chips change only with the filter or a connection; most rebuilds (typing, paging) leave them be.
    if (state == m_chipState)
        return;
    m_chipState = state;
    // This can run inside a chip's own click: the click toggles the filter, the logic reports a
    // change, and rebuild leads here. That is why the button being clicked must not be deleted on
    // the spot.
    while (QLayoutItem* item = m_chips->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the page now (a lookup must find the new chip), deleted once its click is done.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt gives the layout item to the caller. Deleting it frees only the item, not the
        // button it held, which is disposed of above.
        delete item;
    }
    int at = 0;
    for (const auto& [chipPtr, on] : std::as_const(offered)) {
        const Chip& chip = *chipPtr;
        const MarketType& m = *chip.market;
        auto* b = new QPushButton((on ? QStringLiteral("✔ ") : QStringLiteral("○ ")) + m.label, m_chipBox);
        b->setObjectName(QStringLiteral("chip_") + m.key);
        b->setProperty("marketKey", m.key);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(
            on ? QStringLiteral("QPushButton { color: %1; background: rgba(%2,%3,%4,0.12); border: 1px solid "
                                "%1; border-radius: 12px; padding: 2px 4px; font-size: 11px; }")
                     .arg(chip.colour.name())
                     .arg(chip.colour.red())
                     .arg(chip.colour.green())
                     .arg(chip.colour.blue())
               : QStringLiteral("QPushButton { color: #9E9E9E; background: white; border: 1px solid #BDBDBD; "
                                "border-radius: 12px; padding: 2px 4px; font-size: 11px; }"));
        // A chip whose filter is off is faded to 40 percent. The button takes ownership of the
        // effect.
        if (!on) {
            auto* effect = new QGraphicsOpacityEffect(b);
            effect->setOpacity(0.4);
            b->setGraphicsEffect(effect);
        }
        const QString key = m.key;
        connect(b, &QPushButton::clicked, this, [this, key] { m_logic->togglePlatformFilter(key); });
        // Fills two columns row by row: at 0 and 1 make the first row, at 2 goes to row 1, column
        // 0.
        m_chips->addWidget(b, at / 2, at % 2);
        ++at;
    }
}

// Brings every part of the page up to date from the logic. It may run after any change, so each
// step must give the same result when nothing has changed.
void ProductPage::rebuild() {
    // While the user types, field and query normally match and the field is left alone; setText
    // would move the cursor to the end and drop the undo history. Blocking signals keeps a text
    // set from here from starting a search.
    if (m_search->text() != m_logic->searchQuery()) {
        m_search->blockSignals(true);
        m_search->setText(m_logic->searchQuery());
        m_search->blockSignals(false);
    }
    const bool single = m_logic->showSingleLinkOnly();
    // setChecked does not emit clicked, so this update does not loop back into
    // toggleSingleLinkOnly.
    m_singleLink->findChild<QCheckBox*>()->setChecked(single);
    m_singleLink->setStyleSheet(
        single ? QStringLiteral(
                     "#singleLinkBox { background: #E3F2FD; border: 1px solid %1; border-radius: 8px; }")
                     .arg(theme::primary.name())
               : QStringLiteral(
                     "#singleLinkBox { background: white; border: 1px solid #BDBDBD; border-radius: 8px; }"));
    m_singleLink->findChild<QLabel*>()->setStyleSheet(
        single ? QStringLiteral("color: #0D47A1; font-weight: bold;") : QStringLiteral("color: #424242;"));
    rebuildChips();

    // A product still shown keeps its card (and what is open or being typed in it); cards of products
    // that left are handed to the newcomers, so paging updates ten cards instead of building them.
    // Matching goes card by card, so products that share an id (a malformed read) each keep one.
    const QList<Product>& paged = m_logic->pagedProducts();
    const int total = int(m_logic->filteredProducts().size());
    // Starts with all the cards on screen and loses each one that finds its product. What remains
    // shows products that have left the page. For example, going from A, B, C to B, C, D leaves
    // the card of A here.
    QList<ProductCard*> unmatched = m_cards;
    QList<ProductCard*> placed(paged.size(), nullptr);
    for (int i = 0; i < paged.size(); ++i)
        for (int k = 0; k < unmatched.size(); ++k)
            if (unmatched[k]->product().id == paged[i].id) {
                placed[i] = unmatched.takeAt(k);
                break;
            }
    // Cards that have just left go last, and takeLast uses them before those hidden earlier.
    QList<ProductCard*> free = m_spareCards + unmatched;
    // Taken out of the layout first, so that the kept cards move up and many already sit at their
    // final index. The card widgets stay alive.
    for (ProductCard* card : std::as_const(unmatched))
        m_list->removeWidget(card);
    for (int i = 0; i < paged.size(); ++i) {
        const Product& p = paged[i];
        // Numbers count down across the whole filtered list, not per page. With 23 products and a
        // page size of 10, page 2 starts at 23 - 10 - 0 = 13 and ends at 4.
        const int number = total - (m_logic->currentPage() - 1) * ProductLogic::pageSize - i;
        // A reference into placed, so a recycled or new card assigned below also lands in the list
        // that becomes m_cards.
        ProductCard*& card = placed[i];
        if (card)
            card->setProduct(p, number);
        else if (!free.isEmpty()) {
            card = free.takeLast();
            card->assign(p, number);
        } else {
            card = new ProductCard(p, m_logic, number, m_listHolder);
        }
        // After step i, layout places 0 to i hold the right cards. A card already in place is not
        // touched; indexOf gives -1 for one outside the layout, and removeWidget then does
        // nothing. In the A, B, C to B, C, D case only the card for D is inserted, at index 2.
        if (m_list->indexOf(card) != i) {
            m_list->removeWidget(card);
            m_list->insertWidget(i, card);
        }
        card->show();
    }
    // At most a page of cards exists; the unused wait hidden for the next page.
    for (ProductCard* spare : std::as_const(free))
        spare->hide();
    m_spareCards = free;
    m_cards = placed;
    m_empty->setVisible(total == 0);

    const int pages = m_logic->pageCount();
    m_pageLabel->setText(pages == 0 ? QStringLiteral("0 / 0")
                                    : QStringLiteral("%1 / %2").arg(m_logic->currentPage()).arg(pages));
    // On page 1 of 3 only the forward pair is enabled; on page 1 of 1 none of the four is.
    const bool back = m_logic->currentPage() >= 2;
    const bool forward = m_logic->currentPage() < pages;
    for (int i = 0; i < 4; ++i) {
        const bool enabled = i < 2 ? back : forward;
        m_pager[i]->setEnabled(enabled);
        m_pager[i]->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    const bool linking = m_logic->isConnectionMode();
    m_connection->setText(linking ? QStringLiteral("연결취소") : QStringLiteral("연결하기"));
    m_connection->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: %1; text-decoration: underline; border: none; font-weight: bold; }")
            .arg(linking ? theme::error.name() : theme::primary.name()));
    // The link button shows only in connection mode, and can be pressed only when the logic says
    // the selection can be linked.
    m_link->setVisible(linking);
    m_link->setEnabled(m_logic->canConnect());
}
