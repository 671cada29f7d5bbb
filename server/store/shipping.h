#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace zorv::server {

// One order line as the packing desk names it.
struct ShipmentItem {
    std::string platform;
    std::string productOrderNo;
};

struct ShipmentRefusal {
    enum class Kind { NotFound, NotShippable, Short };
    Kind kind;
    std::string message; // Korean, shown to the seller
};

// Ships the lines inside the caller's transaction: each must be the user's, paid and without a claim;
// its packing quantity (the remaining quantity, or the whole when nothing remains) comes off the
// inventory of its own option first, then off rows of the same product name and option text (the
// packing desk allocates by that name). The lines become "DELIVERING" with nothing remaining.
// On a refusal nothing has been written. `actor` is who completed it, for the stock history.
std::optional<ShipmentRefusal> shipLines(soci::session& s, std::int64_t userId,
                                         const std::vector<ShipmentItem>& items, const std::string& actor);

// States a line reaches only once its parcel has left; a marketplace that still says "paid" is behind.
bool isShippedOrLater(const std::string& status);

} // namespace zorv::server
