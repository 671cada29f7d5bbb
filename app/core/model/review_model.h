#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// A product review from one of the seller's marketplaces.
struct Review {
    QString id;
    QString reviewerName;
    QString content;
    double rating = 0; // 0 to 5, halves allowed
    QString productName;
    QString platform;
    bool isAnswered = false;
    QString date; // local "yyyy-MM-dd HH:mm"; "" when unknown (sorts last)

    bool operator==(const Review&) const = default;
    static Review fromJson(const QJsonObject& json);
    // "5.0 ★", "3.5 ★": one fractional digit or more.
    static QString ratingText(double rating);
};

QList<Review> sortedNewestFirst(QList<Review> list);
