#include "api_client.h"

#include "stall_meter.h"

#include <QCoro/QCoroNetworkReply>
#include <QDebug>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <zlib.h>

#include <algorithm>

#ifndef ZORV_DEFAULT_BASE_URL
#define ZORV_DEFAULT_BASE_URL "http://127.0.0.1:8080"
#endif

ApiError::ApiError(Kind kind, QString text, int status, QJsonValue body)
    : m_kind(kind)
    , m_text(std::move(text))
    , m_status(status)
    , m_body(std::move(body))
    , m_what(m_text.toUtf8()) {}

ApiError ApiError::notSent(QString text) {
    ApiError error(Kind::Connection, std::move(text));
    error.m_notSent = true;
    return error;
}

QString ApiError::errorCode() const {
    if (!m_body.isObject())
        return {};
    const QJsonValue code = m_body.toObject().value(QStringLiteral("errorCode"));
    return code.isString() ? code.toString() : QString();
}

QJsonValue decodeBody(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return QJsonValue();
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error == QJsonParseError::NoError) {
        if (doc.isObject())
            return doc.object();
        if (doc.isArray())
            return doc.array();
    }
    // Scalars at top level and non-JSON answers are kept as text.
    const QByteArray trimmed = bytes.trimmed();
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + trimmed + "]", &err);
    if (err.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return wrapped.array().first();
    return QString::fromUtf8(bytes);
}

ApiClient::ApiClient(QObject* parent)
    : QObject(parent)
    , m_nam(new QNetworkAccessManager(this)) {
    m_nam->setAutoDeleteReplies(false);
    setBaseUrl(configuredBaseUrl());
}

QString ApiClient::configuredBaseUrl() {
    const QByteArray env = qgetenv("ZORV_BASE_URL");
    return env.isEmpty() ? QStringLiteral(ZORV_DEFAULT_BASE_URL) : QString::fromUtf8(env);
}

bool ApiClient::isAllowedBaseUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

void ApiClient::setBaseUrl(const QString& url) {
    QString trimmed = url.trimmed();
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    m_baseUrl = trimmed;
    m_baseUrlAllowed = isAllowedBaseUrl(QUrl(trimmed));
    if (!m_baseUrlAllowed)
        qDebug().noquote() << "backend address refused (use https, or http only to this computer):"
                           << trimmed;
}

void ApiClient::setInterceptors(TokenProvider requestHook, ErrorInterceptor errorHook) {
    m_tokenProvider = std::move(requestHook);
    m_errorInterceptor = std::move(errorHook);
}

QByteArray inflateAnswer(const QByteArray& gzipped, const QString& what) {
    const auto damaged = [&what](const char* why) {
        return ApiError(ApiError::Kind::Connection,
                        QStringLiteral("damaged compressed answer (%1): %2").arg(QLatin1String(why), what));
    };
    // The network stack's bounds for an answer that inflates suspiciously far.
    constexpr qint64 bombFloor = 10 * 1024 * 1024;
    constexpr qint64 bombRatio = 40;
    constexpr qint64 hardLimit = qint64(1) << 30;

    if (gzipped.isEmpty())
        return {};
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        throw damaged("inflate");
    QByteArray out;
    out.resize(std::min<qint64>(std::max<qint64>(qint64(gzipped.size()) * 4, 4096), hardLimit));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzipped.constData()));
    qint64 inputLeft = gzipped.size();
    qint64 produced = 0;
    int result = Z_OK;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= hardLimit) {
                inflateEnd(&stream);
                throw damaged("too large");
            }
            out.resize(std::min<qint64>(qint64(out.size()) * 2, hardLimit));
        }
        if (stream.avail_in == 0 && inputLeft > 0) {
            stream.avail_in = uInt(std::min<qint64>(inputLeft, 1 << 30));
            inputLeft -= stream.avail_in;
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = uInt(std::min<qint64>(qint64(out.size()) - produced, 1 << 30));
        const uInt before = stream.avail_out;
        result = inflate(&stream, Z_NO_FLUSH);
        produced += before - stream.avail_out;
        if (produced > bombFloor && produced / std::max<qint64>(1, qint64(gzipped.size())) > bombRatio) {
            inflateEnd(&stream);
            throw damaged("inflates too far");
        }
        if (result == Z_STREAM_END) {
            if (stream.avail_in == 0 && inputLeft == 0)
                break;
            inflateReset(&stream); // gzip members one after another make one body
            result = Z_OK;
            continue;
        }
        if (result == Z_OK || (result == Z_BUF_ERROR && (stream.avail_in > 0 || inputLeft > 0)))
            continue;
        break; // damaged, or the input ended before the stream did
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw damaged("truncated or corrupt");
    out.truncate(produced);
    return out;
}

QCoro::Task<ApiResponse> ApiClient::get(QString path, RequestOptions options) {
    const RawResponse raw = co_await send("GET", std::move(path), std::nullopt, options);
    co_return ApiResponse{raw.status, decodeBody(raw.bytes)};
}

QCoro::Task<ApiResponse> ApiClient::post(QString path, QJsonValue body, RequestOptions options) {
    QByteArray payload;
    if (body.isObject())
        payload = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        payload = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    else
        payload = QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    const RawResponse raw = co_await send("POST", std::move(path), std::move(payload), options);
    co_return ApiResponse{raw.status, decodeBody(raw.bytes)};
}

QCoro::Task<ApiResponse> ApiClient::postEncoded(QString path, QByteArray json, RequestOptions options) {
    const RawResponse raw = co_await send("POST", std::move(path), std::move(json), options);
    co_return ApiResponse{raw.status, decodeBody(raw.bytes)};
}

QCoro::Task<RawResponse> ApiClient::getBytes(QString path, RequestOptions options) {
    return send("GET", std::move(path), std::nullopt, std::move(options));
}

QNetworkReply* ApiClient::openStream(const QString& pathAndQuery, int idleTimeoutMs) {
    if (!m_baseUrlAllowed)
        return nullptr;
    QNetworkRequest request(QUrl(m_baseUrl + pathAndQuery));
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Cache-Control", "no-cache");
    if (m_tokenProvider) {
        const QString token = m_tokenProvider();
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    }
    // Any bytes, keep-alive comments included, restart the transfer time-out.
    request.setTransferTimeout(idleTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return m_nam->get(request);
}

QCoro::Task<> ApiClient::reportStreamError(ApiError error) {
    if (m_errorInterceptor)
        co_await m_errorInterceptor(error);
}

namespace {
QString describe(const char* what, const QByteArray& method, const QString& path) {
    return QString::fromLatin1(what) + QLatin1Char(' ') + QString::fromLatin1(method) + QLatin1Char(' ') +
           path;
}
} // namespace

QCoro::Task<RawResponse> ApiClient::send(QByteArray method, QString path, std::optional<QByteArray> body,
                                         RequestOptions options) {
    if (!m_baseUrlAllowed) {
        ApiError error(ApiError::Kind::InsecureUrl, describe("backend address refused:", method, m_baseUrl));
        if (m_errorInterceptor)
            co_await m_errorInterceptor(error);
        throw error;
    }

    QNetworkRequest request(QUrl(m_baseUrl + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setRawHeader("Accept", "application/json");
    if (m_tokenProvider) {
        const QString token = m_tokenProvider();
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    }
    if (options.receiveTimeoutMs > 0)
        request.setTransferTimeout(options.receiveTimeoutMs);
    // Asking for gzip ourselves makes the network stack hand the body over as it came.
    if (options.keepCompressed)
        request.setRawHeader("Accept-Encoding", "gzip");
    for (const auto& [name, value] : options.headers)
        request.setRawHeader(name, value);

    QNetworkReply* reply = body ? m_nam->post(request, *body) : m_nam->sendCustomRequest(request, method);
    QPointer<QNetworkReply> guard(reply);

    // Connecting and sending have their own bound; the transfer time-out covers a silent answer.
    bool connectTimedOut = false;
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    if (options.connectTimeoutMs > 0) {
        QObject::connect(&connectTimer, &QTimer::timeout, reply, [&connectTimedOut, reply] {
            connectTimedOut = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &connectTimer, &QTimer::stop);
        connectTimer.start(options.connectTimeoutMs);
    }

    // Taken in as it arrives: one copy of a 20 MB answer at the end cost the UI thread a long frame.
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &received] {
        if (received.isEmpty()) {
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (announced > 0 && announced < (qint64(1) << 30))
                received.reserve(announced);
        }
        received += reply->readAll();
    });

    co_await reply;
    connectTimer.stop();
    // Writes are named for the stall log while their answer is taken in (and shortly after, as the caller
    // applies it); reads are named by the loads that make them.
    std::optional<StallMeter::Activity> answering;
    if (method != "GET")
        answering.emplace(QStringLiteral("write ") + QString::fromLatin1(method) + QLatin1Char(' ') + path);

    received += reply->readAll();
    const QByteArray bytes = std::move(received);
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError netError = reply->error();
    const QString errorText = reply->errorString();
    const bool gzipped = options.keepCompressed && reply->rawHeader("Content-Encoding").trimmed().toLower() ==
                                                       QByteArrayLiteral("gzip");
    reply->deleteLater();

    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    std::optional<ApiError> error;
    if (status > 0) {
        if (status >= 200 && status <= 299)
            co_return RawResponse{status, bytes, gzipped};
        QJsonValue errorBody;
        try {
            errorBody = decodeBody(gzipped ? inflateAnswer(bytes, path) : bytes); // an error's body is small
        } catch (const ApiError&) {
        }
        error.emplace(ApiError::Kind::Http, describe("HTTP", QByteArray::number(status) + ' ' + method, path),
                      status, errorBody);
    } else if (connectTimedOut || netError == QNetworkReply::TimeoutError ||
               netError == QNetworkReply::OperationCanceledError) {
        error.emplace(ApiError::Kind::Timeout, describe("time-out:", method, path));
    } else {
        const QString text =
            describe("connection failed:", method, path) + QLatin1String(" (") + errorText + QLatin1Char(')');
        const bool neverConnected =
            netError == QNetworkReply::ConnectionRefusedError || netError == QNetworkReply::HostNotFoundError;
        error.emplace(neverConnected ? ApiError::notSent(text) : ApiError(ApiError::Kind::Connection, text));
    }

    if (m_errorInterceptor)
        co_await m_errorInterceptor(*error);
    throw *error;
}
