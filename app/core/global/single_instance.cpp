/*
 * Decides through a lock file which process is the first copy and passes later command lines to it
 * over a local socket. Call tryBecomePrimary() first; when it returns false, sendToPrimary()
 * connects to the same name. A message is one compact JSON array of strings ended by a line feed,
 * and its arrival leads to argumentsReceived() in the first copy.
 */
#include "single_instance.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

namespace {
constexpr qint64 kMaxMessage = 1 << 20;

QString runtimeFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    return dir;
}
} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent)
    , m_name(std::move(name)) {}

// Defined here because the header only declares QLockFile, and unique_ptr needs the full type to
// delete it.
SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& name) {
#ifdef Q_OS_WIN
    return name; // \\.\pipe\<name>
#else
    return runtimeFolder() + QLatin1Char('/') + name;
#endif
}

bool SingleInstance::tryBecomePrimary() {
    // The lock decides who is first; connect-else-listen alone races between two fast starts.
    m_lock =
        std::make_unique<QLockFile>(runtimeFolder() + QLatin1Char('/') + m_name + QStringLiteral(".lock"));
    // Zero means a lock never expires by age, so a first copy that runs for days keeps it; a lock
    // whose process is gone can still be taken over.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    const QString name = serverName(m_name);
    // A crashed run can leave its socket file behind, which would make listen() fail. Holding the
    // lock shows that no running copy owns it.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name))
        qDebug().noquote() << "single-instance pipe could not listen:" << m_server->errorString();
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return true;
}

void SingleInstance::acceptConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Bytes may arrive in pieces, so each connection has its own buffer, kept alive by the
        // lambda that captures it.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > kMaxMessage) {
                socket->abort();
                return;
            }
            // JSON escapes line feeds inside strings, so the first raw one is the end of the
            // message.
            const int end = buffer->indexOf('\n');
            if (end < 0)
                return;
            const QJsonDocument doc = QJsonDocument::fromJson(buffer->left(end));
            QStringList arguments;
            // Text that is not a JSON array gives an empty list, and the signal is still emitted.
            for (const QJsonValue& v : doc.array())
                if (v.isString())
                    arguments << v.toString();
            buffer->clear();
            socket->disconnectFromServer();
            emit argumentsReceived(arguments);
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

bool SingleInstance::sendToPrimary(const QStringList& arguments, int timeoutMs) {
    const QByteArray message =
        QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
    // The first copy may still be starting: try for a short while.
    for (int waited = 0; waited <= timeoutMs; waited += 100) {
        QLocalSocket socket;
        socket.connectToServer(serverName(m_name));
        if (socket.waitForConnected(500)) {
            socket.write(message);
            socket.waitForBytesWritten(timeoutMs);
            // The first copy disconnects once it has read a whole line, so this keeps the socket
            // open until then or until the timeout.
            socket.waitForDisconnected(timeoutMs);
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}
