#pragma once

#include "core/model/order_model.h"
#include "core/model/sale_model.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct Product;

// The sales screen's figures as plain functions of the records and a given `now`, so they can be checked
// without a window. Days step by exactly 24 hours from `now`; dates are local.
namespace sale_figures {

// Marketplace key → on; a key that is missing counts as off.
using PlatformFilter = QHash<QString, bool>;
bool isOn(const PlatformFilter& filter, const QString& key);

enum class StatusKind { confirmed, pending, cancelled };
// Exact codes: "PURCHASE_DECIDED" confirmed; "CANCELED", "RETURNED", "CANCELED_BY_NOPAYMENT" cancelled.
StatusKind kindOf(const QString& code);
// Whether a status counts toward the average selling price (no "CANCEL", "RETURN" or "NOPAYMENT" in it).
bool countsAsSold(const QString& code);
// Whether an order line's status (upper-cased) holds "CANCEL" or "RETURN".
bool isCancelledLine(const QString& status);

// One day of one or more marketplaces, all products together.
struct DayMerge {
    SaleStatuses statuses;
    double total = 0; // sum of the merged amounts
    double confirmed = 0;
    double pending = 0;
    double cancelled = 0;
    double amount = 0; // Σ the records' own "totalAmount"
    void add(const SaleStatuses& more);
};

// Per marketplace, its records merged by their `date` text; built once per answer (on the worker).
struct SaleDayIndex {
    QList<QPair<QString, QHash<QString, DayMerge>>> markets;
};
SaleDayIndex indexByDay(const SaleData& data);

// A daily record reduced to what the product statistics read; built once per answer.
// Texts met many times, each kept once and referred to by its position.
struct TextTable {
    QStringList texts;
    QHash<QString, int> positions;
    int intern(const QString& text);
    QHash<qint64, int> numbers; // texts that are plain decimal integers, by value
    int find(const QString& text) const { return positions.value(text, -1); }
    // The position of the decimal text of `id`, without making that text.
    int findNumber(qint64 id) const { return numbers.value(id, -1); }
};

struct ProductSaleRef {
    int market = 0;
    qint64 dayMs = 0;      // the instant of `date`
    int product = 0;       // in ProductSaleIndex::products
    double soldAmount = 0; // over the statuses that count toward the average selling price
    qint64 soldUnits = 0;
};
struct ProductSaleIndex {
    QStringList markets;
    TextTable products;
    QList<ProductSaleRef> records; // records with a readable date and a product id
};
ProductSaleIndex indexProductSales(const SaleData& data);

// One order line reduced to what the statistics and the forecast read; built once per orders answer.
struct OrderLineRef {
    int market = 0;
    qint64 orderedAt = 0;
    int product = 0; // in OrderIndex::products
    int option = 0;  // in OrderIndex::options
    qint64 quantity = 1;
    bool cancelled = false;
};
struct OrderIndex {
    QStringList markets;
    TextTable products;
    TextTable options;
    QList<OrderLineRef> lines; // lines of orders with a readable date and a product key
};
// From the order records the orders model read (one reader for every screen).
OrderIndex indexOrders(const QList<OrderItem>& lines);
// The same from a raw orders answer's "data".
OrderIndex indexOrders(const QJsonObject& orders);
// "quantity" as an integer: missing or null gives 1, text that is not an integer gives 1.
qint64 quantityOf(const QJsonValue& value);

struct SalesSummary {
    double totalSales = 0;
    double canceledSales = 0;
    double netSales = 0;
    double cancelRate = 0; // percent
};

struct DayBar {
    QDate day;
    double confirmed = 0;
    double pending = 0;
    double cancelled = 0;
    double total() const { return confirmed + pending + cancelled; }
};

struct Growth {
    double current = 0;
    double previous = 0;
    double percent = 0;
    double change() const { return current - previous; }
};

struct Trend {
    double slope = 0; // won per day
    double average = 0;
    double percent = 0;
    double monthlyChange() const { return slope * 30; }
};

// The daily sales of the marketplaces switched on, merged by day.
class SalesFigures {
public:
    // Re-merges the marketplaces that are on; call after the records or the filter changed.
    void setIndex(const SaleDayIndex& index, const PlatformFilter& filter);

    std::optional<DailySaleItem> _getSalesForDate(const QDate& day) const;
    double _getConfirmedAndPendingSalesForDate(const QDate& day) const;
    double _getSalesForPeriod(const QDateTime& end, int days) const;
    SalesSummary _getSalesSummaryForPeriod(const QDateTime& end, int days) const;
    // D bars, oldest first, the last one `now`'s day.
    QList<DayBar> dailyBreakdown(const QDateTime& now, int days) const;
    Growth monthGrowth(const QDateTime& now) const { return growth(now, 30); }
    Growth weekGrowth(const QDateTime& now) const { return growth(now, 7); }
    Trend threeMonthTrend(const QDateTime& now) const;

private:
    const DayMerge* merged(const QDate& day) const;
    Growth growth(const QDateTime& now, int days) const;

    QHash<QString, DayMerge> m_days;
};

// The day `days` whole 24-hour steps before `t`, as a local date.
QDate daysBefore(const QDateTime& t, int days);

// Least-squares slope of the values over x = 0…n−1; 0 for fewer than two values.
double _calculateTrendSlope(const QList<double>& values);
double growthPercent(double current, double previous);

struct OptionSaleStat {
    QString optionConfig;
    qint64 soldCount = 0;
    qint64 canceledCount = 0;
};

struct ProductSaleStat {
    QString productName;
    double costPrice = 0;
    double averageSalePrice = 0;
    QList<OptionSaleStat> options;
    qint64 totalSoldCount = 0;
    qint64 totalCanceledCount = 0;
    qint64 totalCount() const { return totalSoldCount + totalCanceledCount; }
};

// Per catalogue product over the D days before `now` (from that day's local midnight), the marketplaces
// that are on; largest total count first.
QList<ProductSaleStat> productStats(const QList<Product>& products, const OrderIndex& orders,
                                    const ProductSaleIndex& sales, const PlatformFilter& filter,
                                    const QDateTime& now, int days);

struct Recommendation {
    QString name;
    QString imageUrl;
    qint64 quantity = 0;
    QString trendBadge;
    QColor badgeColor;
    double slope = 0;
    double expected = 0;
    bool operator==(const Recommendation&) const = default;
};
inline const QColor kRiseRed{0xE5, 0x39, 0x35};
inline const QColor kSteadyOrange{0xEF, 0x6C, 0x00};
inline const QColor kFallBlue{0x1E, 0x88, 0xE5};

// Whole 24-hour days between an order and now (truncated toward zero), when within the sixty slots.
std::optional<int> forecastSlot(qint64 orderedAtMs, qint64 nowMs);

// Seven-day order recommendation from 60 days of ordered units (every marketplace, cancelled lines too).
// None when there is no catalogue or no orders: the previous entries stay.
std::optional<QList<Recommendation>> predictions(const QList<Product>& products, const OrderIndex& orders,
                                                 bool ordersEmpty, const QDateTime& now);

// Margin rate used to order the margin table: 100 when the cost is not above 0.
double sortRate(const ProductSaleStat& stat);
// Margin rate shown: 0 when the average is not above 0, 100 when the cost is not above 0.
double shownRate(const ProductSaleStat& stat);
// Stats with an average selling price above 0, by margin rate then margin amount, highest first.
QList<ProductSaleStat> marginRows(const QList<ProductSaleStat>& stats);
// Entries whose name holds the search text, ignoring case; all for an empty search.
QList<ProductSaleStat> searched(const QList<ProductSaleStat>& stats, const QString& search);

// Page count for n rows of `size` (1 when empty) and a page clamped into it.
int pageCount(qsizetype rows, int size);
int clampPage(int page, qsizetype rows, int size);

// Chart scale: top of the value axis and its label interval.
struct Scale {
    double top = 100000;
    double interval = 25000;
};
Scale scaleFor(const QList<DayBar>& bars);
// "2.5만", "5만", "9,000"; empty for 0.
QString axisLabel(double value);
// Which bars carry a date label: every 1, 5 or 15.
int labelStep(int days);
// "#,###" of the value truncated toward zero ("0" for zero, "-" before negatives).
QString money(double value);

} // namespace sale_figures
