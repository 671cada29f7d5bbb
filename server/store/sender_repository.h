#pragma once

#include <cstdint>
#include <string>

namespace soci {
class session;
}

namespace zorv::server {

// Who the parcels come from, as the courier's booking file prints it.
struct SenderInfo {
    std::string shopName;
    std::string phone;
    std::string zipCode;
    std::string address;
};

// One user's sender details. Works inside the caller's transaction.
class SenderRepository {
public:
    SenderRepository(soci::session& s, std::int64_t userId);

    // Empty texts until the seller saves them.
    SenderInfo load();
    void save(const SenderInfo& info);

private:
    soci::session& s_;
    long long userId_;
};

} // namespace zorv::server
