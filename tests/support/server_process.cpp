#include "server_process.h"

#include <QDeadlineTimer>
#include <QProcess>

ServerProcess::ServerProcess() = default;

ServerProcess::~ServerProcess() {
    stop();
}

bool ServerProcess::start() {
    const QString binary = qEnvironmentVariable("ZORV_SERVER_BIN");
    if (binary.isEmpty()) {
        m_error = QStringLiteral("ZORV_SERVER_BIN is not set");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setProgram(binary);
    m_process->setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                             QStringLiteral("--db"),
                             QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("zorv.db")),
                             QStringLiteral("--data-dir"), m_dir.path()});
    if (m_cheapHashes) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZORV_TEST_HASH_LIMITS"), QStringLiteral("1"));
        m_process->setProcessEnvironment(environment);
    }
    m_process->start();
    if (!m_process->waitForStarted(10000)) {
        m_error = m_process->errorString();
        return false;
    }
    QByteArray out;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        m_process->waitForReadyRead(200);
        out += m_process->readAllStandardOutput();
        const int at = out.indexOf("listening on ");
        const int end = out.indexOf('\n', at);
        if (at >= 0 && end > at) {
            m_baseUrl = QString::fromUtf8(out.mid(at + 13, end - at - 13)).trimmed();
            return true;
        }
        if (m_process->state() != QProcess::Running) {
            m_error = QString::fromUtf8(m_process->readAllStandardError());
            return false;
        }
    }
    m_error = QStringLiteral("the service did not say where it listens");
    return false;
}

void ServerProcess::stop() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
        m_process->waitForFinished(2000);
    }
    m_process.reset();
}
