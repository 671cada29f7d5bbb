#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

// The one place the bearer token is kept between runs.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

// Holds values for this run only; used when the system store cannot be reached, and by tests.
class MemorySecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QHash<QString, QString> m_values;
};

// The operating system's per-user credential store (QtKeychain). When no keychain backend answers,
// values fall back to memory for the run and one diagnostic line says so; they never reach a plain file.
class KeychainSecureStore : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Zorv"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    void switchToFallback(const QString& reason);

    QString m_service;
    bool m_fallback = false;
    MemorySecureStore m_memory;
};
