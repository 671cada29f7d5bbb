#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What an option sold, day by day: the input of the forecast, read from the store for a seller or from a
// file for data that is not ours.
namespace zorv::forecast {

struct DemandDay {
    // Korean calendar day as days since 1970-01-01.
    std::int32_t day = 0;
    // Units ordered and paid that day, and of those, units later cancelled or returned.
    double sold = 0;
    double cancelled = 0;
    double returned = 0;
    // False when the option had no stock the whole day: what sold then says nothing of demand.
    bool inStock = true;
};

struct OptionSeries {
    // The option's id as text: files from elsewhere may use any key.
    std::string id;
    // Consecutive days, oldest first, without gaps.
    std::vector<DemandDay> days;
};

} // namespace zorv::forecast
