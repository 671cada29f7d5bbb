#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace zorv::server {

// A realistic Korean fashion seller: products linked across marketplaces, orders over 180 days with
// claims, stock, backorders, settlements, events and memos. The same seed and day give the same data.
struct FixtureProfile {
    int products;
    int orders;
    int settlements;
    int events;
    int inquiries;
    int reviews;

    static FixtureProfile small();
    static FixtureProfile large();
};

struct FixtureCounts {
    std::int64_t products = 0;
    std::int64_t options = 0;
    std::int64_t orders = 0;
    std::int64_t lines = 0;
    std::int64_t settlements = 0;
    std::int64_t historyRows = 0;
};

// Where the service that will serve the fixture is reached unless told otherwise: its pictures are
// the service's own demo pictures.
constexpr const char* kDefaultPublicUrl = "http://127.0.0.1:8080";

// Writes the fixture for `userId` inside the caller's transaction. `todayDays` is the anchor day
// (days since 1970-01-01, UTC); orders fall in the 180 days up to it. Product pictures point at
// `publicUrl`'s demo pictures.
FixtureCounts writeFixture(soci::session& s, std::int64_t userId, const FixtureProfile& profile,
                           std::uint64_t seed, std::int64_t todayDays,
                           const std::string& publicUrl = kDefaultPublicUrl);

// The "seed" subcommand: args exclude "zorv-server seed". Returns the process exit code.
int seedCommand(const std::vector<std::string>& args);

} // namespace zorv::server
