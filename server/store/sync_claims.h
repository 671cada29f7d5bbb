#pragma once

#include <cstdint>
#include <string>

namespace soci {
class session;
}

namespace zorv::server {

// Who is synchronising a user's marketplace, kept in the database so that every service instance on
// it sees the same answer. A claim lapses at its expiry unless renewed, so one left behind by an
// instance that died frees itself.
class SyncClaims {
public:
    explicit SyncClaims(soci::session& s);

    // True when `owner` (one run of `instance`) now holds the claim: it was free or had lapsed.
    bool claim(std::int64_t userId, const std::string& market, const std::string& instance,
               const std::string& owner, std::int64_t nowMs, std::int64_t expiresAtMs);
    void renew(std::int64_t userId, const std::string& market, const std::string& owner,
               std::int64_t expiresAtMs);
    void release(std::int64_t userId, const std::string& market, const std::string& owner);
    // Drops every claim of an instance: at its start, what it held before a crash is not running.
    void releaseInstance(const std::string& instance);

private:
    soci::session& s_;
};

} // namespace zorv::server
