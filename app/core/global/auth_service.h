#pragma once

#include "api_client.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QTimer;
class SecureStore;

enum class LogoutReason { user, timeout, tokenExpired };

// Whether the user is signed in: the bearer token, the one backend client, the inactivity timer.
class AuthService : public QObject {
    Q_OBJECT
public:
    static AuthService& instance();

    static inline const QString tokenKey = QStringLiteral("jwt_token");
    static QString logoutMessage(LogoutReason reason);

    QCoro::Task<> init();
    QCoro::Task<ApiResponse> login(QString id, QString password);
    QCoro::Task<ApiResponse> regist(QString id, QString password);
    QCoro::Task<> logout(LogoutReason reason);
    void resetTimer();

    ApiClient& client() { return *m_client; }
    bool isLoggedIn() const { return m_isLoggedIn; }
    // Empty when signed out.
    QString token() const { return m_token; }

    // The window's stack of screens (a `Navigator`); seen here as an object with a
    // `resetToSignIn(QString)` slot, so the session needs no widgets.
    QObject* navigatorKey() const { return m_navigator; }
    void setNavigator(QObject* navigator);

    SecureStore& secureStore() { return *m_store; }
    void setSecureStore(std::unique_ptr<SecureStore> store);

    int inactivityIntervalMs() const { return m_inactivityMs; }
    void setInactivityIntervalMs(int ms) { m_inactivityMs = ms; }
    bool timerArmed() const;
    int inactivityRemainingMs() const;

private:
    AuthService();
    ~AuthService() override;

    ApiClient* m_client;
    std::unique_ptr<SecureStore> m_store;
    QPointer<QObject> m_navigator;
    QTimer* m_inactivityTimer = nullptr;
    int m_inactivityMs = 600 * 1000;
    bool m_isLoggedIn = false;
    QString m_token;
};
