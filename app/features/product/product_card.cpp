#include "product_card.h"

#include "core/global/market.h"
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
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QToolButton* iconButton(const QString& glyph, const QString& tip, const QColor& colour, QWidget* parent)
{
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

QLabel* label(const QString& text, QWidget* parent, int pt = 10, bool bold = false, const QColor& colour = theme::textPrimary)
{
    auto* l = new QLabel(text, parent);
    l->setFont(theme::font(pt, bold));
    // A palette, not a style sheet: sheets are parsed per widget and dominated the card's build time.
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

void dim(QWidget* w)
{
    auto* effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(0.5);
    w->setGraphicsEffect(effect);
}
} // namespace

// Painted, not styled: a style sheet on the card would be cascaded into every child on each rebuild.
void ProductCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xEC, 0xEC, 0xEC), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

QString ProductCard::formatWon(double value)
{
    return QLocale(QLocale::Korean, QLocale::SouthKorea).toString(qint64(std::llround(value)));
}

ProductCard::ProductCard(const Product& product, ProductLogic* logic, int number, QWidget* parent)
    : QFrame(parent)
    , m_product(product)
    , m_logic(logic)
    , m_number(number)
    , m_nameText(product.name)
    , m_priceText(formatWon(product.price))
{
    setObjectName(QStringLiteral("productCard"));
    new QVBoxLayout(this);
    refresh();
}

void ProductCard::setProduct(const Product& product, int number)
{
    if (product.name != m_product.name && !m_isEditingName)
        m_nameText = product.name;
    if (product.price != m_product.price && !m_isEditingPrice)
        m_priceText = formatWon(product.price);
    m_product = product;
    m_number = number;
    refresh();
}

QString ProductCard::signature() const
{
    QStringList parts{QString::number(m_product.id), m_product.name, QString::number(m_product.price),
                      QString::number(m_number), m_isExpanded ? "E" : "e", m_isEditingName ? "N" : "n",
                      m_isEditingPrice ? "P" : "p", m_logic->isConnectionMode() ? "C" : "c",
                      m_logic->selectedProductIds().contains(m_product.id) ? "S" : "s",
                      m_logic->isProductSelectable(m_product) ? "A" : "a"};
    if (m_isExpanded) {
        parts << (m_logic->isLoadingRegistrations(m_product.id) ? "L" : "l")
              << (m_logic->hasRegistrations(m_product.id) ? "H" : "h");
        for (const PlatformRegistration& r : m_logic->getPlatformRegistrations(m_product.id))
            parts << r.platform << r.productName << QString::number(r.price) << r.imageUrl;
    }
    return parts.join(QChar(0x1F));
}

void ProductCard::refresh()
{
    const QString now = signature();
    if (now == m_builtSignature)
        return;
    m_builtSignature = now;
    build();
    // An opened card whose registrations were never read (or were dropped by a link) reads them.
    if (m_isExpanded && !m_logic->isLoadingRegistrations(m_product.id) && !m_logic->hasRegistrations(m_product.id) &&
        !m_readRequested) {
        m_readRequested = true;
        QPointer<ProductCard> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->isVisible() && self->m_isExpanded)
                self->m_logic->fetchPlatformRegistrations(self->m_product.id);
            if (self)
                self->m_readRequested = false;
        });
    }
}

void ProductCard::build()
{
    // The whole content is rebuilt in a fresh widget that replaces the previous one.
    auto* host = static_cast<QVBoxLayout*>(layout());
    host->setContentsMargins(0, 0, 0, 0);
    if (m_content) {
        host->removeWidget(m_content);
        m_content->hide();
        m_content->setParent(nullptr); // out of the tree now; deleted once its own events are done
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("cardContent"));
    host->addWidget(m_content);
    auto* outer = new QVBoxLayout(m_content);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->setSpacing(8);

    auto* top = new QWidget(m_content);
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    const bool linking = m_logic->isConnectionMode();
    const bool selectable = m_logic->isProductSelectable(m_product);
    if (linking) {
        auto* tick = new QCheckBox(top);
        tick->setObjectName(QStringLiteral("selectBox"));
        tick->setChecked(m_logic->selectedProductIds().contains(m_product.id));
        tick->setEnabled(selectable);
        tick->setFocusPolicy(Qt::NoFocus);
        connect(tick, &QCheckBox::clicked, this, [this] { m_logic->toggleProductSelection(m_product); });
        row->addWidget(tick);
    }

    auto* dimmed = new QWidget(top);
    auto* body = new QHBoxLayout(dimmed);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(14);
    auto* dateColumn = new QVBoxLayout();
    dateColumn->setSpacing(2);
    auto* number = label(QStringLiteral("[%1]").arg(m_number), dimmed, 11, true, theme::primary);
    number->setObjectName(QStringLiteral("cardNumber"));
    dateColumn->addWidget(number);
    for (const char* format : {"yyyy", "MM/dd", "HH:mm"})
        dateColumn->addWidget(label(m_product.regDate.toString(QLatin1String(format)), dimmed, 9, false, theme::textSecondary));
    dateColumn->addStretch();
    body->addLayout(dateColumn);
    body->addWidget(new NetworkImage(m_product.imageUrl, QSize(80, 80), false, dimmed), 0, Qt::AlignTop);

    auto* main = new QVBoxLayout();
    main->setSpacing(6);
    auto* badges = new QHBoxLayout();
    badges->setSpacing(4);
    QList<const MarketType*> markets = m_product.platforms;
    std::stable_sort(markets.begin(), markets.end(), [](const MarketType* a, const MarketType* b) {
        return product_json::_getPlatformWeight(a->key) < product_json::_getPlatformWeight(b->key);
    });
    if (markets.isEmpty())
        badges->addWidget(label(QStringLiteral("연동된 마켓 없음"), dimmed, 9, false, theme::textSecondary));
    for (const MarketType* m : markets)
        badges->addWidget(new PlatformBadge(m->label, dimmed));
    badges->addStretch();
    main->addLayout(badges);

    auto* nameRow = new QHBoxLayout();
    if (m_isEditingName) {
        auto* field = new QLineEdit(m_nameText, dimmed);
        field->setObjectName(QStringLiteral("nameField"));
        connect(field, &QLineEdit::textEdited, this, [this](const QString& t) { m_nameText = t; });
        connect(field, &QLineEdit::returnPressed, this, &ProductCard::_saveName);
        nameRow->addWidget(field, 1);
        auto* save = iconButton(QStringLiteral("✔"), QStringLiteral("저장"), theme::success, dimmed);
        save->setObjectName(QStringLiteral("saveName"));
        auto* cancel = iconButton(QStringLiteral("✕"), QStringLiteral("취소"), theme::error, dimmed);
        cancel->setObjectName(QStringLiteral("cancelName"));
        connect(save, &QToolButton::clicked, this, &ProductCard::_saveName);
        connect(cancel, &QToolButton::clicked, this, &ProductCard::_cancelEditingName);
        nameRow->addWidget(save);
        nameRow->addWidget(cancel);
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
    } else {
        auto* name = label(QString(), dimmed, 12, true);
        name->setObjectName(QStringLiteral("productName"));
        name->setText(name->fontMetrics().elidedText(m_product.name, Qt::ElideRight, 520));
        name->setToolTip(m_product.name);
        nameRow->addWidget(name);
        auto* edit = iconButton(QStringLiteral("✎"), QStringLiteral("상품명 수정"), theme::textSecondary, dimmed);
        edit->setObjectName(QStringLiteral("editName"));
        connect(edit, &QToolButton::clicked, this, &ProductCard::_startEditingName);
        nameRow->addWidget(edit);
        nameRow->addStretch();
    }
    main->addLayout(nameRow);

    auto* infoRow = new QHBoxLayout();
    infoRow->setSpacing(16);
    const int optionCount = m_product.options.isEmpty() ? 1 : int(m_product.options.size());
    infoRow->addWidget(label(QStringLiteral("등록된 옵션: %1개").arg(optionCount), dimmed, 10, false, theme::textSecondary));
    infoRow->addWidget(label(QStringLiteral("도매처 가격 : "), dimmed, 10, false, theme::textSecondary));
    if (m_isEditingPrice) {
        auto* field = new QLineEdit(m_priceText, dimmed);
        field->setObjectName(QStringLiteral("priceField"));
        field->setMaximumWidth(140);
        ThousandsSeparatorInputFormatter::attach(field);
        connect(field, &QLineEdit::textChanged, this, [this](const QString& t) { m_priceText = t; });
        connect(field, &QLineEdit::returnPressed, this, &ProductCard::_savePrice);
        infoRow->addWidget(field);
        infoRow->addWidget(label(QStringLiteral("원"), dimmed));
        auto* save = iconButton(QStringLiteral("✔"), QStringLiteral("저장"), theme::success, dimmed);
        save->setObjectName(QStringLiteral("savePrice"));
        auto* cancel = iconButton(QStringLiteral("✕"), QStringLiteral("취소"), theme::error, dimmed);
        connect(save, &QToolButton::clicked, this, &ProductCard::_savePrice);
        connect(cancel, &QToolButton::clicked, this, &ProductCard::_cancelEditingPrice);
        infoRow->addWidget(save);
        infoRow->addWidget(cancel);
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
    } else {
        auto* price = label(formatWon(m_product.price) + QStringLiteral("원"), dimmed, 10, true);
        price->setObjectName(QStringLiteral("productPrice"));
        infoRow->addWidget(price);
        auto* edit = iconButton(QStringLiteral("✎"), QStringLiteral("가격 수정"), theme::textSecondary, dimmed);
        edit->setObjectName(QStringLiteral("editPrice"));
        connect(edit, &QToolButton::clicked, this, &ProductCard::_startEditingPrice);
        infoRow->addWidget(edit);
    }
    infoRow->addStretch();
    main->addLayout(infoRow);
    body->addLayout(main, 1);

    auto* editProduct = new QPushButton(QStringLiteral("상품 수정"), dimmed);
    editProduct->setCursor(Qt::PointingHandCursor);
    editProduct->setFocusPolicy(Qt::NoFocus);
    editProduct->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #BDBDBD; border-radius: 6px; padding: 6px 12px; background: white; }"));
    connect(editProduct, &QPushButton::clicked, this, [this] { m_logic->editProduct(m_product); });
    body->addWidget(editProduct, 0, Qt::AlignVCenter);
    if (linking && !selectable)
        dim(dimmed);
    row->addWidget(dimmed, 1);

    auto* arrow = iconButton(m_isExpanded ? QStringLiteral("▲") : QStringLiteral("▼"), QString(), theme::textSecondary, top);
    arrow->setObjectName(QStringLiteral("expandButton"));
    connect(arrow, &QToolButton::clicked, this, &ProductCard::_toggleExpand);
    row->addWidget(arrow, 0, Qt::AlignVCenter);
    outer->addWidget(top);

    if (m_isExpanded) {
        auto* line = new QFrame(m_content);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: #EEEEEE;"));
        outer->addWidget(line);
        auto* chips = new QHBoxLayout();
        chips->setSpacing(6);
        QStringList configs;
        for (const ProductOption& o : m_product.options)
            configs << o.optionConfig;
        if (configs.isEmpty())
            configs << QStringLiteral("단일 상품");
        for (const QString& c : configs) {
            auto* chip = label(c, m_content, 9, false, theme::textSecondary);
            chip->setObjectName(QStringLiteral("optionChip"));
            chip->setStyleSheet(QStringLiteral("background: #F1F1F1; border-radius: 10px; padding: 3px 10px; color: #616161;"));
            chips->addWidget(chip);
        }
        chips->addStretch();
        outer->addLayout(chips);
        auto* line2 = new QFrame(m_content);
        line2->setFixedHeight(1);
        line2->setStyleSheet(QStringLiteral("background: #EEEEEE;"));
        outer->addWidget(line2);
        outer->addWidget(buildRegistrations());
    }
}

QWidget* ProductCard::buildRegistrations()
{
    auto* box = new QWidget(m_content);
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
        auto* none = label(QStringLiteral("등록된 다른 플랫폼이 없습니다."), box, 10, false, theme::textSecondary);
        none->setObjectName(QStringLiteral("noRegistrations"));
        column->addWidget(none);
        return box;
    }
    std::stable_sort(list.begin(), list.end(), [](const PlatformRegistration& a, const PlatformRegistration& b) {
        return product_json::_getPlatformWeight(a.platform) < product_json::_getPlatformWeight(b.platform);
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
        auto* name = label(r.productName, rowWidget, 10, true);
        name->setObjectName(QStringLiteral("registrationName"));
        name->setText(name->fontMetrics().elidedText(r.productName, Qt::ElideRight, 420));
        texts->addWidget(name);
        texts->addWidget(label(formatWon(r.price) + QStringLiteral("원"), rowWidget, 10, false, theme::textSecondary));
        row->addLayout(texts, 1);
        if (list.size() >= 2) {
            auto* unlink = new QPushButton(QStringLiteral("링크 해제"), rowWidget);
            unlink->setObjectName(QStringLiteral("unlinkButton"));
            unlink->setFlat(true);
            unlink->setCursor(Qt::PointingHandCursor);
            unlink->setFocusPolicy(Qt::NoFocus);
            unlink->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-decoration: underline; border: none; }").arg(theme::error.name()));
            const QString platform = r.platform;
            connect(unlink, &QPushButton::clicked, this, [this, platform] { m_logic->unlinkPlatform(this, m_product.id, platform); });
            row->addWidget(unlink, 0, Qt::AlignVCenter);
        }
        column->addWidget(rowWidget);
    }
    return box;
}

void ProductCard::_toggleExpand()
{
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
        m_logic->fetchPlatformRegistrations(m_product.id);
    refresh();
}

void ProductCard::_startEditingName()
{
    m_isEditingName = true;
    refresh();
}

void ProductCard::_saveName()
{
    if (!m_nameText.isEmpty() && m_nameText != m_product.name)
        m_logic->editProductName(this, m_product, m_nameText);
    m_isEditingName = false;
    refresh();
}

void ProductCard::_cancelEditingName()
{
    m_isEditingName = false;
    m_nameText = m_product.name;
    refresh();
}

void ProductCard::_startEditingPrice()
{
    m_isEditingPrice = true;
    refresh();
}

void ProductCard::_savePrice()
{
    QString digits = m_priceText;
    digits.remove(QLatin1Char(','));
    bool ok = false;
    const double value = digits.toDouble(&ok);
    if (ok && value != m_product.price)
        m_logic->editProductPrice(this, m_product, value);
    m_isEditingPrice = false;
    refresh();
}

void ProductCard::_cancelEditingPrice()
{
    m_isEditingPrice = false;
    m_priceText = formatWon(m_product.price);
    refresh();
}
