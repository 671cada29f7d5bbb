#include "review_model.h"

#include "inquiry_model.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

Review Review::fromJson(const QJsonObject& json)
{
    Review review;
    review.id = ir_json::idText(json);
    review.reviewerName = ir_json::text(json, QStringLiteral("reviewer_name"));
    review.content = ir_json::text(json, QStringLiteral("content"));
    const QJsonValue rating = json.value(QStringLiteral("rating"));
    double value = 0;
    if (rating.isDouble()) {
        value = rating.toDouble();
    } else if (rating.isString()) {
        bool ok = false;
        value = rating.toString().trimmed().toDouble(&ok);
        if (!ok)
            value = 0;
    }
    review.rating = std::isfinite(value) ? std::clamp(value, 0.0, 5.0) : 0.0;
    review.productName = ir_json::text(json, QStringLiteral("product_name"));
    review.platform = ir_json::platformLabel(json);
    review.isAnswered = json.value(QStringLiteral("is_answered")) == QJsonValue(true);
    review.date = ir_json::localDate(json);
    return review;
}

QString Review::ratingText(double rating)
{
    // Shortest form that keeps the value, but never fewer than one fractional digit.
    QString text = QString::number(rating, 'f', 2);
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QLatin1String(".0")))
        text.chop(1);
    return text + QStringLiteral(" ★");
}

QList<Review> sortedNewestFirst(QList<Review> list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const Review& a, const Review& b) { return ir_json::newerFirst(a.date, b.date); });
    return list;
}
