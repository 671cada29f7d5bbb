#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

struct RequestOptions {
    int connectTimeoutMs = 10000;
    int receiveTimeoutMs = 10000;
    // A 2xx answer the service compressed is handed over still compressed (`RawResponse::gzipped`), to be
    // inflated with `inflateAnswer` off the UI thread; the network stack would inflate it on the UI thread.
    bool keepCompressed = false;
    // Sent besides the client's own headers (an Idempotency-Key, say).
    QList<std::pair<QByteArray, QByteArray>> headers{};
};

struct ApiResponse {
    int status = 0;
    QJsonValue body; // decoded JSON, or the text itself when the answer is not JSON
};

// A 2xx answer whose body is left undecoded, for answers decoded on a worker.
struct RawResponse {
    int status = 0;
    QByteArray bytes;
    bool gzipped = false; // only with `RequestOptions::keepCompressed`
};

// The gzip body of an answer, inflated; throws ApiError (connection kind) for a damaged one or one that
// inflates far beyond its size (the network stack's own bounds). Call it on a worker for large answers.
QByteArray inflateAnswer(const QByteArray& gzipped, const QString& what);

// A request that did not end in 2xx: a non-2xx answer (status > 0, body decoded),
// or a time-out / connection failure (no response, status 0).
class ApiError : public std::exception {
public:
    enum class Kind { Http, Timeout, Connection, InsecureUrl };

    ApiError(Kind kind, QString text, int status = 0, QJsonValue body = {});
    // A connection that was never made (refused, unknown host): the request did not leave.
    static ApiError notSent(QString text);

    Kind kind() const { return m_kind; }
    bool hasResponse() const { return m_kind == Kind::Http; }
    // No answer came although the service may have received the request (a time-out, a connection lost
    // on the way): a write may or may not have been done.
    bool outcomeUnknown() const {
        return m_kind == Kind::Timeout || (m_kind == Kind::Connection && !m_notSent);
    }
    int status() const { return m_status; }
    const QJsonValue& body() const { return m_body; }
    QString text() const { return m_text; }
    // "errorCode" of the answer's body, empty when there is none.
    QString errorCode() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_text;
    int m_status;
    QJsonValue m_body;
    QByteArray m_what;
    bool m_notSent = false;
};

class ApiClient : public QObject {
    Q_OBJECT
public:
    explicit ApiClient(QObject* parent = nullptr);

    // The configured origin: ZORV_BASE_URL from the environment, else the build setting.
    static QString configuredBaseUrl();
    // Plain http is allowed only to loopback so the bearer token never travels in the clear.
    static bool isAllowedBaseUrl(const QUrl& url);

    QString baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QString& url);

    using TokenProvider = std::function<QString()>;
    using ErrorInterceptor = std::function<QCoro::Task<>(const ApiError&)>;
    void setInterceptors(TokenProvider requestHook, ErrorInterceptor errorHook);

    QCoro::Task<ApiResponse> get(QString path, RequestOptions options = {});
    QCoro::Task<ApiResponse> post(QString path, QJsonValue body, RequestOptions options = {});
    // A POST whose JSON body is already encoded (large bodies are encoded on a worker, in their own key
    // order).
    QCoro::Task<ApiResponse> postEncoded(QString path, QByteArray json, RequestOptions options = {});
    // The same request, interceptors and errors as get(), but a 2xx body is handed over as bytes.
    QCoro::Task<RawResponse> getBytes(QString path, RequestOptions options = {});
    // An open-ended GET read as it arrives (server-sent events), under the same address rule and bearer
    // header as every request. `idleTimeoutMs` ends it when nothing at all arrives for that long. Returns
    // nullptr when the address is refused. The caller owns the reply.
    QNetworkReply* openStream(const QString& pathAndQuery, int idleTimeoutMs);
    // A stream that failed goes through the same error interceptor (a 401 signs out).
    QCoro::Task<> reportStreamError(ApiError error);

private:
    QCoro::Task<RawResponse> send(QByteArray method, QString path, std::optional<QByteArray> payload,
                                  RequestOptions options);

    QNetworkAccessManager* m_nam;
    QString m_baseUrl;
    bool m_baseUrlAllowed = false;
    TokenProvider m_tokenProvider;
    ErrorInterceptor m_errorInterceptor;
};

// Decodes a response body: JSON when it parses, otherwise the text as a JSON string.
QJsonValue decodeBody(const QByteArray& bytes);
