#pragma once

#include "market/marketplace_connector.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace zorv::server {

struct MarketAccount {
    std::string market;
    std::string sealedCredentials; // SecretBox output, base64url
    bool linked = false;
    std::int64_t registeredAt = 0;
    std::optional<std::int64_t> syncedAt; // last completed synchronisation
};

// A pending Cafe24 consent: who asked, for which mall, until when.
struct ConsentRecord {
    std::int64_t userId = 0;
    std::string mallId;
    std::int64_t expiresAt = 0;
    bool used = false;
};

struct SyncTotals {
    std::int64_t newProducts = 0;
    std::int64_t newOptions = 0;
    std::int64_t newOrders = 0;
    std::int64_t updatedLines = 0;
    std::int64_t settlements = 0;
    // Order lines whose listing or option could not be found, by product order number: not stored.
    std::vector<std::string> unplacedLines;
};

// One user's marketplace accounts and what their synchronisations write.
class MarketRepository {
public:
    MarketRepository(soci::session& s, std::int64_t userId);

    std::vector<MarketAccount> accounts();
    std::optional<MarketAccount> account(const std::string& market);
    void putAccount(const MarketAccount& account);
    // Only while the account still holds the credentials the run used: credentials registered
    // meanwhile have not been synchronised.
    void markSynced(const std::string& market, const std::string& sealedCredentials, std::int64_t at);
    // The marketplace no longer honours the stored authorisation: shown as not linked until the seller
    // links again. Only the registration of `registeredAt`: a newer one is left alone.
    void markUnlinked(const std::string& market, std::int64_t registeredAt);
    // Swaps in credentials a connector changed (a rotated token) while the account still holds `expected`;
    // false when the seller registered others meanwhile.
    bool replaceCredentials(const std::string& market, const std::string& expected,
                            const std::string& sealed);

    // Replaces the user's earlier pending consents: only the newest authorisation page works.
    void addConsent(const std::string& stateHash, const std::string& mallId, std::int64_t expiresAt);

    // Writes one synchronisation's data for `market` into the catalogue, orders and settlements,
    // matching what is there by the marketplace's own numbers. An order line finds its option by the
    // marketplace's option id first and its text second, among this run's listings and those stored
    // before; a claim on a stored line that this run's orders do not carry still updates it.
    SyncTotals apply(const std::string& market, const std::vector<ListingData>& listings,
                     const std::vector<OrderData>& orders, const std::vector<ClaimData>& claims,
                     const std::vector<SettlementData>& settlements);

    // The consent page has no bearer token: the unguessable state is what binds it to a user.
    static std::optional<ConsentRecord> findConsent(soci::session& s, const std::string& stateHash);
    // Marks the consent used when it is unused and unexpired at `now`; nothing otherwise.
    static std::optional<ConsentRecord> consumeConsent(soci::session& s, const std::string& stateHash,
                                                       std::int64_t now);

private:
    void rememberOptionId(const std::string& market, const std::string& platformNo,
                          const std::string& platformOptionId, const std::string& config);
    std::optional<std::string> storedOptionConfig(const std::string& market, const std::string& platformNo,
                                                  const std::string& platformOptionId);

    soci::session& s_;
    long long userId_;
};

} // namespace zorv::server
