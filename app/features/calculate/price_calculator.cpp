/*
 * Turns field texts into numbers, derives three prices with their margins, and formats the results
 * for display. quote runs priceFor and then realMargin on the rounded prices, so the margins
 * describe what is charged rather than the target. The functions share no state, and an
 * unparseable text or an overflowing price becomes 0 instead of an error.
 */
#include "price_calculator.h"

#include <QLocale>

#include <cmath>

namespace price_calculator {

namespace {
// Adding +0.0 turns -0.0 into 0.0, so a cut or rounded zero never shows a minus sign.
double unsignedZero(double value) {
    return value + 0.0;
}
} // namespace

double parseNumber(const QString& text) {
    bool ok = false;
    // QString::toDouble reads the C form only: no group separators, so "1,000" fails.
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

double parsePercent(const QString& text) {
    return parseNumber(text) / 100;
}

double convertYuan(double yuan, double exchangeRate) {
    const double won = yuan * exchangeRate;
    return std::isfinite(won) ? won : 0.0;
}

double priceFor(double costKrw, double divisor) {
    // Written as a negation so that a not-a-number divisor ends here too.
    if (!(divisor > 0))
        return 0;
    const double units = std::round(costKrw / divisor / 500); // std::round takes halves away from zero
    const double price = 500 * units;
    // A divisor just above zero can push a large cost past what a double holds.
    return std::isfinite(price) ? unsignedZero(price) : 0.0;
}

double realMargin(double price, double costKrw, double couponRate) {
    if (!(price > 0))
        return 0;
    return (price - price * couponRate - costKrw) / price * 100;
}

Quote quote(double costKrw, double couponRate, double targetMargin, double extraMargin) {
    Quote q;
    q.costKrw = costKrw;
    q.couponRate = couponRate;
    q.targetMargin = targetMargin;
    q.extraMargin = extraMargin;
    // For cost 10000, coupon 0.1, target 0.2 and extra 0.3 the divisors are 0.7, 0.65 and 0.6,
    // giving 14500, 15500 and 16500. Rounding moves the real margins to about 21.0, 25.5 and 29.4
    // percent.
    q.minPrice = priceFor(costKrw, 1 - targetMargin - couponRate);
    q.recommendedPrice = priceFor(costKrw, 1 - (0.05 + targetMargin) - couponRate);
    q.extraPrice = priceFor(costKrw, 1 - extraMargin - couponRate);
    q.minRealMargin = realMargin(q.minPrice, costKrw, couponRate);
    q.recommendedRealMargin = realMargin(q.recommendedPrice, costKrw, couponRate);
    q.extraRealMargin = realMargin(q.extraPrice, costKrw, couponRate);
    q.netReceipt = q.recommendedPrice * (1 - couponRate);
    return q;
}

QString formatWon(double amount) {
    double whole = std::round(amount);
    if (!std::isfinite(whole))
        whole = 0;
    whole = unsignedZero(whole);
    // The digits are taken without the sign, otherwise -150000 would be grouped as "-,150,000".
    const QString digits = QString::number(std::abs(whole), 'f', 0);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 1);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // For "24000" the comma comes at i = 2, where three digits remain.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += QLatin1Char(',');
        grouped += digits.at(i);
    }
    return whole < 0 ? QLatin1Char('-') + grouped : grouped;
}

QString formatPercent(double fraction) {
    const double whole = std::trunc(fraction * 100);
    return std::isfinite(whole) ? QString::number(unsignedZero(whole), 'f', 0) : QStringLiteral("0");
}

QString formatMargin(double percent) {
    // Compared after rounding, as -0.04 is not zero itself but prints as "-0.0".
    const QString text = QString::number(percent, 'f', 1);
    return text == QLatin1String("-0.0") ? QStringLiteral("0.0") : text;
}

QString formatDecimal(double value) {
    QString text = QString::number(unsignedZero(value), 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QLatin1String(".0");
    return text;
}

} // namespace price_calculator
