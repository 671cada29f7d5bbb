#include "home_page.h"

#include "core/global/auth_service.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString usernameFromToken(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return {};
    const QByteArray payload = QByteArray::fromBase64(parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding);
    const QJsonValue name = QJsonDocument::fromJson(payload).object().value(QStringLiteral("username"));
    return name.isString() ? name.toString() : QString();
}
} // namespace

HomePage::HomePage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("homePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("homeHeader"));
    header->setFixedHeight(64);
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#homeHeader { background: white; border-bottom: 1px solid %1; }")
                              .arg(theme::divider.name()));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 0, 20, 0);
    auto* mark = new QLabel(header);
    mark->setPixmap(QPixmap(QStringLiteral(":/assets/zorv_text.png")).scaledToHeight(28, Qt::SmoothTransformation));
    headerLayout->addWidget(mark);
    headerLayout->addStretch();
    m_logout = new QPushButton(icons::logout(theme::textSecondary), QString(), header);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    m_logout->setToolTip(QStringLiteral("로그아웃"));
    m_logout->setFlat(true);
    m_logout->setCursor(Qt::PointingHandCursor);
    m_logout->setIconSize(QSize(24, 24));
    headerLayout->addWidget(m_logout);
    layout->addWidget(header);

    const QString name = usernameFromToken(AuthService::instance().token());
    auto* welcome = new QLabel(name.isEmpty() ? QStringLiteral("환영합니다") : name + QStringLiteral("님, 환영합니다"), this);
    welcome->setObjectName(QStringLiteral("welcome"));
    welcome->setAlignment(Qt::AlignCenter);
    welcome->setFont(theme::font(16, true));
    layout->addWidget(welcome, 1);

    connect(m_logout, &QPushButton::clicked, this, [] { AuthService::instance().logout(LogoutReason::user); });
}
