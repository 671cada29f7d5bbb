#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorv::server {

// Instants travel as text. The service stores them as UTC with milliseconds
// ("2026-03-01T15:00:00.000Z") so that text order is time order on both databases.
namespace isotime {

// Milliseconds since the epoch of an ISO 8601 date ("2026-03-01") or date-time with optional
// seconds, fraction and zone ("Z", "+09:00", "+0900"). Without a zone the text is read as UTC.
std::optional<std::int64_t> parse(std::string_view text);

// "yyyy-MM-ddTHH:mm:ss.SSSZ"
std::string format(std::int64_t millis);
// "yyyy-MM-dd" of the instant as seen in Korea (UTC+9): the seller's calendar day.
std::string koreanDay(std::int64_t millis);
// The same day as days since 1970-01-01.
std::int64_t koreanDayNumber(std::int64_t millis);

std::int64_t nowMillis();

// Days since 1970-01-01 of a civil date, and back.
std::int64_t daysFromCivil(int y, unsigned m, unsigned d);

} // namespace isotime
} // namespace zorv::server
