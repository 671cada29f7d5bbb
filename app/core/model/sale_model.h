#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// One order status's share of a product's sales on one day.
struct SaleStatusDetail {
    double amount = 0;
    qint64 count = 0;

    // Throws JsonError unless "amount" is a number or null and "count" an integer or null.
    static SaleStatusDetail fromJson(const nlohmann::ordered_json& json);
};

using SaleStatuses = QList<QPair<QString, SaleStatusDetail>>; // in the order received

// One product's sales of one day on one marketplace, by order status.
struct DailySaleItem {
    QString date; // as sent, normally yyyy-MM-dd; empty when absent
    std::optional<QString> productId;
    double totalAmount = 0; // the service's own total; the figures sum the statuses instead
    SaleStatuses statuses;

    // "product_id" before "productId", "total_amount" only when "totalAmount" is absent. Throws JsonError
    // for a record of the wrong shape (see the checks in the source).
    static DailySaleItem fromJson(const nlohmann::ordered_json& json);
};

// The daily records by marketplace key, in the answer's order.
using SaleData = QList<QPair<QString, QList<DailySaleItem>>>;

namespace sale_json {
// The text form of a scalar: text as is, whole numbers in full digits, booleans "true"/"false"; none for
// null; lists and objects as compact JSON.
std::optional<QString> scalarText(const nlohmann::ordered_json& value);

struct Decoded {
    bool hasBody = false; // false for an empty body or JSON null
    SaleData data;
};
} // namespace sale_json

// On a worker: the answer's bytes to every array member of the answer object as one marketplace's records
// (other members are skipped), read in one pass with the number kinds kept (2.0 is not a count). Throws
// JsonError for anything but an object or null, or for one malformed record.
sale_json::Decoded parseSalesDataInBackground(const QByteArray& body);
