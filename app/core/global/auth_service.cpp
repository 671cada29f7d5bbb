#include "auth_service.h"

#include "core/global/detached.h"

#include "secure_store.h"

#include <QDebug>
#include <QJsonObject>
#include <QTimer>

AuthService& AuthService::instance() {
    static AuthService* service = new AuthService();
    return *service;
}

AuthService::AuthService()
    : m_client(new ApiClient(this))
    , m_store(std::make_unique<KeychainSecureStore>()) {}

AuthService::~AuthService() = default;

QString AuthService::logoutMessage(LogoutReason reason) {
    switch (reason) {
    case LogoutReason::user:
        return QStringLiteral("성공적으로 로그아웃되었습니다.");
    case LogoutReason::timeout:
        return QStringLiteral("장시간 반응이 없어 안전하게 로그아웃되었습니다.");
    case LogoutReason::tokenExpired:
        return QStringLiteral("인증이 만료되었습니다. 다시 로그인해주세요.");
    }
    return {};
}

void AuthService::setNavigator(QObject* navigator) {
    m_navigator = navigator;
}

void AuthService::setSecureStore(std::unique_ptr<SecureStore> store) {
    m_store = std::move(store);
}

bool AuthService::timerArmed() const {
    return m_inactivityTimer && m_inactivityTimer->isActive();
}

int AuthService::inactivityRemainingMs() const {
    return timerArmed() ? m_inactivityTimer->remainingTime() : -1;
}

QCoro::Task<> AuthService::init() {
    m_client->setInterceptors(
        [this] { return m_token; },
        // The client keeps the interceptor, and `error` is the awaiting request's own.
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines,cppcoreguidelines-avoid-reference-coroutine-parameters)
        [this](const ApiError& error) -> QCoro::Task<> {
            if (error.hasResponse() && error.status() == 401)
                co_await logout(LogoutReason::tokenExpired);
        });
    const std::optional<QString> stored = co_await m_store->read(tokenKey);
    m_token = stored.value_or(QString());
    m_isLoggedIn = stored.has_value();
    if (m_isLoggedIn)
        resetTimer();
}

QCoro::Task<ApiResponse> AuthService::login(QString id, QString password) {
    ApiResponse response = co_await m_client->post(
        QStringLiteral("/auth/login"),
        QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("password"), password}});
    if (response.status == 200) {
        const QJsonValue token = response.body.toObject().value(QStringLiteral("token"));
        m_token = token.isString() ? token.toString() : QString();
        if (m_token.isEmpty())
            co_await m_store->remove(tokenKey);
        else
            co_await m_store->write(tokenKey, m_token);
        m_isLoggedIn = true;
        resetTimer();
    }
    co_return response;
}

QCoro::Task<ApiResponse> AuthService::regist(QString id, QString password) {
    co_return co_await m_client->post(
        QStringLiteral("/auth/regist"),
        QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("password"), password}});
}

void AuthService::resetTimer() {
    if (!m_inactivityTimer) {
        m_inactivityTimer = new QTimer(this);
        m_inactivityTimer->setSingleShot(true);
        m_inactivityTimer->setTimerType(Qt::PreciseTimer);
        connect(m_inactivityTimer, &QTimer::timeout, this, [this] {
            runDetached(logout(LogoutReason::timeout), QStringLiteral("sign-out after inactivity"));
        });
    }
    m_inactivityTimer->start(m_inactivityMs);
}

QCoro::Task<> AuthService::logout(LogoutReason reason) {
    if (m_inactivityTimer)
        m_inactivityTimer->stop();
    m_token.clear();
    co_await m_store->remove(tokenKey);
    m_isLoggedIn = false;
    if (m_navigator)
        QMetaObject::invokeMethod(m_navigator, "resetToSignIn", Qt::DirectConnection,
                                  Q_ARG(QString, logoutMessage(reason)));
}
