#include "store/sync_claims.h"

#include <soci/soci.h>

namespace zorv::server {

SyncClaims::SyncClaims(soci::session& s)
    : s_(s) {}

bool SyncClaims::claim(std::int64_t userId, const std::string& market, const std::string& instance,
                       const std::string& owner, std::int64_t nowMs, std::int64_t expiresAtMs) {
    s_ << "DELETE FROM sync_claims WHERE user_id = :u AND market = :m AND expires_at <= :now",
        soci::use(userId), soci::use(market), soci::use(nowMs);
    // A simultaneous claim of the same pair waits for this one's transaction, then inserts nothing.
    soci::statement st =
        (s_.prepare << "INSERT INTO sync_claims (user_id, market, instance, owner, expires_at)"
                       " VALUES (:u, :m, :i, :o, :e) ON CONFLICT (user_id, market) DO NOTHING",
         soci::use(userId), soci::use(market), soci::use(instance), soci::use(owner), soci::use(expiresAtMs));
    st.execute(true);
    return st.get_affected_rows() == 1;
}

void SyncClaims::renew(std::int64_t userId, const std::string& market, const std::string& owner,
                       std::int64_t expiresAtMs) {
    s_ << "UPDATE sync_claims SET expires_at = :e WHERE user_id = :u AND market = :m AND owner = :o",
        soci::use(expiresAtMs), soci::use(userId), soci::use(market), soci::use(owner);
}

void SyncClaims::release(std::int64_t userId, const std::string& market, const std::string& owner) {
    s_ << "DELETE FROM sync_claims WHERE user_id = :u AND market = :m AND owner = :o", soci::use(userId),
        soci::use(market), soci::use(owner);
}

void SyncClaims::releaseInstance(const std::string& instance) {
    s_ << "DELETE FROM sync_claims WHERE instance = :i", soci::use(instance);
}

} // namespace zorv::server
