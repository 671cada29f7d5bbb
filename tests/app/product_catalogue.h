#pragma once

// Catalogue answers for the product tests, with and without the window.
#include "core/model/product_model.h"
#include "fake_backend.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace product_catalogue {
inline QJsonObject product(qint64 id, const QString& name, const QStringList& markets,
                           const QString& date = "2026-01-01T00:00:00") {
    QJsonObject o{{"id", id},
                  {"represent_product_name", name},
                  {"represent_sale_price", 10000},
                  {"represent_reg_date", date}};
    for (const QString& m : markets)
        o.insert(m + "_no", QString::number(id * 10));
    return o;
}

// `count` products; product i is newer than i+1, so the list keeps this order.
inline QJsonArray catalogue(int count, const QStringList& markets = QStringList{QStringLiteral("naver")}) {
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list << product(i + 1, QString("상품 %1").arg(i + 1), markets,
                        QDateTime(QDate(2026, 6, 1), QTime(0, 0)).addSecs(-i * 60).toString(Qt::ISODate));
    return list;
}

inline QStringList names(const QList<Product>& list) {
    QStringList out;
    for (const Product& p : list)
        out << p.name;
    return out;
}

// The same answer for the first read and for a reload.
inline void serve(FakeBackend* backend, const QJsonValue& body) {
    backend->on("GET", "/service/product", FakeBackend::Response::json(200, body));
    backend->on("GET", "/service/product/reload", FakeBackend::Response::json(200, body));
}
} // namespace product_catalogue
