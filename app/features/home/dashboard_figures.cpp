#include "dashboard_figures.h"

#include <QLocale>
#include <array>

namespace dashboard_figures {

QString format(double value, const QString& unit) {
    const double whole = std::isfinite(value) ? std::trunc(value) : 0.0;
    // Grouped by hand: the figure must read "1,234" whatever the system locale.
    QString digits = QString::number(std::fabs(whole), 'f', 0);
    for (int at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    if (whole < 0)
        digits.prepend(QLatin1Char('-'));
    return digits + unit;
}

SaleDay::SaleDay(const QDate& today)
    : dashed(today.toString(QStringLiteral("yyyy-MM-dd")))
    , compact(today.toString(QStringLiteral("yyyyMMdd"))) {}

bool SaleDay::matches(QStringView date) const {
    if (date == dashed)
        return true;
    // `date` with every "-" removed equals the compact form, without building that text.
    qsizetype at = 0;
    for (QChar c : date) {
        if (c == QLatin1Char('-'))
            continue;
        if (at >= compact.size() || c != compact.at(at))
            return false;
        ++at;
    }
    return at == compact.size();
}

bool isSaleOf(const QString& date, const QDate& today) {
    return SaleDay(today).matches(date);
}

namespace {
bool isSeparator(QChar c) {
    return c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('/');
}

// The 8 digits of a match of \d{4}[-./]?\d{2}[-./]?\d{2} starting at `at`, or none. A separator
// that is present must be taken: skipping it would leave a non-digit where a digit is needed.
std::optional<std::array<int, 8>> dateDigitsAt(QStringView text, qsizetype at) {
    std::array<int, 8> digits{};
    int count = 0;
    auto takeDigits = [&](int n) {
        for (int i = 0; i < n; ++i, ++at, ++count) {
            if (at >= text.size() || !text[at].isDigit())
                return false;
            digits[count] = text[at].digitValue();
        }
        return true;
    };
    auto skipSeparator = [&] {
        if (at < text.size() && isSeparator(text[at]))
            ++at;
    };
    if (!takeDigits(4))
        return std::nullopt;
    skipSeparator();
    if (!takeDigits(2))
        return std::nullopt;
    skipSeparator();
    if (!takeDigits(2))
        return std::nullopt;
    return digits;
}
} // namespace

std::optional<QDate> payoutDate(const QString& scheduledDate, const QString& completedDate) {
    // A hand-written scan instead of a regular expression: this runs for every settlement on every rebuild.
    const QStringView text = QStringView(scheduledDate).trimmed().size() > 4 ? QStringView(scheduledDate)
                                                                             : QStringView(completedDate);
    for (qsizetype at = 0; at + 8 <= text.size(); ++at) {
        if (!text[at].isDigit())
            continue;
        const auto digits = dateDigitsAt(text, at);
        if (!digits)
            continue;
        const auto& d = *digits;
        const QDate day(d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3], d[4] * 10 + d[5], d[6] * 10 + d[7]);
        if (!day.isValid())
            return std::nullopt;
        return day;
    }
    return std::nullopt;
}

bool isUpcomingPayout(double settlementAmount, const QString& scheduledDate, const QString& completedDate,
                      const QDate& today) {
    if (!(settlementAmount > 0))
        return false;
    const std::optional<QDate> day = payoutDate(scheduledDate, completedDate);
    return day && *day >= today;
}

} // namespace dashboard_figures
