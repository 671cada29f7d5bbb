#include "review_model.h"

#include "inquiry_model.h"
#include "record_value.h"

#include <QJsonValue>

#include <algorithm>

namespace {
// Stars from 0 to 5, as a number or its text; anything else reads as 0, with a diagnostic line.
double ratingOf(const QJsonValue& rating) {
    if (rating.isUndefined() || rating.isNull())
        return 0;
    bool ok = rating.isDouble();
    double value = rating.toDouble();
    if (rating.isString())
        value = rating.toString().trimmed().toDouble(&ok);
    if (ok && value >= 0 && value <= 5)
        return value;
    record_value::reportDefault("Review", QLatin1StringView("rating"), rating, QStringLiteral("0"));
    return 0;
}
} // namespace

Review Review::fromJson(const QJsonObject& json) {
    Review review;
    review.id = ir_json::idText(json);
    review.reviewerName = ir_json::text(json, QStringLiteral("reviewer_name"));
    review.content = ir_json::text(json, QStringLiteral("content"));
    review.rating = ratingOf(json.value(QLatin1StringView("rating")));
    review.productName = ir_json::text(json, QStringLiteral("product_name"));
    review.platform = ir_json::platformLabel(json);
    review.isAnswered = record_value::flag(json.value(QLatin1StringView("is_answered")), "Review",
                                           QLatin1StringView("is_answered"));
    review.date = ir_json::localDate(json);
    return review;
}

QString Review::ratingText(double rating) {
    // Shortest form that keeps the value, but never fewer than one fractional digit.
    QString text = QString::number(rating, 'f', 2);
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QLatin1String(".0")))
        text.chop(1);
    return text + QStringLiteral(" ★");
}

QList<Review> sortedNewestFirst(QList<Review> list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Review& a, const Review& b) { return ir_json::newerFirst(a.date, b.date); });
    return list;
}
