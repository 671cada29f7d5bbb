#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

// A quantity of one product option: an aggregated order quantity, an inventory or backorder line, or a
// wholesale need. Equal (and hashed) by option id alone.
struct StockItem {
    qint64 optionId = 0; // negative: a temporary id for order lines without a usable option id
    QString productName;
    QString optionConfig; // "단일 상품" for a product without options
    qint64 quantity = 0;  // the one mutable field: sums and lowered needs
    std::optional<QString> imageUrl;

    bool operator==(const StockItem& other) const { return optionId == other.optionId; }
    // What a look-up that finds nothing answers.
    static StockItem empty() { return {}; }
    // One stock row of the service. Throws JsonError when a key holds the wrong type.
    static StockItem fromJson(const QJsonObject& json);
};

inline size_t qHash(const StockItem& item, size_t seed = 0) {
    return ::qHash(item.optionId, seed);
}
