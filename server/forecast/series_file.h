#pragma once

#include "demand.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Demand series exchanged as JSON: {"options": [{"id", "days": [{"date": "YYYY-MM-DD", "sold",
// "cancelled", "returned", "inStock"}]}]}. A missing number is 0 and a missing inStock is true; other
// members are passed over.
namespace zorv::forecast {

// A file that cannot be read as series; what() names the option and date where there is one.
class SeriesFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::vector<OptionSeries> parseSeries(std::string_view text);
std::vector<OptionSeries> readSeriesFile(const std::string& path);

// Days since 1970-01-01 of "YYYY-MM-DD", or nothing when the text is not such a calendar day; and back.
std::optional<std::int32_t> parseDay(std::string_view text);
std::string formatDay(std::int32_t day);

} // namespace zorv::forecast
