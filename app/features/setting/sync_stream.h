#pragma once

#include "core/global/sse_line_reader.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// One synchronisation run's connection: a GET of its own (no interceptors, no time-outs) whose body
// is handed over line by line.
class SyncStream : public QObject {
    Q_OBJECT
public:
    SyncStream(QUrl url, QString token, QObject* parent = nullptr);
    ~SyncStream() override;

    void start();
    // Stops reading and closes the connection at once.
    void close();

    // Ends the run once; later calls are ignored.
    void complete(bool ok, const QString& failure = QString());
    bool isCompleted() const { return m_completed; }
    bool succeeded() const { return m_ok; }
    QString failure() const { return m_failure; }

signals:
    void lineReceived(const QString& line);
    // Connection failure or a status other than 200, before any line.
    void failedToConnect(const QString& failure);
    // The connection broke or sent malformed text while streaming.
    void readError(const QString& error);
    // The body ended.
    void ended();
    void completed();

private:
    void onReadyRead();
    void onFinished();

    QUrl m_url;
    QString m_token;
    QNetworkAccessManager* m_nam;
    QPointer<QNetworkReply> m_reply;
    SseLineReader m_reader;
    bool m_statusChecked = false;
    bool m_closed = false;
    bool m_completed = false;
    bool m_ok = false;
    QString m_failure;
};
