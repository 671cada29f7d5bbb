#pragma once

#include "market/marketplace_connector.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace zorv::server {

class MarketHttp;

namespace zigzag {

// The query as signed and sent: every run of white space one space, none at either end.
std::string normalisedQuery(const std::string& query);
// Lower-case hex HMAC-SHA1 of `signedDate + "." + query` under the secret key.
std::string signature(const std::string& secretKey, const std::string& signedDate, const std::string& query);
// The Authorization header of one request.
std::string authorization(const std::string& accessKey, const std::string& secretKey,
                          const std::string& signedDate, const std::string& query);

struct LineState {
    std::string status;
    std::optional<std::string> claim;
};
// An order item's status in this service's words; unknown ones stay as they are.
LineState lineState(const std::string& status);

ListingData listingFrom(const nlohmann::json& product);

} // namespace zigzag

// A seller's Zigzag shop through 카카오스타일's GraphQL Open API with her own access and secret keys.
class ZigzagConnector : public MarketplaceConnector {
public:
    explicit ZigzagConnector(std::string apiUrl = "https://openapi.zigzag.kr/1/graphql");
    ~ZigzagConnector() override;

    // Asks for the shop's products once: keys the Open API refuses are not linked.
    CredentialVerdict verify(const MarketCredentials& credentials) const override;
    std::optional<std::string> authorizationUrl(const std::string&, const std::string&,
                                                const std::string&) const override {
        return std::nullopt;
    }

    std::vector<ListingData> fetchCatalogue(const SyncContext& context) override;
    std::vector<OrderData> fetchOrders(const SyncContext& context) override;
    std::vector<ClaimData> fetchClaims(const SyncContext& context) override;
    std::vector<SettlementData> fetchSettlements(const SyncContext& context) override;

    static constexpr int kHistoryDays = 90;
    static constexpr int kPage = 100;

    // The data of an answer; throws ConnectorError with Zigzag's message when it carries errors.
    nlohmann::json call(const MarketCredentials& credentials, const std::string& query,
                        const nlohmann::json& variables, const SyncContext* context) const;

private:
    std::vector<nlohmann::json> orderItems(const SyncContext& context);

    std::string apiUrl_;
    std::unique_ptr<MarketHttp> http_;
};

} // namespace zorv::server
