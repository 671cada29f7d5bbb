#include "product_card.h"

#include "core/global/detached.h"

#include "core/global/market.h"
#include "core/ui/kit.h"
#include "core/ui/lshape_painter.h"
#include "core/ui/network_image.h"
#include "core/ui/platform_badge.h"
#include "core/ui/spinner.h"
#include "core/ui/theme.h"
#include "core/ui/thousands_separator_input_formatter.h"
#include "product_logic.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {
QToolButton* iconButton(const QString& glyph, const QString& tip, const QColor& colour, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(glyph);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    // Buttons rebuilt on every press must not take the focus, or the list scrolls to wherever it lands.
    b->setFocusPolicy(Qt::NoFocus);
    QFont f = b->font();
    f.setPixelSize(15);
    b->setFont(f);
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, colour);
    b->setPalette(pal);
    return b;
}

QLabel* label(const QString& text, QWidget* parent, int pt = 10, bool bold = false,
              const QColor& colour = theme::textPrimary) {
    return kit::label(text, parent, pt, bold, colour);
}

// At most `maxLines` lines of `width`, the last cut with an ellipsis; the lines are joined by line breaks.
QString elideToLines(const QString& text, const QFont& font, int width, int maxLines) {
    QTextLayout layout(text, font);
    // A word wider than the line (a name without spaces) breaks anywhere rather than running out of view.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (int n = 0; n < maxLines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const bool cut = n == maxLines - 1 && line.textStart() + line.textLength() < text.size();
        if (cut)
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
        else
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// The start of `text` a label works with, an ellipsis marking anything left out.
QString measuredPart(const QString& text) {
    if (text.size() <= ProductCard::nameMeasuredChars)
        return text;
    qsizetype keep = ProductCard::nameMeasuredChars;
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

// Text cut to at most `maxLines` lines of whatever width the layout gives it, so a long name lets the
// card narrow with the window instead of holding it wide. It asks for up to `widest`.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(int maxLines, int widest, QWidget* parent)
        : QLabel(parent)
        , m_maxLines(maxLines)
        , m_widest(widest) {}
    void setFullText(const QString& text) {
        // Until the layout has placed it again, a label held narrower than it asked for keeps that room;
        // otherwise it takes what it asks for. Either way the real width follows as soon as it is known.
        const bool squeezed = m_placed && width() < sizeHint().width();
        m_full = measuredPart(text);
        setToolTip(m_full);
        reflow(squeezed ? width() : m_widest);
        updateGeometry();
        QTimer::singleShot(0, this, [this] { reflow(width()); });
    }
    QSize sizeHint() const override {
        const int natural = fontMetrics().horizontalAdvance(m_full) + 2 * margin() + 2;
        return {std::min(m_widest, natural), QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override {
        return {std::min(sizeHint().width(), 48), QLabel::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        m_placed = true;
        reflow(width());
    }

private:
    void reflow(int room) {
        const QString shown = elideToLines(m_full, font(), std::clamp(room, 1, m_widest), m_maxLines);
        if (shown != text())
            setText(shown);
    }

    int m_maxLines;
    int m_widest;
    QString m_full;
    bool m_placed = false;
};

// Lays its widgets out left to right and wraps to a new row when the width runs out: the option chips
// of a product with many options stay within the card.
class FlowLayout : public QLayout {
public:
    FlowLayout(int spacing, QWidget* parent)
        : QLayout(parent) {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(spacing);
    }
    ~FlowLayout() override {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* item) override { m_items << item; }
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    QSize sizeHint() const override {
        int width = 0;
        int height = 0;
        for (QLayoutItem* item : m_items) {
            width += item->sizeHint().width() + (width ? spacing() : 0);
            height = std::max(height, item->sizeHint().height());
        }
        return {width, height};
    }
    QSize minimumSize() const override {
        QSize size;
        for (QLayoutItem* item : m_items)
            size = size.expandedTo(item->minimumSize());
        return size;
    }

private:
    int arrange(const QRect& rect, bool place) const {
        int x = rect.x();
        int y = rect.y();
        int rowHeight = 0;
        for (QLayoutItem* item : m_items) {
            const QSize size = item->sizeHint();
            if (x > rect.x() && x + size.width() > rect.right() + 1) {
                x = rect.x();
                y += rowHeight + spacing();
                rowHeight = 0;
            }
            if (place)
                item->setGeometry(QRect(QPoint(x, y), size.boundedTo(QSize(rect.width(), size.height()))));
            x += size.width() + spacing();
            rowHeight = std::max(rowHeight, size.height());
        }
        return y + rowHeight - rect.y();
    }

    QList<QLayoutItem*> m_items;
};

// The height `widget` takes at `width`, for content that wraps.
int heightAt(QWidget* widget, int width) {
    return widget->hasHeightForWidth() && width > 0 ? widget->heightForWidth(width)
                                                    : widget->sizeHint().height();
}

// Out of the tree at once (so lookups no longer see it), deleted once its own signals are done.
void discard(QWidget* w) {
    if (!w)
        return;
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}

// A chevron turned by `angle` degrees: 0 points down (closed), 180 up (opened).
class ExpandArrow : public QToolButton {
public:
    explicit ExpandArrow(QWidget* parent)
        : QToolButton(parent) {
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(32, 32);
    }
    qreal angle() const { return m_angle; }
    void setAngle(qreal angle) {
        m_angle = angle;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 18));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        p.translate(QRectF(rect()).center());
        p.rotate(m_angle);
        p.setPen(QPen(theme::textSecondary, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF{{-5, -2.5}, {0, 2.5}, {5, -2.5}});
    }

private:
    qreal m_angle = 0;
};

QVariantAnimation* animation(QObject* parent) {
    auto* a = new QVariantAnimation(parent);
    a->setDuration(ProductCard::animationMs);
    a->setEasingCurve(QEasingCurve::InOutCubic);
    return a;
}
} // namespace

// Painted, not styled: a style sheet on the card would be cascaded into every child.
void ProductCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xEC, 0xEC, 0xEC), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

QString ProductCard::formatWon(double value) {
    return QLocale(QLocale::Korean, QLocale::SouthKorea).toString(qint64(std::llround(value)));
}

ProductCard::ProductCard(const Product& product, ProductLogic* logic, int number, QWidget* parent)
    : QFrame(parent)
    , m_product(product)
    , m_logic(logic)
    , m_number(number)
    , m_nameText(product.name)
    , m_priceText(formatWon(product.price)) {
    setObjectName(QStringLiteral("productCard"));
    // Never taller than its content (a short list leaves the space below the last card empty), yet as tall
    // as its wrapped option chips need: nothing inside may ask to grow (see the date column).
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    buildFrame();
    refresh();
}

void ProductCard::setProduct(const Product& product, int number) {
    if (product.id != m_product.id) {
        assign(product, number);
        return;
    }
    if (product.name != m_product.name && !m_isEditingName)
        m_nameText = product.name;
    if (product.price != m_product.price && !m_isEditingPrice)
        m_priceText = formatWon(product.price);
    m_product = product;
    m_number = number;
    refresh();
}

void ProductCard::assign(const Product& product, int number) {
    m_product = product;
    m_number = number;
    m_isExpanded = false;
    m_isEditingName = false;
    m_isEditingPrice = false;
    m_nameText = product.name;
    m_priceText = formatWon(product.price);
    // A new product shows closed at once, without the closing slide of the previous one.
    m_arrowTurn->stop();
    static_cast<ExpandArrow*>(m_arrow)->setAngle(0);
    m_detailsSlide->stop();
    discard(m_detailsHolder);
    m_detailsHolder = nullptr;
    m_details = nullptr;
    m_detailsSignature.clear();
    refresh();
}

void ProductCard::buildFrame() {
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(16, 12, 16, 12);
    m_outer->setSpacing(8);

    auto* top = new QWidget(this);
    m_topRow = new QHBoxLayout(top);
    m_topRow->setContentsMargins(0, 0, 0, 0);
    m_topRow->setSpacing(14);

    m_dimmed = new QWidget(top);
    auto* body = new QHBoxLayout(m_dimmed);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(14);
    // One width for every card, so images and names line up whatever the number's digits.
    auto* dates = new QWidget(m_dimmed);
    auto* dateColumn = new QVBoxLayout(dates);
    dateColumn->setContentsMargins(0, 0, 0, 0);
    dateColumn->setSpacing(2);
    m_numberLabel = label(QString(), dates, 11, true, theme::primary);
    m_numberLabel->setObjectName(QStringLiteral("cardNumber"));
    dateColumn->addWidget(m_numberLabel);
    for (int i = 0; i < 3; ++i) {
        m_dateLabels << label(QString(), dates, 9, false, theme::textSecondary);
        dateColumn->addWidget(m_dateLabels.last());
    }
    dateColumn->addStretch();
    dates->setFixedWidth(
        qMax(m_numberLabel->fontMetrics().horizontalAdvance(QStringLiteral("[0000]")),
             m_dateLabels.first()->fontMetrics().horizontalAdvance(QStringLiteral("00/00"))) +
        2);
    body->addWidget(dates, 0, Qt::AlignTop); // aligned, so the stretch in it does not make the card grow
    m_image = new NetworkImage(m_product.imageUrl, QSize(80, 80), false, m_dimmed);
    body->addWidget(m_image, 0, Qt::AlignTop);

    auto* main = new QVBoxLayout();
    main->setSpacing(6);
    m_badgeRow = new QHBoxLayout();
    m_badgeRow->setSpacing(4);
    m_noMarkets = label(QStringLiteral("연동된 마켓 없음"), m_dimmed, 9, false, theme::textSecondary);
    m_badgeRow->addWidget(m_noMarkets);
    m_badgeRow->addStretch();
    main->addLayout(m_badgeRow);

    m_nameRow = new QHBoxLayout();
    m_nameLabel = new ElidedLabel(2, 520, m_dimmed);
    m_nameLabel->setFont(theme::font(12, true));
    QPalette namePalette = m_nameLabel->palette();
    namePalette.setColor(QPalette::WindowText, theme::textPrimary);
    m_nameLabel->setPalette(namePalette);
    m_nameLabel->setObjectName(QStringLiteral("productName"));
    m_nameRow->addWidget(m_nameLabel);
    m_editName =
        iconButton(QStringLiteral("✎"), QStringLiteral("상품명 수정"), theme::textSecondary, m_dimmed);
    m_editName->setObjectName(QStringLiteral("editName"));
    connect(m_editName, &QToolButton::clicked, this, &ProductCard::_startEditingName);
    m_nameRow->addWidget(m_editName);
    m_nameRow->addStretch();
    main->addLayout(m_nameRow);

    m_infoRow = new QHBoxLayout();
    m_infoRow->setSpacing(16);
    m_optionCount = label(QString(), m_dimmed, 10, false, theme::textSecondary);
    m_infoRow->addWidget(m_optionCount);
    m_infoRow->addWidget(label(QStringLiteral("도매처 가격 : "), m_dimmed, 10, false, theme::textSecondary));
    m_priceLabel = label(QString(), m_dimmed, 10, true);
    m_priceLabel->setObjectName(QStringLiteral("productPrice"));
    m_infoRow->addWidget(m_priceLabel);
    m_editPrice =
        iconButton(QStringLiteral("✎"), QStringLiteral("가격 수정"), theme::textSecondary, m_dimmed);
    m_editPrice->setObjectName(QStringLiteral("editPrice"));
    connect(m_editPrice, &QToolButton::clicked, this, &ProductCard::_startEditingPrice);
    m_infoRow->addWidget(m_editPrice);
    m_infoRow->addStretch();
    main->addLayout(m_infoRow);
    body->addLayout(main, 1);

    auto* editProduct = new QPushButton(QStringLiteral("상품 수정"), m_dimmed);
    editProduct->setCursor(Qt::PointingHandCursor);
    editProduct->setFocusPolicy(Qt::NoFocus);
    editProduct->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #BDBDBD; border-radius: 6px; "
                                              "padding: 6px 12px; background: white; }"));
    connect(editProduct, &QPushButton::clicked, this, [this] { m_logic->editProduct(m_product); });
    body->addWidget(editProduct, 0, Qt::AlignVCenter);
    m_topRow->addWidget(m_dimmed, 1);

    auto* arrow = new ExpandArrow(top);
    arrow->setObjectName(QStringLiteral("expandButton"));
    connect(arrow, &QToolButton::clicked, this, &ProductCard::_toggleExpand);
    m_arrow = arrow;
    m_arrowTurn = animation(this);
    connect(m_arrowTurn, &QVariantAnimation::valueChanged, arrow,
            [arrow](const QVariant& v) { arrow->setAngle(v.toReal()); });
    m_topRow->addWidget(arrow, 0, Qt::AlignVCenter);
    m_outer->addWidget(top);

    m_detailsSlide = animation(this);
    connect(m_detailsSlide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (m_detailsHolder)
            m_detailsHolder->setMaximumHeight(v.toInt());
    });
    connect(m_detailsSlide, &QVariantAnimation::finished, this, [this] {
        if (!m_detailsHolder)
            return;
        if (m_isExpanded) {
            m_detailsHolder->setMaximumHeight(QWIDGETSIZE_MAX); // later content may grow
        } else {
            discard(m_detailsHolder);
            m_detailsHolder = nullptr;
            m_details = nullptr;
            m_detailsSignature.clear();
        }
    });
}

void ProductCard::refresh() {
    const bool linking = m_logic->isConnectionMode();
    const bool selectable = m_logic->isProductSelectable(m_product);
    syncTick(linking, selectable);
    const bool dimmed = linking && !selectable;
    if (dimmed && !m_dimmed->graphicsEffect()) {
        auto* effect = new QGraphicsOpacityEffect(m_dimmed);
        effect->setOpacity(0.5);
        m_dimmed->setGraphicsEffect(effect);
    } else if (!dimmed && m_dimmed->graphicsEffect()) {
        m_dimmed->setGraphicsEffect(nullptr);
    }

    m_numberLabel->setText(QStringLiteral("[%1]").arg(m_number));
    const char* formats[] = {"yyyy", "MM/dd", "HH:mm"};
    for (int i = 0; i < 3; ++i)
        m_dateLabels[i]->setText(m_product.regDate.toString(QLatin1String(formats[i])));
    m_image->setUrl(m_product.imageUrl);
    syncBadges();
    static_cast<ElidedLabel*>(m_nameLabel)->setFullText(m_product.name);
    syncNameEditor();
    const int optionCount = m_product.options.isEmpty() ? 1 : int(m_product.options.size());
    m_optionCount->setText(QStringLiteral("등록된 옵션: %1개").arg(optionCount));
    m_priceLabel->setText(formatWon(m_product.price) + QStringLiteral("원"));
    syncPriceEditor();
    syncDetails();

    // An opened card whose registrations were never read (or were dropped by a link) reads them.
    if (m_isExpanded && !m_logic->isLoadingRegistrations(m_product.id) &&
        !m_logic->hasRegistrations(m_product.id) && !m_readRequested) {
        m_readRequested = true;
        QPointer<ProductCard> self(this);
        const qint64 id = m_product.id;
        QTimer::singleShot(0, this, [self, id] {
            if (!self)
                return;
            self->m_readRequested = false;
            if (self->isVisible() && self->m_isExpanded && self->m_product.id == id)
                runDetached(self->m_logic->fetchPlatformRegistrations(id), QStringLiteral("product card"));
        });
    }
}

void ProductCard::syncTick(bool linking, bool selectable) {
    if (!linking) {
        discard(m_tick);
        m_tick = nullptr;
        return;
    }
    if (!m_tick) {
        m_tick = new QCheckBox(m_dimmed->parentWidget());
        m_tick->setObjectName(QStringLiteral("selectBox"));
        m_tick->setFocusPolicy(Qt::NoFocus);
        connect(m_tick, &QCheckBox::clicked, this, [this] { m_logic->toggleProductSelection(m_product); });
        m_topRow->insertWidget(0, m_tick);
    }
    m_tick->setChecked(m_logic->selectedProductIds().contains(m_product.id));
    m_tick->setEnabled(selectable);
}

void ProductCard::syncBadges() {
    QList<const MarketType*> markets = m_product.platforms;
    std::stable_sort(markets.begin(), markets.end(), [](const MarketType* a, const MarketType* b) {
        return product_json::_getPlatformWeight(a->key) < product_json::_getPlatformWeight(b->key);
    });
    while (m_badges.size() < markets.size()) {
        m_badges << new PlatformBadge(QString(), m_dimmed);
        m_badgeRow->insertWidget(int(m_badges.size()), m_badges.last());
    }
    for (int i = 0; i < m_badges.size(); ++i) {
        if (i < markets.size())
            m_badges[i]->setPlatform(markets[i]->label);
        m_badges[i]->setVisible(i < markets.size());
    }
    m_noMarkets->setVisible(markets.isEmpty());
}

void ProductCard::syncNameEditor() {
    m_nameLabel->setVisible(!m_isEditingName);
    m_editName->setVisible(!m_isEditingName);
    if (!m_isEditingName) {
        for (QWidget* w : std::as_const(m_nameEditor))
            discard(w);
        m_nameEditor.clear();
        return;
    }
    if (!m_nameEditor.isEmpty())
        return;
    auto* field = new QLineEdit(m_nameText, m_dimmed);
    field->setObjectName(QStringLiteral("nameField"));
    connect(field, &QLineEdit::textEdited, this, [this](const QString& t) { m_nameText = t; });
    connect(field, &QLineEdit::returnPressed, this, &ProductCard::_saveName);
    auto* save = iconButton(QStringLiteral("✔"), QStringLiteral("저장"), theme::success, m_dimmed);
    save->setObjectName(QStringLiteral("saveName"));
    auto* cancel = iconButton(QStringLiteral("✕"), QStringLiteral("취소"), theme::error, m_dimmed);
    cancel->setObjectName(QStringLiteral("cancelName"));
    connect(save, &QToolButton::clicked, this, &ProductCard::_saveName);
    connect(cancel, &QToolButton::clicked, this, &ProductCard::_cancelEditingName);
    m_nameRow->insertWidget(0, field, 1);
    m_nameRow->insertWidget(1, save);
    m_nameRow->insertWidget(2, cancel);
    m_nameEditor = {field, save, cancel};
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
}

void ProductCard::syncPriceEditor() {
    m_priceLabel->setVisible(!m_isEditingPrice);
    m_editPrice->setVisible(!m_isEditingPrice);
    if (!m_isEditingPrice) {
        for (QWidget* w : std::as_const(m_priceEditor))
            discard(w);
        m_priceEditor.clear();
        return;
    }
    if (!m_priceEditor.isEmpty())
        return;
    auto* field = new QLineEdit(m_priceText, m_dimmed);
    field->setObjectName(QStringLiteral("priceField"));
    field->setMaximumWidth(140);
    ThousandsSeparatorInputFormatter::attach(field);
    connect(field, &QLineEdit::textChanged, this, [this](const QString& t) { m_priceText = t; });
    connect(field, &QLineEdit::returnPressed, this, &ProductCard::_savePrice);
    auto* won = label(QStringLiteral("원"), m_dimmed);
    auto* save = iconButton(QStringLiteral("✔"), QStringLiteral("저장"), theme::success, m_dimmed);
    save->setObjectName(QStringLiteral("savePrice"));
    auto* cancel = iconButton(QStringLiteral("✕"), QStringLiteral("취소"), theme::error, m_dimmed);
    connect(save, &QToolButton::clicked, this, &ProductCard::_savePrice);
    connect(cancel, &QToolButton::clicked, this, &ProductCard::_cancelEditingPrice);
    const int at = m_infoRow->indexOf(m_priceLabel);
    m_infoRow->insertWidget(at, field);
    m_infoRow->insertWidget(at + 1, won);
    m_infoRow->insertWidget(at + 2, save);
    m_infoRow->insertWidget(at + 3, cancel);
    m_priceEditor = {field, won, save, cancel};
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
}

QString ProductCard::detailsSignature() const {
    QStringList parts{m_logic->isLoadingRegistrations(m_product.id) ? "L" : "l",
                      m_logic->hasRegistrations(m_product.id) ? "H" : "h",
                      m_logic->isConnectionMode() ? "C" : "c"};
    for (const ProductOption& o : m_product.options)
        parts << o.optionConfig;
    for (const PlatformRegistration& r : m_logic->getPlatformRegistrations(m_product.id))
        parts << r.platform << r.productName << QString::number(r.price) << r.imageUrl;
    return parts.join(QChar(0x1F));
}

void ProductCard::syncDetails() {
    if (m_isExpanded) {
        if (!m_detailsHolder) {
            m_detailsHolder = new QWidget(this);
            m_detailsHolder->setObjectName(QStringLiteral("cardDetails"));
            auto* column = new QVBoxLayout(m_detailsHolder);
            column->setContentsMargins(0, 0, 0, 0);
            m_detailsHolder->setMaximumHeight(0);
            m_outer->addWidget(m_detailsHolder);
            m_detailsHolder->show();
        }
        const QString now = detailsSignature();
        if (now != m_detailsSignature) {
            m_detailsSignature = now;
            discard(m_details);
            m_details = buildDetails();
            m_detailsHolder->layout()->addWidget(m_details);
            // Shown now, not on the next turn of the event loop: a layout counts hidden widgets as empty,
            // and the slide measures the content's height straight away.
            m_details->show();
            // The slide follows content that grows while it runs (the answer replacing the spinner).
            if (m_detailsSlide->state() == QAbstractAnimation::Running &&
                m_detailsSlide->endValue().toInt() > 0)
                m_detailsSlide->setEndValue(heightAt(m_detailsHolder, m_outer->contentsRect().width()));
        }
    }
}

void ProductCard::animateDetails(bool open) {
    m_detailsSlide->stop();
    m_detailsSlide->setStartValue(m_detailsHolder->height() > 0 && m_detailsHolder->isVisible()
                                      ? qMin(m_detailsHolder->height(), m_detailsHolder->maximumHeight())
                                      : 0);
    m_detailsSlide->setEndValue(open ? heightAt(m_detailsHolder, m_outer->contentsRect().width()) : 0);
    m_detailsSlide->start();
    m_arrowTurn->stop();
    m_arrowTurn->setStartValue(static_cast<ExpandArrow*>(m_arrow)->angle());
    m_arrowTurn->setEndValue(open ? 180.0 : 0.0);
    m_arrowTurn->start();
}

QWidget* ProductCard::buildDetails() {
    auto* content = new QWidget(m_detailsHolder);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* line = new QFrame(content);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #EEEEEE;"));
    column->addWidget(line);
    auto* chipBox = new QWidget(content);
    auto* chips = new FlowLayout(6, chipBox);
    QStringList configs;
    for (const ProductOption& o : m_product.options)
        configs << o.optionConfig;
    if (configs.isEmpty())
        configs << QStringLiteral("단일 상품");
    for (const QString& c : configs) {
        auto* chip = label(c, chipBox, 9, false, theme::textSecondary);
        chip->setObjectName(QStringLiteral("optionChip"));
        chip->setStyleSheet(
            QStringLiteral("background: #F1F1F1; border-radius: 10px; padding: 3px 10px; color: #616161;"));
        chips->addWidget(chip);
    }
    column->addWidget(chipBox);
    auto* line2 = new QFrame(content);
    line2->setFixedHeight(1);
    line2->setStyleSheet(QStringLiteral("background: #EEEEEE;"));
    column->addWidget(line2);
    column->addWidget(buildRegistrations(content));
    return content;
}

QWidget* ProductCard::buildRegistrations(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("registrations"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_logic->isLoadingRegistrations(m_product.id)) {
        column->addWidget(new Spinner(24, 3, theme::primary, Qt::transparent, box), 0, Qt::AlignCenter);
        return box;
    }
    QList<PlatformRegistration> list = m_logic->getPlatformRegistrations(m_product.id);
    if (list.isEmpty()) {
        auto* none =
            label(QStringLiteral("등록된 다른 플랫폼이 없습니다."), box, 10, false, theme::textSecondary);
        none->setObjectName(QStringLiteral("noRegistrations"));
        column->addWidget(none);
        return box;
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const PlatformRegistration& a, const PlatformRegistration& b) {
                         return product_json::_getPlatformWeight(a.platform) <
                                product_json::_getPlatformWeight(b.platform);
                     });
    for (int i = 0; i < list.size(); ++i) {
        const PlatformRegistration& r = list[i];
        auto* rowWidget = new QWidget(box);
        rowWidget->setObjectName(QStringLiteral("registrationRow"));
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        if (m_logic->isConnectionMode())
            row->addSpacing(24);
        auto* connector = new LShapePainter(i == list.size() - 1, rowWidget);
        connector->setFixedSize(80, 80);
        row->addWidget(connector);
        row->addWidget(new NetworkImage(r.imageUrl, QSize(80, 80), true, rowWidget));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        auto* badgeRow = new QHBoxLayout();
        badgeRow->addWidget(new PlatformBadge(r.platform, rowWidget));
        badgeRow->addStretch();
        texts->addLayout(badgeRow);
        auto* name = new ElidedLabel(1, 420, rowWidget);
        name->setFont(theme::font(10, true));
        name->setObjectName(QStringLiteral("registrationName"));
        name->setFullText(r.productName);
        texts->addWidget(name);
        texts->addWidget(
            label(formatWon(r.price) + QStringLiteral("원"), rowWidget, 10, false, theme::textSecondary));
        row->addLayout(texts, 1);
        if (list.size() >= 2) {
            auto* unlink = new QPushButton(QStringLiteral("링크 해제"), rowWidget);
            unlink->setObjectName(QStringLiteral("unlinkButton"));
            unlink->setFlat(true);
            unlink->setCursor(Qt::PointingHandCursor);
            unlink->setFocusPolicy(Qt::NoFocus);
            unlink->setStyleSheet(
                QStringLiteral("QPushButton { color: %1; text-decoration: underline; border: none; }")
                    .arg(theme::error.name()));
            const QString platform = r.platform;
            connect(unlink, &QPushButton::clicked, this,
                    [this, platform] { m_logic->unlinkPlatform(this, m_product.id, platform); });
            row->addWidget(unlink, 0, Qt::AlignVCenter);
        }
        column->addWidget(rowWidget);
    }
    return box;
}

void ProductCard::_toggleExpand() {
    if (m_isEditingName) {
        _cancelEditingName();
        return;
    }
    if (m_isEditingPrice) {
        _cancelEditingPrice();
        return;
    }
    m_isExpanded = !m_isExpanded;
    if (m_isExpanded)
        runDetached(m_logic->fetchPlatformRegistrations(m_product.id), QStringLiteral("product card"));
    refresh();
    if (m_detailsHolder)
        animateDetails(m_isExpanded);
}

void ProductCard::_startEditingName() {
    m_isEditingName = true;
    refresh();
}

void ProductCard::_saveName() {
    if (!m_nameText.isEmpty() && m_nameText != m_product.name)
        runDetached(m_logic->editProductName(this, m_product, m_nameText), QStringLiteral("product card"));
    m_isEditingName = false;
    refresh();
}

void ProductCard::_cancelEditingName() {
    m_isEditingName = false;
    m_nameText = m_product.name;
    refresh();
}

void ProductCard::_startEditingPrice() {
    m_isEditingPrice = true;
    refresh();
}

void ProductCard::_savePrice() {
    QString digits = m_priceText;
    digits.remove(QLatin1Char(','));
    bool ok = false;
    const double value = digits.toDouble(&ok);
    if (ok && value != m_product.price)
        runDetached(m_logic->editProductPrice(this, m_product, value), QStringLiteral("product card"));
    m_isEditingPrice = false;
    refresh();
}

void ProductCard::_cancelEditingPrice() {
    m_isEditingPrice = false;
    m_priceText = formatWon(m_product.price);
    refresh();
}
