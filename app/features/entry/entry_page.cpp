/*
 * Builds the sign-in form and keeps it in step with its EntryLogic: the changed signal runs
 * rebuild, which sets field styles, button, texts and banner from the model's state and the page's
 * mode. A press on the main button starts login or regist, and on success the continuation either
 * replaces the pages with HomePage or returns to login mode. The banner lies outside the layout,
 * so rebuild and the resize filter both position it by hand. The continuations hold a QPointer
 * because the page may be gone when the answer arrives.
 */
#include "entry_page.h"

#include "core/global/auth_service.h"
#include "core/global/navigator.h"
#include "core/ui/icons.h"
#include "core/ui/modal_host.h"
#include "core/ui/spinner.h"
#include "core/ui/theme.h"
#include "entry_logic.h"
#include "features/home/home_page.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QLineEdit* makeField(const QString& objectName, const QIcon& icon, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setMinimumHeight(48);
    field->setFont(theme::font(11));
    field->addAction(icon, QLineEdit::LeadingPosition);
    return field;
}

constexpr int kBannerBottom = 130; // from the banner's lower edge to the form's
constexpr int kBannerPadding = 12;
constexpr int kBannerGap = 8; // between the mode switch and the banner

QString fieldStyle(bool error) {
    const QColor fill = error ? theme::fieldErrorFill : theme::fieldFill;
    const QColor focus = error ? theme::error : theme::primary;
    // The transparent border is as wide as the focus border, 2px, so the text does not shift when
    // focus arrives.
    return QStringLiteral("QLineEdit { background: %1; border: 2px solid transparent; border-radius: 8px;"
                          " padding: 0 12px; color: %3; }"
                          "QLineEdit:focus { border: 2px solid %2; }")
        .arg(fill.name(), focus.name(), theme::textPrimary.name());
}
} // namespace

EntryPage::EntryPage(const QString& message, QWidget* parent)
    : QWidget(parent)
    , m_openingMessage(message)
    , m_logic(new EntryLogic(this)) {
    setObjectName(QStringLiteral("entryPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: white; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Made without a parent: setWidget below hands it to the scroll area, which then owns it.
    auto* canvas = new QWidget();
    auto* canvasLayout = new QHBoxLayout(canvas);
    canvasLayout->setContentsMargins(24, 24, 24, 24);
    m_form = new QWidget(canvas);
    m_form->setObjectName(QStringLiteral("entryForm"));
    m_form->setMaximumWidth(400);
    m_form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The form takes up to its 400 and the sides share the rest.
    canvasLayout->addStretch(1);
    // On a page 1048 wide, 1000 remain inside the margins: the form stops at 400 and the sides get
    // about 300 each.
    canvasLayout->addWidget(m_form, 1000, Qt::AlignVCenter);
    canvasLayout->addStretch(1);
    scroll->setWidget(canvas);

    auto* column = new QVBoxLayout(m_form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* logo = new QLabel(m_form);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setPixmap(
        QPixmap(QStringLiteral(":/assets/zorv_logo.png")).scaledToWidth(160, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    column->addWidget(logo);
    column->addSpacing(24);

    auto* idLabel = new QLabel(QStringLiteral("아이디"), m_form);
    idLabel->setFont(theme::font(10, true));
    m_id = makeField(QStringLiteral("idField"), icons::person(theme::textSecondary), m_form);
    auto* pwLabel = new QLabel(QStringLiteral("비밀번호"), m_form);
    pwLabel->setFont(theme::font(10, true));
    m_password = makeField(QStringLiteral("passwordField"), icons::lock(theme::textSecondary), m_form);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    column->addWidget(idLabel);
    column->addWidget(m_id);
    column->addSpacing(4);
    column->addWidget(pwLabel);
    column->addWidget(m_password);
    column->addSpacing(20);

    m_main = new QPushButton(m_form);
    m_main->setObjectName(QStringLiteral("mainButton"));
    m_main->setFixedHeight(50);
    m_main->setCursor(Qt::PointingHandCursor);
    m_main->setFont(theme::font(12, true));
    m_main->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; }"
                       "QPushButton:hover { background: %2; }")
            .arg(theme::primary.name(), theme::primaryDark.name()));
    // The spinner is a child of the button but in no layout, so it is centred by hand in rebuild
    // and on resize.
    m_spinner = new Spinner(22, 3, Qt::white, Qt::transparent, m_main);
    m_spinner->hide();
    column->addWidget(m_main);

    m_mode = new QPushButton(m_form);
    m_mode->setObjectName(QStringLiteral("modeButton"));
    m_mode->setFlat(true);
    m_mode->setCursor(Qt::PointingHandCursor);
    m_mode->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 8px; }").arg(theme::primary.name()));
    column->addWidget(m_mode, 0, Qt::AlignHCenter);

    // Never added to column: it floats over the form, so showing it moves no other widget.
    m_banner = new QLabel(m_form);
    m_banner->setObjectName(QStringLiteral("messageBanner"));
    m_banner->setAlignment(Qt::AlignCenter);
    m_banner->setWordWrap(true);
    m_banner->setFont(theme::font(11));
    m_banner->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: %1; border-radius: 8px; padding: %2px; }")
            .arg(theme::banner.name())
            .arg(kBannerPadding));
    // Only a notice: a click on it reaches whatever lies beneath.
    m_banner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_banner->hide();
    // Room under the mode switch for a two-line banner and the 130 beneath it, so the banner never
    // covers the switch (the way back after a failed registration).
    column->addSpacing(kBannerGap + 2 * QFontMetrics(m_banner->font()).lineSpacing() + 2 * kBannerPadding +
                       4 + kBannerBottom);
    // Installed after the widgets exist, because the filter calls placeBanner, which reads
    // m_banner and m_mode.
    m_form->installEventFilter(this);

    // Pressing Enter in a field does nothing: only the button submits.
    connect(m_main, &QPushButton::clicked, this, &EntryPage::onMainPressed);
    connect(m_mode, &QPushButton::clicked, this, &EntryPage::onModePressed);
    connect(m_logic, &EntryLogic::changed, this, &EntryPage::rebuild);
    // No change signal has come yet, so this first call supplies the button texts and field
    // styles.
    rebuild();
}

void EntryPage::rebuild() {
    m_id->setStyleSheet(fieldStyle(m_logic->idError()));
    // setStyleSheet replaces the whole sheet, including the one from the constructor, so the
    // password character has to be appended again each time.
    m_password->setStyleSheet(fieldStyle(m_logic->passwordError()) +
                              QStringLiteral(" QLineEdit { lineedit-password-character: 8226; }"));
    if (m_logic->isLoading()) {
        m_main->setText(QString());
        m_spinner->move((m_main->width() - m_spinner->width()) / 2,
                        (m_main->height() - m_spinner->height()) / 2);
        m_spinner->show();
    } else {
        m_spinner->hide();
        m_main->setText(m_isLoginMode ? QStringLiteral("로그인") : QStringLiteral("회원가입"));
    }
    m_mode->setText(m_isLoginMode ? QStringLiteral("계정이 없나요? 회원가입")
                                  : QStringLiteral("이미 계정이 있나요? 로그인"));
    const QString message = m_logic->message();
    if (message.isNull()) {
        m_banner->hide();
    } else {
        m_banner->setText(message);
        // Placed after setText, since the height depends on the wrapped text.
        placeBanner();
        m_banner->show();
        m_banner->raise();
    }
}

void EntryPage::placeBanner() {
    // Leaves 24 on either side: a form 400 wide gives a banner 352 wide, starting at x = 24.
    const int width = m_form->width() - 48;
    // heightForWidth is negative for a widget whose height does not depend on its width; the size
    // hint serves then.
    const int height =
        m_banner->heightForWidth(width) > 0 ? m_banner->heightForWidth(width) : m_banner->sizeHint().height();
    // A message taller than the room keeps below the mode switch rather than cover it.
    const int top =
        std::max(m_form->height() - kBannerBottom - height, m_mode->geometry().bottom() + 1 + kBannerGap);
    m_banner->setGeometry(24, top, width, height);
}

bool EntryPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_form && event->type() == QEvent::Resize) {
        placeBanner();
        if (m_logic->isLoading())
            m_spinner->move((m_main->width() - m_spinner->width()) / 2,
                            (m_main->height() - m_spinner->height()) / 2);
    }
    return QWidget::eventFilter(watched, event);
}

void EntryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_openingShown || m_openingMessage.isEmpty())
        return;
    // A page can be shown more than once; the flag is set before the timer fires, so a second show
    // queues no second notice.
    m_openingShown = true;
    // The zero timer lets the show event finish before the modal opens, and passing this as
    // context drops the call if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        ModalHost::alert(this, QStringLiteral("알림"), m_openingMessage, QStringLiteral("확인"));
    });
}

void EntryPage::onMainPressed() {
    // The button stays enabled during a request, so a further press is dropped here.
    if (m_logic->isLoading())
        return;
    const QString id = m_id->text();
    const QString password = m_password->text();
    QPointer<EntryPage> self(this);
    if (m_isLoginMode) {
        m_logic->login(id, password).then([self](bool ok) {
            // A late answer must not pull the user to HomePage from elsewhere, so a page that is
            // gone or hidden does nothing.
            if (!ok || !self || !self->isVisible())
                return;
            if (auto* navigator = qobject_cast<Navigator*>(AuthService::instance().navigatorKey()))
                navigator->replaceAll(new HomePage());
        });
    } else {
        m_logic->regist(id, password).then([self](bool ok) {
            if (!ok || !self)
                return;
            self->m_isLoginMode = true;
            self->m_id->clear();
            self->m_password->clear();
            // Calls rebuild rather than resetErrors, which would wipe the success message that
            // regist has just set.
            self->rebuild();
        });
    }
}

void EntryPage::onModePressed() {
    // Flipped before resetErrors, whose notify leads to rebuild and so to the new texts; no direct
    // call is needed.
    m_isLoginMode = !m_isLoginMode;
    m_id->clear();
    m_password->clear();
    m_logic->resetErrors();
}
