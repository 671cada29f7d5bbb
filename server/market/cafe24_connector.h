#pragma once

#include "market/marketplace_connector.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zorv::server {

class MarketHttp;
struct MarketRequest;

// This service's app in the Cafe24 developer center, and where the malls' APIs live.
struct Cafe24Settings {
    std::string apiUrl = "https://{mall_id}.cafe24api.com"; // "{mall_id}": the seller's mall id
    std::string clientId;                                   // empty: no mall can be linked
    std::string clientSecret;
};

// A seller's Cafe24 mall through the Admin API: the app's authorisation code, rotating refresh
// tokens, orders by date windows, products with their variants, the mall's boards. Cafe24 has no
// payout API, so there are no settlements.
class Cafe24Connector : public MarketplaceConnector {
public:
    explicit Cafe24Connector(Cafe24Settings settings);
    ~Cafe24Connector() override;

    // Linked once the consent gave a token pair.
    CredentialVerdict verify(const MarketCredentials& credentials) const override;
    // Nothing when the app has no client id: no mall can consent to it.
    std::optional<std::string> authorizationUrl(const std::string& publicUrl, const std::string& state,
                                                const std::string& mallId) const override;
    AuthorizationResult completeAuthorization(const std::string& code, const std::string& redirectUri,
                                              const std::string& mallId) override;

    std::vector<ListingData> fetchCatalogue(const SyncContext& context) override;
    std::vector<ListingData> fetchListings(const SyncContext& context,
                                           const std::vector<std::string>& platformNos) override;
    std::vector<OrderData> fetchOrders(const SyncContext& context) override;
    std::vector<ClaimData> fetchClaims(const SyncContext& context) override;
    std::vector<SettlementData> fetchSettlements(const SyncContext& context) override;
    std::vector<InquiryData> fetchInquiries(const SyncContext& context) override;
    std::vector<ReviewData> fetchReviews(const SyncContext& context) override;
    // Shipments (status "shipping") with the mall's own code of each carrier, found by its Korean name
    // among the mall's carriers; 100 requests a call, one request per order and tracking number.
    std::vector<DispatchResult> dispatch(const SyncContext& context,
                                         const std::vector<Shipment>& shipments) override;

    // First synchronisation reaches this far back.
    static constexpr int kHistoryDays = 90;
    // Widest date window asked for; the mall takes three months at most.
    static constexpr int kWindowDays = 80;
    static constexpr int kOrderPage = 1000;
    static constexpr int kMaxOffset = 15000;
    static constexpr std::size_t kShipmentChunk = 100;
    // How long a mall's carrier list is used before it is read again.
    static constexpr std::int64_t kCarrierCacheMs = 10 * 60'000;

private:
    struct Session;
    struct RunCache;

    Session session(const SyncContext& context);
    MarketRequest tokenRequest(const std::string& mallId,
                               const std::vector<std::pair<std::string, std::string>>& form) const;
    nlohmann::json get(Session& session, const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& query);
    // A write: tried again only after a refused token; a server error or a lost answer is an unknown outcome.
    nlohmann::json post(Session& session, const std::string& path, const std::string& body);
    nlohmann::json send(Session& session, MarketRequest request);
    struct Carrier {
        std::string name, code;
        std::int64_t id = 0;
    };
    std::vector<Carrier> carriers(Session& session);
    void refresh(Session& session);
    std::vector<nlohmann::json> orderRows(Session& session, std::int64_t fromDay, std::int64_t toDay);
    std::vector<nlohmann::json> boardArticles(Session& session, bool reviews);
    template <class Record, class Map>
    std::vector<Record> boardRecords(const SyncContext& context, bool reviews, Map map);
    RunCache& cacheOf(std::int64_t userId);

    Cafe24Settings settings_;
    std::unique_ptr<MarketHttp> http_;
    std::mutex mutex_;
    // Per user: the newest token pair this process obtained, by the refresh token the run began with,
    // so later fetches of the same run use it; and what the catalogue fetch learnt for the orders.
    std::map<std::int64_t, std::unique_ptr<RunCache>> runs_;
    std::mutex refreshMutex_; // one refresh at a time
    // Per mall: its carriers and when they were read.
    std::map<std::string, std::pair<std::int64_t, std::vector<Carrier>>> carriers_;
};

} // namespace zorv::server
