#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One payout from a marketplace to the seller; a negative amount is a deduction.
struct FinanceItem {
    qint64 id = 0;
    std::optional<qint64> userId;
    double settlementAmount = 0;
    QString settlementStatus; // "PENDING", "COMPLETED" or as sent
    QString settlementMethod;
    std::optional<QString> settlementAccount;
    QString scheduledDate; // ISO 8601 date or date-time
    QString completedDate; // ISO 8601; empty while not paid
    QString platform = QStringLiteral("naver");

    // Instants (ms since the epoch) read once when the record is built: converting to local time looks up
    // the time zone, too slow to repeat for thousands of points on every period change.
    qint64 effectiveAt = 0; // completedDate, else scheduledDate; unparsable: local 2000-01-01 00:00
    qint64 completedAt = 0; // completedDate; unparsable: local 2000-01-01 00:00

    // Throws JsonError when a text key holds anything but text or null.
    static FinanceItem fromJson(const QJsonObject& json);
    // Fills effectiveAt and completedAt from the dates (records built by hand call this once).
    void readMoments();
};

namespace finance_json {
// An ISO 8601 date or date-time as an instant; a plain date is local midnight; nullopt when it does not
// parse.
std::optional<QDateTime> parseIsoDate(const QString& text);
// The instant standing for a date that does not parse.
qint64 fallbackMoment();
} // namespace finance_json
