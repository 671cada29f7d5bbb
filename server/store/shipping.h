#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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

// An order line as a dispatch of tracking numbers sees it.
struct DispatchLine {
    std::string orderNo;
    std::string status;
    std::optional<std::string> claimStatus;
    std::optional<std::string> trackingNo; // already sent
};

// The platform and order number of a line of the user's that already carries `trackingNo`, if any.
std::optional<std::pair<std::string, std::string>> orderWithNumber(soci::session& s, std::int64_t userId,
                                                                   const std::string& trackingNo);

// The user's line, if there is one (read inside the caller's transaction or read).
std::optional<DispatchLine> findDispatchLine(soci::session& s, std::int64_t userId, const ShipmentItem& item);

// Why this line cannot take a tracking number now (Korean), or nothing when it can: it must be paid or
// already shipped by the packing desk, without a claim, and without a tracking number sent before.
std::optional<std::string> dispatchRefusal(const DispatchLine& line);

// Keeps the carrier and tracking number of a line whose marketplace took them; a paid line becomes
// "DELIVERING" with nothing left to pack (a line a sync moved on meanwhile keeps its status).
void markDispatched(soci::session& s, std::int64_t userId, const ShipmentItem& item,
                    const std::string& courier, const std::string& trackingNo);

// States a line reaches only once its parcel has left; a marketplace that still says "paid" is behind.
bool isShippedOrLater(const std::string& status);

} // namespace zorv::server
