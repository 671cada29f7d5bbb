#include "dashboard_figures.h"

#include <QLocale>
#include <QRegularExpression>

namespace dashboard_figures {

QString format(double value, const QString& unit)
{
    const double whole = std::isfinite(value) ? std::trunc(value) : 0.0;
    // Grouped by hand: the figure must read "1,234" whatever the system locale.
    QString digits = QString::number(std::fabs(whole), 'f', 0);
    for (int at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    if (whole < 0)
        digits.prepend(QLatin1Char('-'));
    return digits + unit;
}

bool isSaleOf(const QString& date, const QDate& today)
{
    if (date == today.toString(QStringLiteral("yyyy-MM-dd")))
        return true;
    QString compact = date;
    compact.remove(QLatin1Char('-'));
    return compact == today.toString(QStringLiteral("yyyyMMdd"));
}

std::optional<QDate> payoutDate(const QString& scheduledDate, const QString& completedDate)
{
    static const QRegularExpression pattern(QStringLiteral("\\d{4}[-./]?\\d{2}[-./]?\\d{2}"));
    const QString text = scheduledDate.trimmed().size() > 4 ? scheduledDate : completedDate;
    if (text.isEmpty())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QString digits = match.captured();
    digits.remove(QRegularExpression(QStringLiteral("\\D")));
    if (digits.size() != 8)
        return std::nullopt;
    const QDate day(digits.left(4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt());
    if (!day.isValid())
        return std::nullopt;
    return day;
}

bool isUpcomingPayout(double settlementAmount, const QString& scheduledDate, const QString& completedDate,
                      const QDate& today)
{
    if (!(settlementAmount > 0))
        return false;
    const std::optional<QDate> day = payoutDate(scheduledDate, completedDate);
    return day && *day >= today;
}

} // namespace dashboard_figures
