#include "product_model.h"

#include "core/global/market.h"
#include "json_error.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
bool absent(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

// Text of a key, `fallback` when absent; any other type fails the record.
QString text(const QJsonObject& json, const QString& key, const QString& fallback) {
    const QJsonValue v = json.value(key);
    if (absent(v))
        return fallback;
    if (!v.isString())
        throw JsonError(QStringLiteral("\"%1\" is not text").arg(key).toStdString());
    return v.toString();
}

// The first present key wins.
QString textOf(const QJsonObject& json, const QString& first, const QString& second,
               const QString& fallback) {
    return absent(json.value(first)) ? text(json, second, fallback) : text(json, first, fallback);
}

QString plainText(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (d == std::floor(d) && std::abs(d) < 9.2e18)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

QDateTime parseDate(const QJsonObject& json) {
    const QString raw =
        textOf(json, QStringLiteral("represent_reg_date"), QStringLiteral("reg_date"), QString());
    QDateTime parsed = QDateTime::fromString(raw, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(raw, Qt::ISODate);
    if (!parsed.isValid()) {
        const QDate day = QDate::fromString(raw, Qt::ISODate);
        if (day.isValid())
            parsed = day.startOfDay();
    }
    return parsed.isValid() ? parsed : QDateTime::currentDateTime();
}
} // namespace

namespace product_json {

double _parsePrice(const QJsonValue& value) {
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? d : 0;
    }
    return 0;
}

qint64 parseId(const QJsonValue& value) {
    if (absent(value))
        return 0;
    bool ok = false;
    const qint64 id = plainText(value).toLongLong(&ok);
    if (value.isDouble() && value.toDouble() != std::floor(value.toDouble()))
        return 0;
    return ok ? id : 0;
}

int _getPlatformWeight(const QString& raw) {
    const QString t = raw.toLower();
    if (t.contains(QLatin1String("naver")) || t.contains(QStringLiteral("네이버")))
        return 1;
    if (t.contains(QLatin1String("zigzag")) || t.contains(QStringLiteral("지그재그")))
        return 2;
    if (t.contains(QLatin1String("ably")) || t.contains(QStringLiteral("에이블리")))
        return 3;
    if (t.contains(QLatin1String("cafe24")) || t.contains(QStringLiteral("카페24")))
        return 4;
    return 5;
}

} // namespace product_json

ProductOption ProductOption::fromJson(const QJsonObject& json) {
    ProductOption o;
    o.id = product_json::parseId(json.value(QStringLiteral("id")));
    const QJsonValue config = json.value(QStringLiteral("option_config"));
    o.optionConfig = absent(config) ? QString() : plainText(config);
    return o;
}

Product Product::fromJson(const QJsonObject& json) {
    Product p;
    p.id = product_json::parseId(json.value(QStringLiteral("id")));
    p.name = text(json, QStringLiteral("represent_product_name"), QStringLiteral("이름 없음"));
    p.imageUrl = text(json, QStringLiteral("represent_image_url"), QString());
    const QJsonValue repPrice = json.value(QStringLiteral("represent_sale_price"));
    p.price =
        product_json::_parsePrice(absent(repPrice) ? json.value(QStringLiteral("sale_price")) : repPrice);
    p.regDate = parseDate(json);
    const std::pair<const char*, const MarketType*> markets[] = {{"naver_no", &MarketType::naver},
                                                                 {"zigzag_no", &MarketType::zigzag},
                                                                 {"cafe24_no", &MarketType::cafe24},
                                                                 {"ably_no", &MarketType::ably}};
    for (const auto& [key, market] : markets)
        if (!absent(json.value(QLatin1String(key))))
            p.platforms << market;

    QJsonValue options = json.value(QStringLiteral("options"));
    if (options.isString()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(options.toString().toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            qDebug().noquote() << QStringLiteral("JSON 디코딩 에러: ") + error.errorString();
            options = QJsonArray();
        } else {
            options = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        }
    }
    if (options.isArray()) {
        for (const QJsonValue& entry : options.toArray()) {
            if (!entry.isObject())
                continue;
            const QJsonObject o = entry.toObject();
            if (absent(o.value(QStringLiteral("id"))) && absent(o.value(QStringLiteral("option_config"))) &&
                absent(o.value(QStringLiteral("option_name"))))
                continue;
            try {
                p.options << ProductOption::fromJson(o);
            } catch (const std::exception& e) {
                qDebug().noquote() << QStringLiteral("옵션 개별 파싱 에러: ") + QString::fromUtf8(e.what());
            }
        }
    }
    return p;
}

PlatformRegistration PlatformRegistration::fromJson(const QJsonObject& json) {
    PlatformRegistration r;
    r.platform =
        textOf(json, QStringLiteral("platform"), QStringLiteral("platform_name"), QStringLiteral("unknown"));
    r.productName = textOf(json, QStringLiteral("represent_product_name"), QStringLiteral("product_name"),
                           QStringLiteral("이름 없음"));
    r.imageUrl = textOf(json, QStringLiteral("represent_image_url"), QStringLiteral("image_url"), QString());
    const QJsonValue repPrice = json.value(QStringLiteral("represent_sale_price"));
    r.price =
        product_json::_parsePrice(absent(repPrice) ? json.value(QStringLiteral("sale_price")) : repPrice);
    return r;
}
