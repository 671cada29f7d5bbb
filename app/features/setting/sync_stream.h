#pragma once

#include "core/global/sse_line_reader.h"

#include <QFuture>
#include <QFutureInterface>
#include <QObject>
#include <QPointer>
#include <QString>

class ApiClient;
class QTimer;
class QNetworkReply;

// One synchronisation run's connection, opened through the shared backend client, whose body is handed
// over line by line. It reports its end exactly once, also when it is destroyed before the run ended.
class SyncStream : public QObject {
    Q_OBJECT
public:
    SyncStream(ApiClient* client, QString pathAndQuery, int idleTimeoutMs, QObject* parent = nullptr);
    ~SyncStream() override;

    void start();
    // Stops reading and closes the connection at once.
    void close();

    // Ends the run once; later calls are ignored.
    void complete(bool ok, const QString& failure = QString());
    bool isCompleted() const { return m_completed; }
    // Finishes when the run ends. Unlike a signal of this object, it also finishes for an awaiter when the
    // stream is destroyed mid-run.
    QFuture<void> whenCompleted() { return m_done.future(); }
    bool succeeded() const { return m_ok; }
    QString failure() const { return m_failure; }
    // Completed by its destruction: whoever waited must not touch it any more.
    bool isDiscarded() const { return m_discarded; }

signals:
    void lineReceived(const QString& line);
    // Connection failure or a status other than 200, before any line.
    void failedToConnect(const QString& failure);
    // The connection broke, fell silent past its time-out, sent no complete line for as long, or sent
    // malformed text or an overlong line while streaming.
    void readError(const QString& error);
    // The body ended.
    void ended();
    void completed();

private:
    void onReadyRead();
    void onFinished();
    // Hands over what the reader made of a chunk; false when the stream ended meanwhile.
    bool deliver(const SseLineReader::Result& result);
    void onStalled();
    // Refused before streaming; a 401 also goes to the client's error handling.
    void refuse(int status, const QString& failure);

    QPointer<ApiClient> m_client;
    QString m_path;
    int m_idleTimeoutMs;
    QPointer<QNetworkReply> m_reply;
    SseLineReader m_reader;
    // Bytes keep the connection's own time-out alive; only complete lines restart this one, so a
    // trickle that never ends a line still ends the run.
    QTimer* m_lineTimer = nullptr;
    bool m_statusChecked = false;
    bool m_closed = false;
    bool m_completed = false;
    bool m_ok = false;
    bool m_discarded = false;
    QString m_failure;
    QFutureInterface<void> m_done;
};
