#include "setting_page.h"

#include "core/global/detached.h"

#include "core/global/market.h"
#include "core/global/user_feedback.h"
#include "core/ui/icons.h"
#include "core/ui/kit.h"
#include "core/ui/modal_host.h"
#include "core/ui/theme.h"
#include "sender_logic.h"
#include "setting_logic.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(alpha);
    return c;
}

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// The tallest subtitle of any state: a status row's bold 13-point text beside its 14-pixel icon.
int subtitleHeight() {
    QFont icon = theme::font(10, true);
    icon.setPixelSize(14);
    return std::max({QFontMetrics(theme::font(13, true)).height(), QFontMetrics(icon).height(),
                     QFontMetrics(QApplication::font()).height()});
}
} // namespace

SettingPage::CardState SettingPage::stateOf(const MarketStatus& s) {
    if (!s.registered)
        return CardState::notRegistered;
    if (!s.isLinked)
        return CardState::linkError;
    return s.isSynced ? CardState::synchronised : CardState::needsSync;
}

SettingPage::SettingPage(SettingLogic* logic, std::function<void()> reload, QWidget* parent)
    : QWidget(parent)
    , m_logic(logic) {
    setObjectName(QStringLiteral("settingPage"));
    logic->onSyncCompleted = std::move(reload);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("settingContent"));
    content->setStyleSheet(QStringLiteral("#settingContent { background: transparent; }"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("API 환경설정"), content);
    title->setFont(theme::font(22, true));
    column->addWidget(title);
    column->addSpacing(20);
    m_cards = new QVBoxLayout();
    m_cards->setSpacing(16);
    column->addLayout(m_cards);
    column->addSpacing(32);
    auto* senderTitle = new QLabel(QStringLiteral("발송인 정보"), content);
    senderTitle->setFont(theme::font(18, true));
    column->addWidget(senderTitle);
    column->addSpacing(12);
    column->addWidget(_buildSenderCard());
    column->addStretch();
    scroll->setWidget(content);

    auto* refresh = m_refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("statusRefresh"));
    refresh->setIcon(icons::refresh(theme::textSecondary));
    refresh->setIconSize(QSize(22, 22));
    refresh->setToolTip(QStringLiteral("연동 상태 새로고침"));
    refresh->setAutoRaise(true);
    refresh->setCursor(Qt::PointingHandCursor);
    refresh->setFixedSize(36, 36);
    connect(refresh, &QToolButton::clicked, this, [this] { m_logic->loadDataReload(); });

    connect(logic, &SettingLogic::changed, this, &SettingPage::rebuild);
    connect(logic->sender(), &SenderLogic::changed, this, &SettingPage::senderChanged);
    rebuild();
    senderChanged();
}

QWidget* SettingPage::_buildSenderCard() {
    QFrame* card = kit::panel(nullptr, QStringLiteral("senderCard"), 12);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 16);
    m_senderText = kit::label(QString(), card, 11);
    m_senderText->setObjectName(QStringLiteral("senderText"));
    m_senderText->setWordWrap(true);
    m_senderText->setTextFormat(Qt::PlainText);
    layout->addWidget(m_senderText, 1);
    auto* edit = new QPushButton(QStringLiteral("수정"), card);
    edit->setObjectName(QStringLiteral("senderEdit"));
    edit->setCursor(Qt::PointingHandCursor);
    edit->setMinimumSize(88, 36);
    edit->setStyleSheet(QStringLiteral("QPushButton { background: #EEEEEE; color: #212121; border: none; "
                                       "border-radius: 18px; padding: 0 16px; font-weight: bold; }"));
    layout->addWidget(edit, 0, Qt::AlignVCenter);
    connect(edit, &QPushButton::clicked, this, &SettingPage::_showSenderDialog);
    return card;
}

void SettingPage::senderChanged() {
    const Sender& s = m_logic->sender()->sender();
    if (!m_logic->sender()->loaded() || s.isEmpty()) {
        m_senderText->setText(QStringLiteral("택배 접수 파일에 들어갈 상호, 연락처, 주소를 등록하세요."));
        return;
    }
    auto orDash = [](const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; };
    m_senderText->setText(
        QStringLiteral("상호  %1\n연락처  %2\n주소  (%3) %4")
            .arg(orDash(s.shopName), orDash(s.phone), orDash(s.zipCode), orDash(s.address)));
}

void SettingPage::_showSenderDialog() {
    QPointer<SettingPage> self(this);
    const Sender& now = m_logic->sender()->sender();
    _showDialogWithFields(
        {{QStringLiteral("상호"), false, now.shopName},
         {QStringLiteral("연락처"), false, now.phone},
         {QStringLiteral("우편번호"), false, now.zipCode},
         {QStringLiteral("주소"), false, now.address}},
        [self](const QStringList& v) {
            if (!self)
                return;
            const Sender sender{v.value(0), v.value(1), v.value(2), v.value(3)};
            if (const QString refusal = validateSender(sender); !refusal.isEmpty()) {
                UserFeedback::of(self)->error(refusal);
                return;
            }
            runDetached(self->m_logic->sender()->save(self, sender), QStringLiteral("sender details"));
        },
        QStringLiteral("발송인 정보"));
}

void SettingPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_refresh->move(width() - 20 - m_refresh->width(), 20);
    m_refresh->raise();
}

void SettingPage::rebuild() {
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const MarketType* market : MarketType::connectable())
        m_cards->addWidget(_buildApiKeyCard(*market));
}

QWidget* SettingPage::_buildStatusRow(const QString& icon, const QString& text, const QColor& colour) {
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* glyph = new QLabel(icon, row);
    glyph->setObjectName(QStringLiteral("statusIcon"));
    QFont iconFont = theme::font(10, true);
    iconFont.setPixelSize(14);
    glyph->setFont(iconFont);
    glyph->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("statusText"));
    label->setFont(theme::font(13, true));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    layout->addWidget(glyph);
    layout->addWidget(label);
    layout->addStretch();
    return row;
}

QWidget* SettingPage::_buildApiKeyCard(const MarketType& market) {
    const CardState state = stateOf(m_logic->status(market));
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("card_") + market.key);
    card->setProperty("state", int(state));
    QColor border = Qt::transparent;
    QWidget* subtitle = nullptr;
    QString buttonText;
    bool greyButton = false;
    switch (state) {
    case CardState::synchronised:
        border = withAlpha(theme::success, 0.5);
        subtitle = _buildStatusRow(QStringLiteral("✔"), QStringLiteral("연동 완료"), theme::success);
        buttonText = QStringLiteral("수정");
        greyButton = true;
        break;
    case CardState::needsSync:
        border = withAlpha(theme::warning, 0.5);
        subtitle = _buildStatusRow(QStringLiteral("⚠"), QStringLiteral("동기화 필요"), theme::warning);
        buttonText = QStringLiteral("동기화");
        greyButton = true;
        break;
    case CardState::linkError:
        border = withAlpha(theme::error, 0.5);
        subtitle = _buildStatusRow(QStringLiteral("⚠"), QStringLiteral("연동 오류"), theme::error);
        buttonText = QStringLiteral("수정");
        break;
    case CardState::notRegistered: {
        auto* plain = new QLabel(QStringLiteral("키를 등록하여 연동을 시작"));
        plain->setObjectName(QStringLiteral("statusText"));
        plain->setStyleSheet(QStringLiteral("color: %1;").arg(theme::textSecondary.name()));
        subtitle = plain;
        buttonText = QStringLiteral("등록");
        break;
    }
    }
    // Every state draws a border (a clear one when it has none), so the card keeps its size across states.
    card->setStyleSheet(
        QStringLiteral("#card_%1 { background: white; border-radius: 12px; border: 1.5px solid %2; }")
            .arg(market.key, rgba(border)));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 30));
    card->setGraphicsEffect(shadow);

    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 16);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(6);
    auto* title = new QLabel(market.label, card);
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setFont(theme::font(14, true));
    texts->addWidget(title);
    // The plain subtitle is smaller than a status row; one height for both keeps the button in place.
    subtitle->setFixedHeight(subtitleHeight());
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);

    auto* button = new QPushButton(buttonText, card);
    button->setObjectName(QStringLiteral("cardButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumSize(88, 36);
    button->setStyleSheet(
        greyButton ? QStringLiteral("QPushButton { background: #EEEEEE; color: #212121; border: none; "
                                    "border-radius: 18px; padding: 0 16px; font-weight: bold; }")
                   : QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                    "border-radius: 18px; padding: 0 16px; font-weight: bold; }")
                         .arg(theme::primary.name()));
    layout->addWidget(button, 0, Qt::AlignVCenter);
    const MarketType* m = &market;
    connect(button, &QPushButton::clicked, this, [this, m, state] {
        if (state == CardState::needsSync)
            _showSyncConfirmDialog(*m);
        else if (m == &MarketType::naver)
            _showNaverDialog();
        else if (m == &MarketType::zigzag)
            _showZigzagDialog();
        else
            _showCafe24Dialog();
    });
    return card;
}

void SettingPage::_showDialogWithFields(const QList<Field>& fields,
                                        const std::function<void(const QStringList&)>& onSave,
                                        const QString& title) {
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(15);
    QList<QLineEdit*> edits;
    for (const Field& f : fields) {
        auto* edit = new QLineEdit(body);
        edit->setObjectName(QStringLiteral("credentialField"));
        edit->setPlaceholderText(f.label);
        edit->setAccessibleName(f.label);
        edit->setMinimumHeight(44);
        edit->setStyleSheet(
            QStringLiteral("QLineEdit { border: 1px solid #BDBDBD; border-radius: 6px; padding: 0 10px; }"
                           "QLineEdit:focus { border: 2px solid %1; }")
                .arg(theme::primary.name()));
        if (f.hidden)
            edit->setEchoMode(QLineEdit::Password);
        edit->setText(f.value);
        auto* label = new QLabel(f.label, body);
        label->setFont(theme::font(10, true));
        auto* pair = new QVBoxLayout();
        pair->setSpacing(4);
        pair->addWidget(label);
        pair->addWidget(edit);
        column->addLayout(pair);
        edits << edit;
    }
    body->setMinimumWidth(380);
    ModalHost::openDialog(this, title, body,
                          {ModalHost::Button{QStringLiteral("취소"), {}, false},
                           ModalHost::Button{QStringLiteral("저장"),
                                             [edits, onSave](QWidget*) {
                                                 QStringList values;
                                                 for (QLineEdit* e : edits)
                                                     values << e->text();
                                                 onSave(values);
                                             }}},
                          true);
}

void SettingPage::_showNaverDialog() {
    QPointer<SettingPage> self(this);
    _showDialogWithFields(
        {{QStringLiteral("Application ID"), false}, {QStringLiteral("Application Secret"), true}},
        [self](const QStringList& v) {
            if (self)
                runDetached(self->m_logic->registerNaver(self, v.value(0), v.value(1)),
                            QStringLiteral("marketplace settings"));
        },
        QStringLiteral("네이버 API 설정"));
}

void SettingPage::_showZigzagDialog() {
    QPointer<SettingPage> self(this);
    _showDialogWithFields(
        {{QStringLiteral("Access Key"), false}, {QStringLiteral("Secret Key"), true}},
        [self](const QStringList& v) {
            if (self)
                runDetached(self->m_logic->registerZigzag(self, v.value(0), v.value(1)),
                            QStringLiteral("marketplace settings"));
        },
        QStringLiteral("지그재그 API 설정"));
}

void SettingPage::_showCafe24Dialog() {
    QPointer<SettingPage> self(this);
    _showDialogWithFields(
        {{QStringLiteral("쇼핑몰 ID"), false}},
        [self](const QStringList& v) {
            if (self)
                runDetached(self->m_logic->registerCafe24(self, v.value(0)),
                            QStringLiteral("marketplace settings"));
        },
        QStringLiteral("카페24 API 설정"));
}

void SettingPage::_showSyncConfirmDialog(const MarketType& market) {
    auto* text = new QLabel(
        QStringLiteral("동기화 하시겠습니까?\n(최초 동기화는 5분 내외의 시간이 소요될 수 있습니다.)"));
    text->setObjectName(QStringLiteral("dialogText"));
    text->setWordWrap(true);
    QPointer<SettingPage> self(this);
    const MarketType* m = &market;
    ModalHost::openDialog(this, market.label + QStringLiteral(" 동기화"), text,
                          {ModalHost::Button{QStringLiteral("아니오"), {}, false},
                           ModalHost::Button{QStringLiteral("예"), [self, m](QWidget* dialog) {
                                                 if (ModalHost* host = ModalHost::of(dialog))
                                                     host->close(dialog);
                                                 if (!self)
                                                     return;
                                                 if (m == &MarketType::naver)
                                                     runDetached(self->m_logic->syncNaver(self),
                                                                 QStringLiteral("marketplace settings"));
                                                 else if (m == &MarketType::zigzag)
                                                     runDetached(self->m_logic->syncZigzag(self),
                                                                 QStringLiteral("marketplace settings"));
                                                 else
                                                     runDetached(self->m_logic->syncCafe24(self),
                                                                 QStringLiteral("marketplace settings"));
                                             }}});
}
