#include "setting_logic.h"

#include "sender_logic.h"

#include "core/global/detached.h"

#include "core/global/auth_service.h"
#include "core/global/consent_browser.h"
#include "core/global/secure_store.h"
#include "core/global/user_write.h"
#include "sync_stream.h"

#include <QCoro/QCoroFuture>

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QJsonDocument>
#include <QUrlQuery>

namespace {
const QString kStatusPath = QStringLiteral("/api/status");
const QString kNaverPath = QStringLiteral("/api/register-naver");
const QString kZigzagPath = QStringLiteral("/api/register-zigzag");
const QString kCafe24Path = QStringLiteral("/api/register-cafe24");
const QString kStatusError = QStringLiteral("API 연동 상태 체크 실패: ");
const QString kSaved = QStringLiteral("저장 완료");
const QString kCafe24Prepare = QStringLiteral("연동 준비에 실패했습니다.");
const QString kCafe24Server = QStringLiteral("서버 오류가 발생했습니다.");
const QString kCafe24Ok = QStringLiteral("카페24 연동에 성공했습니다.");
const QString kCafe24Fail = QStringLiteral("카페24 연동에 실패했습니다.");
const QString kSyncFailed = QStringLiteral("동기화 요청을 완료하지 못했습니다.");
const QString kSseDetail = QStringLiteral("🚨 [SSE] 통신 에러 상세: ");
const QString kSseCleanup = QStringLiteral("🧹 [SSE] Native 스트림 리소스 정리 완료");
const QString kSseDropped = QStringLiteral("🚨 [SSE] 스트림 통신 중 끊김 (onError): ");
const QString kSseDroppedUser = QStringLiteral("서버와의 스트림 연결이 끊어졌습니다.");
const QString kSseEnded = QStringLiteral("🛑 [SSE] 스트림이 종료되었습니다 (onDone).");
const QString kDoneLog = QStringLiteral("✅ 서버에서 동기화 완료 신호 수신!");
const QString kErrorLog = QStringLiteral("❌ 서버 에러 신호 수신: ");
const QString kParseLog = QStringLiteral("🚨 파싱 에러 (무시됨): ");
const QString kMessage = QStringLiteral("message");
const QString kResult = QStringLiteral("result");
const QString kSuccess = QStringLiteral("success");
const QString kLinkedMarkets = QStringLiteral("linkedMarkets");
const QString kIsLinked = QStringLiteral("isLinked");
const QString kIsSynced = QStringLiteral("isSynced");
const QString kAuthUrl = QStringLiteral("authUrl");
const QString kSyncPath = QStringLiteral("/api/sync");
const QString kMarket = QStringLiteral("market");
const QString kStatus = QStringLiteral("status");

bool stillShown(QObject* page) {
    return UserFeedback::of(page)->isShown();
}

// A save closes the credentials dialog and covers the window until the answer comes.
std::unique_ptr<UserFeedback> startSaving(QObject* page) {
    std::unique_ptr<UserFeedback> feedback = UserFeedback::of(page);
    feedback->closeDialog();
    feedback->busy(true);
    return feedback;
}

// Every notification here replaces the current one at once.
void tell(QObject* page, const QString& text, UserFeedback::Kind kind) {
    const std::unique_ptr<UserFeedback> feedback = UserFeedback::of(page);
    if (feedback->isShown())
        feedback->show(kind, text, UserFeedback::defaultMs, true);
}

} // namespace

SettingLogic::SettingLogic(QObject* parent)
    : Observable(parent)
    , m_sender(new SenderLogic(this)) {
    for (const MarketType* market : MarketType::connectable())
        m_statuses.append({market, MarketStatus{}});
}

MarketStatus SettingLogic::status(const MarketType& market) const {
    for (const auto& [type, status] : m_statuses)
        if (type == &market)
            return status;
    return {};
}

QCoro::Task<> SettingLogic::loadDatas() {
    QPointer<SenderLogic> sender(m_sender);
    co_await _checkAllConnections(false);
    if (sender)
        co_await sender->load();
}

QCoro::Task<> SettingLogic::loadDataReload() {
    return _checkAllConnections(true);
}

QCoro::Task<> SettingLogic::_checkAllConnections(bool notifyListeners) {
    QPointer<SettingLogic> self(this);
    const quint64 check = ++m_lastCheck;
    try {
        const ApiResponse response = co_await AuthService::instance().client().get(kStatusPath);
        if (!self || check != m_lastCheck)
            co_return;
        if (response.status == 200) {
            if (!response.body.isObject())
                throw std::runtime_error("unexpected answer");
            const QJsonValue linkedValue = response.body.toObject().value(kLinkedMarkets);
            if (!linkedValue.isUndefined() && !linkedValue.isNull() && !linkedValue.isObject())
                throw std::runtime_error("unexpected linkedMarkets");
            const QJsonObject linked = linkedValue.toObject();
            for (auto& [market, status] : m_statuses) {
                if (!linked.contains(market->key)) {
                    status = MarketStatus{};
                    continue;
                }
                const QJsonObject entry = linked.value(market->key).toObject();
                status = MarketStatus{true, entry.value(kIsLinked).toBool(false),
                                      entry.value(kIsSynced).toBool(false)};
            }
        }
    } catch (const std::exception& error) {
        if (!self || check != m_lastCheck)
            co_return;
        qDebug().noquote() << kStatusError + QString::fromUtf8(error.what());
    }
    if (notifyListeners)
        notify();
}

QCoro::Task<> SettingLogic::registerNaver(QObject* page, QString applicationId, QString applicationSecret) {
    return registerKeys(page, kNaverPath,
                        QJsonObject{{QStringLiteral("applicationId"), applicationId},
                                    {QStringLiteral("applicationSecret"), applicationSecret}},
                        QStringLiteral("저장 실패"), QStringLiteral("오류가 발생했습니다."));
}

QCoro::Task<> SettingLogic::registerZigzag(QObject* page, QString accessKey, QString secretKey) {
    return registerKeys(
        page, kZigzagPath,
        QJsonObject{{QStringLiteral("accessKey"), accessKey}, {QStringLiteral("secretKey"), secretKey}},
        QStringLiteral("연동 실패"), QStringLiteral("알 수 없는 오류가 발생했습니다."));
}

std::unique_ptr<SettingLogic::Registration> SettingLogic::startRegistration(QObject* page) {
    if (!stillShown(page) || m_registering)
        return nullptr;
    return std::unique_ptr<Registration>(new Registration{BusyScope(m_registering, this), startSaving(page)});
}

QCoro::Task<> SettingLogic::registerKeys(QObject* pageArg, QString path, QJsonObject config,
                                         QString failureText, QString errorText) {
    QPointer<QObject> page(pageArg);
    const std::unique_ptr<Registration> registration = startRegistration(page);
    if (!registration)
        co_return;
    UserFeedback* loading = registration->loading.get();
    QPointer<SettingLogic> self(this);
    bool saved = false;
    try {
        const ApiResponse response = co_await AuthService::instance().client().post(
            path, QJsonObject{{QStringLiteral("config"), config}});
        loading->busy(false);
        saved = response.status == 200 && response.body.toObject().value(kResult) == QJsonValue(true);
        if (saved)
            tell(page, messageOr(response.body, kSaved), UserFeedback::Kind::success);
        else
            tell(page, messageOr(response.body, failureText), UserFeedback::Kind::error);
    } catch (const std::exception&) {
        loading->busy(false);
        tell(page, errorText, UserFeedback::Kind::error);
    }
    // The registration runs until the status shows it. A refused or unanswered registration may still
    // have left the keys with the service, so the status is read again after every outcome.
    if (self)
        co_await loadDataReload();
}

QCoro::Task<> SettingLogic::registerCafe24(QObject* pageArg, QString mallId) {
    QPointer<QObject> page(pageArg);
    const std::unique_ptr<Registration> registration = startRegistration(page);
    if (!registration)
        co_return;
    UserFeedback* loading = registration->loading.get();
    QPointer<SettingLogic> self(this);
    const QJsonObject config{{QStringLiteral("mallId"), mallId},
                             {QStringLiteral("platform"), QStringLiteral("windows")}};
    try {
        const ApiResponse response = co_await AuthService::instance().client().post(
            kCafe24Path, QJsonObject{{QStringLiteral("config"), config}});
        const QJsonObject body = response.body.toObject();
        const QJsonValue authUrl = body.value(kAuthUrl);
        if (response.status == 200 && body.value(kSuccess) == QJsonValue(true) && authUrl.isString() &&
            self) {
            // The loading overlay stays beneath the web view until the flow ends.
            co_await ConsentBrowser::instance().open(QUrl(authUrl.toString()), [self, page](const QUrl& uri) {
                if (self)
                    runDetached(self->_processDeepLink(uri, page), QStringLiteral("Cafe24 link"));
            });
            co_return;
        }
        loading->busy(false);
        tell(page, messageOr(response.body, kCafe24Prepare), UserFeedback::Kind::error);
    } catch (const std::exception&) {
        loading->busy(false);
        tell(page, kCafe24Server, UserFeedback::Kind::error);
    }
}

QCoro::Task<> SettingLogic::_processDeepLink(QUrl uri, QObject* pageArg) {
    QPointer<QObject> page(pageArg);
    ConsentBrowser::instance().close();
    UserFeedback::of(page)->busy(false);
    if (!stillShown(page))
        co_return;
    const bool success = QUrlQuery(uri).queryItemValue(kStatus) == kSuccess;
    tell(page, success ? kCafe24Ok : kCafe24Fail,
         success ? UserFeedback::Kind::success : UserFeedback::Kind::error);
    runDetached(_checkAllConnections(true), QStringLiteral("connection status"));
}

QCoro::Task<> SettingLogic::syncNaver(QObject* page) {
    return sync(page, MarketType::naver, QStringLiteral("네이버 동기화중..."));
}

QCoro::Task<> SettingLogic::syncZigzag(QObject* page) {
    return sync(page, MarketType::zigzag, QStringLiteral("지그재그 동기화중..."));
}

QCoro::Task<> SettingLogic::syncCafe24(QObject* page) {
    return sync(page, MarketType::cafe24, QStringLiteral("카페24 동기화중..."));
}

// `market` is one of the MarketType constants, which live as long as the program (and cannot be copied).
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
QCoro::Task<> SettingLogic::sync(QObject* pageArg, const MarketType& market, QString overlayText) {
    QPointer<QObject> page(pageArg);
    const std::unique_ptr<UserFeedback> loading = UserFeedback::of(page);
    loading->busy(true, overlayText);
    try {
        co_await _startSyncStream(page, market.key, market.label);
    } catch (const std::exception& error) {
        qDebug().noquote() << QString::fromUtf8(error.what());
    }
    loading->busy(false);
}

void SettingLogic::handleLine(SyncStream* stream, const QPointer<QObject>& page, const QString& label,
                              const QString& raw) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(':')) || !line.startsWith(QLatin1String("data:")))
        return;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.mid(5).trimmed().toUtf8(), &parseError);
    const QJsonObject event = doc.object();
    const QJsonValue status = event.value(QStringLiteral("status"));
    const QJsonValue message = event.value(kMessage);
    QString problem;
    if (parseError.error != QJsonParseError::NoError)
        problem = parseError.errorString();
    else if (!doc.isObject() || !status.isString())
        problem = QStringLiteral("no status in ") + line;
    else if (!message.isUndefined() && !message.isNull() && !message.isString())
        problem = QStringLiteral("message is not text in ") + line;
    else if (status.toString() == QLatin1String("progress") &&
             !event.value(QStringLiteral("type")).isString())
        problem = QStringLiteral("progress without a type in ") + line;
    if (!problem.isEmpty()) {
        qDebug().noquote() << kParseLog + problem;
        return;
    }

    const QString kind = status.toString();
    if (kind == QLatin1String("progress")) {
        const QString type = event.value(QStringLiteral("type")).toString();
        const QString text = message.toString();
        auto it = std::find_if(m_progress.begin(), m_progress.end(),
                               [&](const auto& p) { return p.first == type; });
        if (it != m_progress.end())
            it->second = text;
        else
            m_progress.append({type, text});
        QStringList texts;
        for (const auto& p : std::as_const(m_progress))
            texts << p.second;
        if (const std::unique_ptr<UserFeedback> feedback = UserFeedback::of(page); feedback->isShown())
            feedback->busy(true, texts.join(QLatin1Char('\n')));
    } else if (kind == QLatin1String("done")) {
        qDebug().noquote() << kDoneLog;
        stream->close();
        tell(page, QStringLiteral("🎉 ") + label + QStringLiteral(" 동기화 완료!"),
             UserFeedback::Kind::success);
        if (onSyncCompleted)
            onSyncCompleted();
        stream->complete(true);
    } else if (kind == QLatin1String("error")) {
        qDebug().noquote() << kErrorLog + message.toString();
        stream->close();
        tell(page, QStringLiteral("동기화 중 에러: ") + message.toString(), UserFeedback::Kind::error);
        stream->complete(false, message.toString());
    }
}

SyncStream* SettingLogic::openStream(const QString& pathAndQuery, const QPointer<QObject>& page,
                                     const QString& label) {
    auto* stream = new SyncStream(&AuthService::instance().client(), pathAndQuery, streamIdleTimeoutMs, this);
    connect(stream, &SyncStream::lineReceived, this,
            [this, stream, page, label](const QString& line) { handleLine(stream, page, label, line); });
    connect(stream, &SyncStream::failedToConnect, this,
            [stream](const QString& failure) { stream->complete(false, failure); });
    connect(stream, &SyncStream::readError, this, [stream, page](const QString& error) {
        qDebug().noquote() << kSseDropped + error;
        tell(page, kSseDroppedUser, UserFeedback::Kind::warning);
        stream->close();
        stream->complete(false, error);
    });
    connect(stream, &SyncStream::ended, this, [stream] {
        if (!stream->isCompleted()) {
            qDebug().noquote() << kSseEnded;
            stream->complete(true);
        }
    });
    stream->start();
    return stream;
}

QCoro::Task<> SettingLogic::_startSyncStream(QObject* pageArg, QString key, QString label) {
    QPointer<QObject> page(pageArg);
    QPointer<SettingLogic> self(this);
    m_progress.clear();
    QUrlQuery query;
    query.addQueryItem(kMarket, key);
    QPointer<SyncStream> stream =
        openStream(kSyncPath + QLatin1Char('?') + query.toString(QUrl::FullyEncoded), page, label);
    co_await stream->whenCompleted();
    if (!self || !stream || stream->isDiscarded())
        co_return;

    if (!stream->succeeded()) {
        qDebug().noquote() << kSseDetail + stream->failure();
        tell(page, kSyncFailed, UserFeedback::Kind::error);
    }
    runDetached(_checkAllConnections(true), QStringLiteral("connection status"));
    stream->close();
    stream->deleteLater();
    qDebug().noquote() << kSseCleanup;
}
