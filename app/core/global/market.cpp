/*
 * Defines the four marketplace objects and the two lists that point at them. fromKey() walks the
 * list from all() and returns the address of one of these static objects, so callers compare
 * pointers and must not delete them. ably is missing from connectable(), yet fromKey() still finds
 * it.
 */
#include "market.h"

MarketType::MarketType(QString k, QString l, QList<AuthField> fields)
    : key(std::move(k))
    , label(std::move(l))
    , authFields(std::move(fields)) {}

const MarketType MarketType::naver(QStringLiteral("naver"), QStringLiteral("네이버"),
                                   {AuthField::applicationId, AuthField::applicationSecret});
const MarketType MarketType::zigzag(QStringLiteral("zigzag"), QStringLiteral("지그재그"),
                                    {AuthField::accessKey, AuthField::secretKey});
const MarketType MarketType::cafe24(QStringLiteral("cafe24"), QStringLiteral("카페24"), {AuthField::mallId});
const MarketType MarketType::ably(QStringLiteral("ably"), QStringLiteral("에이블리"), {});

const QList<const MarketType*>& MarketType::connectable() {
    static const QList<const MarketType*> list{&naver, &zigzag, &cafe24};
    return list;
}

const QList<const MarketType*>& MarketType::all() {
    static const QList<const MarketType*> list{&naver, &zigzag, &cafe24, &ably};
    return list;
}

const MarketType* MarketType::fromKey(const QString& key) {
    for (const MarketType* type : all())
        if (type->key == key)
            return type;
    // The match is exact and case-sensitive, so "Naver" ends here as null.
    return nullptr;
}
