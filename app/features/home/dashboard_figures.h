#pragma once

#include <QDate>
#include <QString>

#include <cmath>
#include <optional>

// The summary cards' figures as plain functions of their inputs, so each card can be fed from
// whatever model holds the records (anything with the named fields will do).
namespace dashboard_figures {

// "#,###" of the value truncated toward zero, followed by the unit ("0" for zero).
QString format(double value, const QString& unit);

// A DailySaleItem's `date` counts for `today` when it is "yyyy-MM-dd" or, with its "-" removed, "yyyyMMdd".
bool isSaleOf(const QString& date, const QDate& today);

// The two forms of one day, made once for a whole pass over the sales.
struct SaleDay {
    explicit SaleDay(const QDate& today);
    bool matches(QStringView date) const;
    QString dashed;  // yyyy-MM-dd
    QString compact; // yyyyMMdd
};

// The payout day of a settlement: `scheduledDate` when longer than 4 characters after trimming, else
// `completedDate`; the first "yyyy?MM?dd" in it (separators "-", "." or "/"). None when unreadable.
std::optional<QDate> payoutDate(const QString& scheduledDate, const QString& completedDate);

// Whether a settlement counts as an upcoming payout on `today`.
bool isUpcomingPayout(double settlementAmount, const QString& scheduledDate, const QString& completedDate,
                      const QDate& today);

// Card 1: Σ quantity over the options still to buy from the wholesaler.
template <typename StockItems> double wholesaleQuantity(const StockItems& items) {
    double sum = 0;
    for (const auto& item : items)
        sum += item.quantity;
    return sum;
}

// Card 3: over every marketplace's list of daily sales.
template <typename SalesByMarket> double todaySales(const SalesByMarket& data, const QDate& today) {
    const SaleDay day(today);
    double sum = 0;
    for (const auto& list : data)
        for (const auto& item : list)
            if (day.matches(item.date))
                sum += item.totalAmount;
    return sum;
}

// Card 4: over every settlement of every marketplace.
template <typename FinanceItems> double upcomingPayouts(const FinanceItems& items, const QDate& today) {
    double sum = 0;
    for (const auto& item : items)
        if (isUpcomingPayout(item.settlementAmount, item.scheduledDate, item.completedDate, today))
            sum += item.settlementAmount;
    return sum;
}

} // namespace dashboard_figures
