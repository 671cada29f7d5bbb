#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One product line of one marketplace order, flattened together with the fields of its order.
struct OrderItem {
    QString orderNo;
    QString orderDate;
    QString buyerName;
    QString productOrderNo;
    QString productOrderStatus = QStringLiteral("PAYED"); // normalised
    std::optional<QString> claimStatus;                   // normalised; none without a claim
    QString optionId;
    qint64 quantity = 0;
    qint64 remainQuantity = 0;
    QString platform; // the marketplace key the order was listed under
    std::optional<QString> representProductName;
    std::optional<QString> representImageUrl;
    QJsonValue optionConfig = QJsonValue::Undefined; // as received; undefined when absent
    // Where the parcel goes (the packing export); "" when the marketplace did not say.
    QString receiverName;
    QString receiverPhone;
    QString zipCode;
    QString address;
    QString deliveryMemo;
    // Packed at the desk and not yet given a tracking number; the carrier and number once one was taken.
    bool awaitingTracking = false;
    QString courier;
    QString trackingNo;
    // `orderDate` read once (on the worker that builds the lines): ms since the epoch, when it reads.
    std::optional<qint64> orderTimeMs;

    // What the sales statistics and the order recommendation read of the line, as they read it.
    struct Sales {
        QString productKey;     // text of "product_id", else of "product_no"; "" when neither
        qint64 quantity = 1;    // "quantity" as a whole number; 1 when missing or not one
        bool cancelled = false; // its marketplace status names a cancellation or a return
        // "order_date", else "orderDate", as an ISO 8601 date-time or date (a date alone at its start).
        std::optional<qint64> orderedAtMs;
    } sales;

    // `line` is the merged map of an order and one of its lines.
    static OrderItem fromJson(const QJsonObject& line, const QString& platform);
};

namespace order_json {
// Marketplaces in the order the screens walk them: naver, zigzag, cafe24, ably, then any other key
// alphabetically.
QStringList marketOrder(const QJsonObject& data);
// Every line of the raw order answer's "data", marketplace after marketplace, order after order, line
// after line. A marketplace whose value is not a list and an order without a "products" list add none.
// Each line reads as the merge of its order's entries and its own (the line wins); "product_name" and
// "image_url", when present, serve as "represent_product_name" and "represent_image_url".
QList<OrderItem> flatten(const QJsonObject& data);
// A large answer is read in two halves on two threads.
// The text of a line's option value as the screens and keys use it (the scalar text of json_text); "" for
// none, null, lists and objects.
QString optionText(const QJsonValue& option);
// A line's "quantity" as the sales statistics count it: a whole number; 1 when missing, null or not one.
qint64 salesQuantity(const QJsonValue& value);
} // namespace order_json
