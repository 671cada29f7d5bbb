#include "sync_stream.h"

#include "core/global/api_client.h"
#include "core/global/detached.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

SyncStream::SyncStream(ApiClient* client, QString pathAndQuery, int idleTimeoutMs, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_path(std::move(pathAndQuery))
    , m_idleTimeoutMs(idleTimeoutMs)
    , m_lineTimer(new QTimer(this)) {
    m_done.reportStarted();
    m_lineTimer->setSingleShot(true);
    connect(m_lineTimer, &QTimer::timeout, this, &SyncStream::onStalled);
}

SyncStream::~SyncStream() {
    close();
    if (!m_completed) {
        // Whoever awaits `completed` would otherwise wait for good (a sign-out deletes the model mid-run).
        m_discarded = true;
        complete(false, QStringLiteral("stream discarded before it ended"));
    }
}

void SyncStream::start() {
    m_reply = m_client ? m_client->openStream(m_path, m_idleTimeoutMs) : nullptr;
    if (!m_reply) {
        refuse(0, QStringLiteral("backend address refused (use https, or http only to this computer)"));
        return;
    }
    connect(m_reply, &QNetworkReply::readyRead, this, &SyncStream::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &SyncStream::onFinished);
    if (m_idleTimeoutMs > 0)
        m_lineTimer->start(m_idleTimeoutMs);
}

void SyncStream::close() {
    m_closed = true;
    m_lineTimer->stop();
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void SyncStream::complete(bool ok, const QString& failure) {
    if (m_completed)
        return;
    m_completed = true;
    m_ok = ok;
    m_failure = failure;
    m_done.reportFinished();
    emit completed();
}

void SyncStream::refuse(int status, const QString& failure) {
    close();
    if (status == 401 && m_client) {
        // Signed out after this stream has unwound: the sign-out may delete its owner.
        QPointer<ApiClient> client = m_client;
        QTimer::singleShot(0, client, [client, path = m_path] {
            if (client)
                runDetached(client->reportStreamError(
                                ApiError(ApiError::Kind::Http, QStringLiteral("HTTP 401 GET ") + path, 401)),
                            QStringLiteral("sync stream"));
        });
    }
    emit failedToConnect(failure);
}

void SyncStream::onReadyRead() {
    if (m_closed || !m_reply)
        return;
    if (!m_statusChecked) {
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_statusChecked = true;
        if (status != 200) {
            refuse(status, QString::fromUtf8("서버 연결 실패: ") + QString::number(status));
            return;
        }
    }
    deliver(m_reader.feed(m_reply->readAll()));
}

bool SyncStream::deliver(const SseLineReader::Result& result) {
    if (!result.lines.isEmpty() && !m_closed && m_idleTimeoutMs > 0)
        m_lineTimer->start(m_idleTimeoutMs);
    for (const QString& line : result.lines) {
        if (m_closed)
            return false;
        emit lineReceived(line);
    }
    if (m_closed)
        return false;
    if (result.failed()) {
        m_lineTimer->stop();
        emit readError(result.tooLong ? QStringLiteral("a line of the stream is longer than %1 bytes")
                                            .arg(SseLineReader::kMaxLineBytes)
                                      : QStringLiteral("malformed UTF-8 in the stream"));
        return false;
    }
    return true;
}

void SyncStream::onStalled() {
    if (m_closed || !m_reply)
        return;
    close();
    emit readError(QStringLiteral("no complete line for %1 ms").arg(m_idleTimeoutMs));
}

void SyncStream::onFinished() {
    if (m_closed || !m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!m_statusChecked) {
        m_statusChecked = true;
        if (status != 200) {
            refuse(status, status > 0 ? QString::fromUtf8("서버 연결 실패: ") + QString::number(status)
                                      : m_reply->errorString());
            return;
        }
        onReadyRead();
        if (m_closed)
            return;
    } else if (m_reply->bytesAvailable() > 0) {
        onReadyRead();
        if (m_closed)
            return;
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        m_lineTimer->stop();
        emit readError(m_reply->errorString());
        return;
    }
    const bool whole = deliver(m_reader.finish());
    m_lineTimer->stop();
    if (whole)
        emit ended();
}
