#include "fake_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

QJsonValue FakeBackend::Request::json() const {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return {};
}

FakeBackend::Response FakeBackend::Response::json(int status, const QJsonValue& body, int delayMs) {
    Response r;
    r.status = status;
    r.delayMs = delayMs;
    if (body.isObject())
        r.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        r.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    else
        r.body = QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return r;
}

FakeBackend::Response FakeBackend::Response::text(int status, const QByteArray& body,
                                                  const QByteArray& type) {
    Response r;
    r.status = status;
    r.body = body;
    r.contentType = type;
    return r;
}

FakeBackend::FakeBackend(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &FakeBackend::onConnection);
    m_server->listen(QHostAddress::LocalHost, 0);
}

FakeBackend::~FakeBackend() = default;

QString FakeBackend::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort());
}

quint16 FakeBackend::port() const {
    return m_server->serverPort();
}

void FakeBackend::on(const QByteArray& method, const QString& path, Response response) {
    on(method, path, [response = std::move(response)](const Request&) { return response; });
}

void FakeBackend::on(const QByteArray& method, const QString& path, Handler handler) {
    m_routes[QString::fromLatin1(method) + QLatin1Char(' ') + path] = std::move(handler);
}

void FakeBackend::clearRoutes() {
    m_routes.clear();
}

QList<FakeBackend::Request> FakeBackend::requestsTo(const QString& path) const {
    QList<Request> out;
    for (const Request& r : m_requests)
        if (r.path == path)
            out << r;
    return out;
}

void FakeBackend::close() {
    m_server->close();
}

void FakeBackend::onConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            m_buffers[socket].append(socket->readAll());
            tryHandle(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeBackend::tryHandle(QTcpSocket* socket) {
    QByteArray& buffer = m_buffers[socket];
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    const QUrl target(QStringLiteral("http://x") + QString::fromLatin1(requestLine.value(1)));
    request.path = target.path();
    request.query = target.query();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    const int length = request.headers.value("content-length", "0").toInt();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);
    m_requests << request;
    emit requestReceived(request.path);

    const auto route =
        m_routes.constFind(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path);
    const Response response =
        route != m_routes.cend()
            ? (*route)(request)
            : Response::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("not found")}});
    if (response.hang)
        return;
    QPointer<QTcpSocket> guard(socket);
    if (response.drop) {
        QTimer::singleShot(response.delayMs, this, [guard] {
            if (guard)
                guard->abort();
        });
        return;
    }
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, [this, guard, response] {
            if (guard)
                respond(guard, response);
        });
    else
        respond(socket, response);
}

void FakeBackend::respond(QTcpSocket* socket, const Response& response) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    for (const QByteArray& h : response.extraHeaders)
        head += h + "\r\n";
    head += "Connection: close\r\n";
    if (response.chunks.isEmpty()) {
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
        socket->write(head + response.body);
        socket->disconnectFromHost();
        return;
    }
    head += "Cache-Control: no-cache\r\n\r\n";
    socket->write(head);
    QPointer<QTcpSocket> guard(socket);
    int at = 0;
    for (const auto& [delay, chunk] : response.chunks) {
        at += delay;
        QTimer::singleShot(at, this, [guard, chunk] {
            if (guard) {
                guard->write(chunk);
                guard->flush();
            }
        });
    }
    QTimer::singleShot(at + 1, this, [guard] {
        if (guard)
            guard->disconnectFromHost();
    });
}
