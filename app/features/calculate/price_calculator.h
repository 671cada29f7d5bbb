#pragma once

#include <QString>

// The arithmetic of the price calculator, kept apart from the widgets so it can be checked on its own.
namespace price_calculator {

// The three suggested prices for one cost, with what the seller keeps of each.
struct Quote {
    double costKrw = 0;
    double couponRate = 0;
    double targetMargin = 0;
    double extraMargin = 0;
    double minPrice = 0;
    double recommendedPrice = 0;
    double extraPrice = 0;
    double minRealMargin = 0;
    double recommendedRealMargin = 0;
    double extraRealMargin = 0;
    // What reaches the seller at the recommended price once the coupon is paid.
    double netReceipt = 0;
};

// A field's text as a number: empty, unparseable (also "1,000") and infinite or not-a-number texts are 0.
double parseNumber(const QString& text);
// A percent field's text as a fraction (18 -> 0.18).
double parsePercent(const QString& text);
// Yuan times won per yuan; a product too large for a number counts as 0.
double convertYuan(double yuan, double exchangeRate);

// The price for `divisor` in multiples of 500 won, halves away from zero; 0 when the divisor is not positive.
double priceFor(double costKrw, double divisor);
// Margin in percent left of `price` after the coupon and the cost; 0 for a price that is not positive.
double realMargin(double price, double costKrw, double couponRate);
Quote quote(double costKrw, double couponRate, double targetMargin, double extraMargin);

// Whole won with a comma every three digits ("24,000", "0", "-1,500").
QString formatWon(double amount);
// A fraction as whole percent, cut toward zero (0.29 -> "28", as 0.29 * 100 is just below 29).
QString formatPercent(double fraction);
// A percent value with one decimal ("40.3").
QString formatMargin(double percent);
// The shortest decimal form that reads back the same, always with a fractional part ("220.0", "12.5").
QString formatDecimal(double value);

} // namespace price_calculator
