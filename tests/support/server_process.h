#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

// The real zorv-server on a temporary SQLite file and an ephemeral loopback port.
// The binary comes from ZORV_SERVER_BIN (set by ctest).
class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();

    // Tests hash passwords with the cheapest limits (sign-in time is not what they measure); a benchmark
    // of sign-in turns that off.
    void setCheapPasswordHashes(bool cheap) { m_cheapHashes = cheap; }
    // Starts the service; false (with `error()` set) when it did not come up.
    bool start();
    void stop();
    QString baseUrl() const { return m_baseUrl; }
    QString error() const { return m_error; }
    QString dataDir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_baseUrl;
    QString m_error;
    bool m_cheapHashes = true;
};
