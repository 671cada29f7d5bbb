#pragma once

#include <QList>
#include <QString>

enum class AuthField { applicationId, applicationSecret, accessKey, secretKey, mallId };

// One of the four marketplaces. Exactly four instances exist; compare them by address.
class MarketType {
public:
    const QString key;
    const QString label;
    const QList<AuthField> authFields;

    static const MarketType naver;
    static const MarketType zigzag;
    static const MarketType cafe24;
    static const MarketType ably;

    // Naver, Zigzag, Cafe24: the marketplaces that can be connected, in settings order.
    static const QList<const MarketType*>& connectable();
    static const QList<const MarketType*>& all();
    static const MarketType* fromKey(const QString& key);

    MarketType(const MarketType&) = delete;
    MarketType& operator=(const MarketType&) = delete;

private:
    MarketType(QString key, QString label, QList<AuthField> fields);
};

// Connection status of one marketplace as the backend reports it; all false means not registered.
struct MarketStatus {
    bool registered = false;
    bool isLinked = false;
    bool isSynced = false;

    bool operator==(const MarketStatus&) const = default;
};
