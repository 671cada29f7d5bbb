#pragma once

#include <QString>

#include <optional>

namespace iso_time {
// Milliseconds since the epoch of an ISO 8601 date-time as Qt reads it (with or without milliseconds; no
// zone means local time); none when it does not read. The service's own form, "yyyy-MM-ddTHH:mm:ss.SSSZ",
// is read by hand, many times faster than QDateTime's general parser: a large seller has 20,000 orders.
std::optional<qint64> millis(const QString& text);
} // namespace iso_time
