#pragma once

#include "core/global/market.h"
#include "core/global/observable.h"
#include "core/global/user_feedback.h"
#include "core/global/user_write.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class SenderLogic;
class SyncStream;

// Model of the settings page: marketplace connection status, credentials, the Cafe24 authorisation
// and the synchronisation stream.
class SettingLogic : public Observable {
    Q_OBJECT
public:
    explicit SettingLogic(QObject* parent = nullptr);

    MarketStatus status(const MarketType& market) const;
    // Naver, Zigzag, Cafe24, always all three.
    const QList<QPair<const MarketType*, MarketStatus>>& statuses() const { return m_statuses; }

    std::function<void()> onSyncCompleted;
    // A run whose stream sends no complete line (not even the service's keep-alive comments) for this
    // long has failed.
    int streamIdleTimeoutMs = 45000;

    // The "발송인 정보" card's model, read with the statuses.
    SenderLogic* sender() const { return m_sender; }

    QCoro::Task<> loadDatas();
    QCoro::Task<> loadDataReload();
    QCoro::Task<> _checkAllConnections(bool notifyListeners = true);

    QCoro::Task<> registerNaver(QObject* page, QString applicationId, QString applicationSecret);
    QCoro::Task<> registerZigzag(QObject* page, QString accessKey, QString secretKey);
    QCoro::Task<> registerCafe24(QObject* page, QString mallId);
    QCoro::Task<> _processDeepLink(QUrl uri, QObject* page);

    QCoro::Task<> syncNaver(QObject* page);
    QCoro::Task<> syncZigzag(QObject* page);
    QCoro::Task<> syncCafe24(QObject* page);
    QCoro::Task<> _startSyncStream(QObject* page, QString key, QString label);

    // The insertion-ordered progress texts of the run under way (or the last one).
    const QList<QPair<QString, QString>>& progress() const { return m_progress; }

private:
    // A registration under the window's cover, from its start until this is dropped.
    struct Registration {
        BusyScope running;
        std::unique_ptr<UserFeedback> loading;
    };
    // Nothing when one runs already or the page is gone.
    std::unique_ptr<Registration> startRegistration(QObject* page);
    QCoro::Task<> registerKeys(QObject* page, QString path, QJsonObject config, QString failureText,
                               QString errorText);
    QCoro::Task<> sync(QObject* page, const MarketType& market, QString overlayText);
    SyncStream* openStream(const QString& pathAndQuery, const QPointer<QObject>& page, const QString& label);
    void handleLine(SyncStream* stream, const QPointer<QObject>& page, const QString& label,
                    const QString& line);

    QList<QPair<const MarketType*, MarketStatus>> m_statuses;
    // Checks may overlap (after a registration, after a sync): only the latest started one may set the
    // statuses, so an older answer arriving late never puts back what came before the sync.
    quint64 m_lastCheck = 0;
    QList<QPair<QString, QString>> m_progress;
    // A registration runs (one at a time: a second save meanwhile does nothing).
    bool m_registering = false;
    SenderLogic* m_sender;
};
