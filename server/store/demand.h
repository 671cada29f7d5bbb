#pragma once

#include "forecast/demand.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace zorv::server {

// What each of a user's options sold, day by day, over the `days` Korean calendar days ending `today`
// (days since 1970-01-01): units of paid order lines by their order day, of those the cancelled and
// the returned, and whether the option had inventory at some moment of the day (from its stock
// history; an option without history is in stock every day). Each option's days run from its first
// order day, or the window's first day when that is later, to today; options ordered never up to today
// are left out. By option id.
std::vector<forecast::OptionSeries> readDemand(soci::session& s, std::int64_t userId, int days,
                                               std::int64_t today);

// What a seller reads for an option: its product, the option's text and the product's picture.
struct OptionLabel {
    std::int64_t productId = 0;
    std::string productName;
    std::string optionConfig;
    std::string imageUrl;
};
std::map<std::int64_t, OptionLabel> optionLabels(soci::session& s, std::int64_t userId);

} // namespace zorv::server
