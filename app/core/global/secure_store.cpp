/*
 * Stores string values by key, either in a hash or through asynchronous keychain jobs. Each
 * keychain call starts a job, suspends until it finishes and then looks at its error. The first
 * error that counts as an unreachable store sets m_fallback, which is not cleared again, so later
 * reads and writes on that object use m_memory alone.
 */
#include "secure_store.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <qt6keychain/keychain.h>

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value) {
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key) {
    m_values.remove(key);
    co_return;
}

KeychainSecureStore::KeychainSecureStore(QString service)
    : m_service(std::move(service)) {}

namespace {
bool backendMissing(QKeychain::Error error) {
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
           error == QKeychain::OtherError || error == QKeychain::AccessDeniedByUser ||
           error == QKeychain::AccessDenied;
}
} // namespace

void KeychainSecureStore::switchToFallback(const QString& reason) {
    if (m_fallback)
        return;
    m_fallback = true;
    qDebug().noquote() << "secure credential store unavailable (" + reason +
                              "); the sign-in token is kept in memory for this run only";
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    if (!m_fallback) {
        auto* job = new QKeychain::ReadPasswordJob(m_service);
        // The job deletes itself through the event loop after finishing, so its error and text are
        // read right after the await, with no further suspension in between.
        job->setAutoDelete(true);
        job->setKey(key);
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        const QKeychain::Error error = job->error();
        if (error == QKeychain::NoError)
            co_return job->textData();
        if (error == QKeychain::EntryNotFound)
            co_return std::nullopt;
        // Errors outside backendMissing() are answered like a missing entry, and the next read
        // tries the keychain again.
        if (!backendMissing(error))
            co_return std::nullopt;
        switchToFallback(job->errorString());
    }
    // Memory holds only what was written since the switch, so a value saved in the keychain by an
    // earlier run is not found here.
    co_return co_await m_memory.read(key);
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value) {
    if (!m_fallback) {
        auto* job = new QKeychain::WritePasswordJob(m_service);
        job->setAutoDelete(true);
        job->setKey(key);
        job->setTextData(value);
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        if (job->error() == QKeychain::NoError)
            co_return;
        // Unlike read(), every error leads to the fallback, because returning here would lose the
        // value.
        switchToFallback(job->errorString());
    }
    co_await m_memory.write(key, value);
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
    // Memory is cleared first in both modes, so a value kept there cannot outlive the removal.
    co_await m_memory.remove(key);
    if (m_fallback)
        co_return;
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    const QKeychain::Error error = job->error();
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound && backendMissing(error))
        switchToFallback(job->errorString());
}
