#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

class MarketType;

struct ProductOption {
    qint64 id = 0;
    QString optionConfig;

    static ProductOption fromJson(const QJsonObject& json);
};

struct Product {
    qint64 id = 0;
    QString name;
    QString imageUrl;
    double price = 0;
    QDateTime regDate;
    QList<const MarketType*> platforms; // naver, zigzag, cafe24, ably order
    QList<ProductOption> options;

    // Throws JsonError when a text field holds another type.
    static Product fromJson(const QJsonObject& json);
};

// One listing of a product on one marketplace.
struct PlatformRegistration {
    QString platform;
    QString productName;
    QString imageUrl;
    double price = 0;

    static PlatformRegistration fromJson(const QJsonObject& json);
};

namespace product_json {
// None → 0; text parsed as a decimal (0 when it does not parse, so "10,000" is 0); a number as is.
double _parsePrice(const QJsonValue& value);
// Any value's text form as a whole number; 0 otherwise (also for 12.0).
qint64 parseId(const QJsonValue& value);
// 1 naver, 2 zigzag, 3 ably, 4 cafe24, 5 anything else.
int _getPlatformWeight(const QString& text);
} // namespace product_json
