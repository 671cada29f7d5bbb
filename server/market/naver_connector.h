#pragma once

#include "market/market_http.h"
#include "market/marketplace_connector.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorv::server {

// Naver Smart Store through the Commerce API: the seller's own application (id and secret from
// 커머스API센터) gets a client-credentials token signed with bcrypt; orders come from the change feed,
// the catalogue from product search and the channel-product read, payouts from the per-case settlement,
// inquiries from the customer-inquiry and product Q&A lists. Naver publishes no review list: none.
class NaverConnector : public MarketplaceConnector {
public:
    struct Options {
        std::string baseUrl; // ".../external", no trailing slash
        // Milliseconds since the epoch for the token's timestamp and lifetime (tests move it).
        std::function<std::int64_t()> clock;
        std::chrono::milliseconds backoff{1000}; // first wait before a retry
        std::optional<RateLimit> rate;           // replaces the per-API defaults (tests)
    };
    explicit NaverConnector(Options options);

    CredentialVerdict verify(const MarketCredentials& credentials) const override;
    std::optional<std::string> authorizationUrl(const std::string&, const std::string&,
                                                const std::string&) const override {
        return std::nullopt;
    }

    std::vector<ListingData> fetchCatalogue(const SyncContext& context) override;
    std::vector<ListingData> fetchListings(const SyncContext& context,
                                           const std::vector<std::string>& platformNos) override;
    std::vector<OrderData> fetchOrders(const SyncContext& context) override;
    // The claims of the lines fetchOrders just brought (one record carries both on Naver).
    std::vector<ClaimData> fetchClaims(const SyncContext& context) override;
    std::vector<SettlementData> fetchSettlements(const SyncContext& context) override;
    std::vector<InquiryData> fetchInquiries(const SyncContext& context) override;
    // Product orders' dispatch (발송처리), 30 a call; Naver answers per line.
    std::vector<DispatchResult> dispatch(const SyncContext& context,
                                         const std::vector<Shipment>& shipments) override;

    // base64(bcrypt(clientId + "_" + timestamp, salt = clientSecret)); empty when the secret is no bcrypt
    // salt ("$2a$10$" and 22 characters).
    static std::string signature(const std::string& clientId, const std::string& clientSecret,
                                 std::int64_t timestampMs);

    // A product order's state in this service's words.
    struct LineState {
        std::string status;
        std::optional<std::string> claimStatus;
    };
    static LineState lineState(const std::string& productOrderStatus, const std::string& claimType,
                               const std::string& claimStatus);

    static constexpr std::int64_t kWindowMs = 24LL * 3600 * 1000;
    static constexpr int kFirstSyncDays = 90;
    static constexpr std::size_t kDetailChunk = 300;
    static constexpr std::size_t kDispatchChunk = 30;
    // The seller's words for a dispatch refusal code (104122 and the like); Naver's own text otherwise.
    static std::string dispatchRefusal(const std::string& code, const std::string& naverMessage);

private:
    struct Token {
        std::string value;
        std::int64_t expiresAtMs = 0;
    };
    std::string cacheKey(const MarketCredentials& credentials) const;
    // A token for the application, reused while it has time left; throws ConnectorError.
    std::string token(const MarketCredentials& credentials, const SyncContext* context, bool fresh) const;
    // One authorised call; a 401 GW.AUTHN gets one new token and one more try. Throws on any failure.
    MarketResponse call(const SyncContext& context, const std::string& method,
                        const std::string& pathAndQuery, const std::string& body, const std::string& api,
                        bool missingIsEmpty = false, bool changes = false) const;
    std::optional<ListingData> listing(const SyncContext& context, const std::string& channelProductNo,
                                       const std::string& originProductNo) const;

    Options options_;
    std::shared_ptr<MarketHttp> http_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, Token> tokens_;           // per application
    std::map<std::int64_t, std::vector<ClaimData>> claims_; // per user, from the last fetchOrders
};

} // namespace zorv::server
