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
};
