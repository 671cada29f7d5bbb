#include "sync_stream.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

SyncStream::SyncStream(QUrl url, QString token, QObject* parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_token(std::move(token))
    , m_nam(new QNetworkAccessManager(this))
{
}

SyncStream::~SyncStream()
{
    close();
}

void SyncStream::start()
{
    QNetworkRequest request(m_url);
    request.setRawHeader("accept", "text/event-stream");
    request.setRawHeader("cache-control", "no-cache");
    if (!m_token.isEmpty())
        request.setRawHeader("authorization", "Bearer " + m_token.toUtf8());
    request.setTransferTimeout(0); // a run lasts as long as the backend needs
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_reply = m_nam->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &SyncStream::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &SyncStream::onFinished);
}

void SyncStream::close()
{
    m_closed = true;
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void SyncStream::complete(bool ok, const QString& failure)
{
    if (m_completed)
        return;
    m_completed = true;
    m_ok = ok;
    m_failure = failure;
    emit completed();
}

void SyncStream::onReadyRead()
{
    if (m_closed || !m_reply)
        return;
    if (!m_statusChecked) {
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_statusChecked = true;
        if (status != 200) {
            const QString failure = QString::fromUtf8("서버 연결 실패: ") + QString::number(status);
            close();
            emit failedToConnect(failure);
            return;
        }
    }
    const SseLineReader::Result result = m_reader.feed(m_reply->readAll());
    for (const QString& line : result.lines) {
        if (m_closed)
            return;
        emit lineReceived(line);
    }
    if (result.malformed && !m_closed)
        emit readError(QStringLiteral("malformed UTF-8 in the stream"));
}

void SyncStream::onFinished()
{
    if (m_closed || !m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!m_statusChecked) {
        m_statusChecked = true;
        if (status != 200) {
            const QString failure = status > 0 ? QString::fromUtf8("서버 연결 실패: ") + QString::number(status)
                                               : m_reply->errorString();
            close();
            emit failedToConnect(failure);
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
        emit readError(m_reply->errorString());
        return;
    }
    const SseLineReader::Result rest = m_reader.finish();
    for (const QString& line : rest.lines) {
        if (m_closed)
            return;
        emit lineReceived(line);
    }
    if (rest.malformed) {
        emit readError(QStringLiteral("malformed UTF-8 in the stream"));
        return;
    }
    emit ended();
}
