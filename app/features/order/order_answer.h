#pragma once

#include "core/model/order_model.h"
#include "core/model/stock_model.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// Products in the order of their first line, each with its options in the order of their first line.
using AggregatedOrders = QList<QPair<QString, QList<StockItem>>>;
// Option id → marketplace key → claimed quantity.
using ClaimBreakdown = QHash<qint64, QHash<QString, qint64>>;

// The rules of single order lines that the derived lists, the packing desk and its spreadsheet share.
namespace order_lines {

// Whether a line belongs to the paid list (and to the packing desk).
bool isPaidWithoutClaim(const OrderItem& line);
// What the option id is read for: each use writes its own log line for an unusable id.
enum class IdUse { aggregation, breakdown };
// The line's option id; a temporary (negative) one from the product name and option text when it has none.
qint64 optionIdOf(const OrderItem& line, IdUse use);
AggregatedOrders aggregate(const QList<OrderItem>& lines);
// Stable by date, one "now" for unreadable dates (after every dated line).
QList<OrderItem> sortOldestFirst(QList<OrderItem> paid);
// Packing quantity: the remaining quantity, or the whole when nothing remains.
qint64 packingQuantity(const OrderItem& line);
// The desk's allocation key of a product name and option value.
QString matchKey(const std::optional<QString>& name, const QJsonValue& option);
// The ready count's key; for stock rows an untrimmed "null" option stands for none.
QString readyKey(const QString& name, const QString& option, bool untrimmedNullIsSingle);
QString readyKeyOf(const OrderItem& line);
// "yyyy년 MM월 dd일 HH:mm" in local time; the text itself when it is not a date.
QString formatKoreanDate(const QString& text);

} // namespace order_lines

// The packing desk's lines by order, in the order of each order's oldest line.
struct PackingGroups {
    QList<QList<int>> lines;                        // places in the paid lines
    QList<QPair<QString, QList<OrderItem>>> groups; // order number and its lines
    QStringList search; // order number, first buyer and every product name, lower-cased, 0x1F between
    QHash<QString, QPair<int, int>> lineAt; // product order number → (group, place in the group)

    static PackingGroups from(const QList<OrderItem>& paid);
};

// What the order screens derive from one answer's lines. Worked out once, on the worker that read the
// answer: the answer is replaced as a whole, never edited, so these always equal a fresh computation.
struct OrderDerived {
    AggregatedOrders normal;
    AggregatedOrders cancel;
    AggregatedOrders exchange;
    AggregatedOrders returns;
    ClaimBreakdown breakdown;
    QList<OrderItem> paid;     // the packing desk's lines, oldest first
    QStringList paidMatchKeys; // the desk's match key of each paid line
    QStringList paidReadyKeys; // the ready count's key of each paid line
    PackingGroups packing;     // `paid` by order

    static OrderDerived from(const QList<OrderItem>& lines);
};

// One orders answer and everything derived from it. The orders model replaces it as a whole with each
// read and hands it to the models that show parts of it; nobody edits one in place.
struct OrderAnswer {
    QJsonObject data;       // the answer's "data" by marketplace key; empty after a failed read
    QList<OrderItem> lines; // every line of `data`, flattened on the worker that read it
    OrderDerived derived;
    quint64 generation = 0; // equal numbers mean the same answer, without comparing 20 MB of it
    bool failed = false;    // the read failed or was refused: empty for that, not for want of orders
};
