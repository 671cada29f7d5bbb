#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

// A scriptable HTTP backend on loopback for client tests. It records every request and answers
// from a table keyed by "METHOD /path"; unknown paths get 404.
class FakeBackend : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path; // without the query
        QString query;
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
        QJsonValue json() const;
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        int delayMs = 0;
        bool hang = false; // never answer (time-out tests)
        bool drop = false; // close the connection after `delayMs` without a byte of answer
        QList<QByteArray> extraHeaders;
        // Streamed answers: each chunk written after its delay, then the connection closes.
        QList<QPair<int, QByteArray>> chunks;

        static Response json(int status, const QJsonValue& body, int delayMs = 0);
        static Response text(int status, const QByteArray& body,
                             const QByteArray& type = "text/html; charset=utf-8");
    };
    using Handler = std::function<Response(const Request&)>;

    explicit FakeBackend(QObject* parent = nullptr);
    ~FakeBackend() override;

    QString baseUrl() const;
    quint16 port() const;

    void on(const QByteArray& method, const QString& path, Response response);
    void on(const QByteArray& method, const QString& path, Handler handler);
    void clearRoutes();

    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requestsTo(const QString& path) const;
    void clearRequests() { m_requests.clear(); }
    // Stops accepting connections (connection-failure tests).
    void close();

signals:
    void requestReceived(const QString& path);

private:
    void onConnection();
    void tryHandle(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const Response& response);

    QTcpServer* m_server;
    QHash<QString, Handler> m_routes;
    QList<Request> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};
