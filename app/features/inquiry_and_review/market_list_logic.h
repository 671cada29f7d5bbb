#pragma once

#include "core/global/auth_service.h"
#include "core/global/observable.h"
#include "core/global/worker.h"
#include "core/model/inquiry_model.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QPointer>

// A list read from the service with its "/reload" variant: the shape shared by the inquiry and review
// models. The answer is decoded and turned into records on a worker; the UI thread only swaps them in.
template <typename Record> class MarketListLogic : public Observable {
public:
    MarketListLogic(QString path, QString errorPrefix, QObject* parent)
        : Observable(parent)
        , m_path(std::move(path))
        , m_errorPrefix(std::move(errorPrefix)) {}

    const QList<Record>& items() const { return m_items; }
    bool isLoading() const { return m_isLoading; }
    // Once a read has succeeded, an empty list means "nothing there" rather than "not read yet".
    bool hasLoaded() const { return m_hasLoaded; }
    // Records that still wait for the seller.
    int unansweredCount() const {
        return int(
            std::count_if(m_items.cbegin(), m_items.cend(), [](const Record& r) { return !r.isAnswered; }));
    }

    // The first read only: a list already there is kept.
    QCoro::Task<> getData() {
        if (m_items.isEmpty())
            co_await _fetchData(m_path);
    }
    QCoro::Task<> getDataReload() { return _fetchData(m_path + QStringLiteral("/reload")); }

    QCoro::Task<> _fetchData(QString path) {
        QPointer<MarketListLogic> self(this);
        m_isLoading = true;
        notify();
        const QString errorPrefix = m_errorPrefix;
        try {
            auto answer = co_await getOnWorker(AuthService::instance().client(), path,
                                               &MarketListLogic::decode, RequestOptions{10000, 60000});
            if (!self)
                co_return;
            if (answer.status == 200 && answer.value.ok) {
                m_items = std::move(answer.value.records);
                m_hasLoaded = true;
            } else {
                qDebug().noquote() << errorPrefix +
                                          QStringLiteral("HTTP %1, result not true").arg(answer.status);
            }
        } catch (const std::exception& error) {
            qDebug().noquote() << errorPrefix + QString::fromUtf8(error.what());
            if (!self)
                co_return;
        }
        m_isLoading = false;
        notify();
    }

private:
    struct Decoded {
        bool ok = false;
        QList<Record> records;
    };

    static Decoded decode(const QByteArray& bytes) {
        Decoded decoded;
        const QList<QJsonObject> objects = ir_json::envelopeObjects(decodeBody(bytes), decoded.ok);
        decoded.records.reserve(objects.size());
        for (const QJsonObject& object : objects)
            decoded.records << Record::fromJson(object);
        return decoded;
    }

    QString m_path;
    QString m_errorPrefix;
    QList<Record> m_items;
    bool m_isLoading = false;
    bool m_hasLoaded = false;
};
