#pragma once

#include "market/marketplace_connector.h"

namespace zorv::server {

// A built-in stand-in for Naver, Zigzag and Cafe24 that needs no network. Credentials are accepted by
// a fixed rule (see verify()); synchronisation yields a small Korean fashion seller generated from
// the user id and the marketplace, the same on every run, with orders arriving as time passes:
// the orders of a day are fixed by that day, and only those already placed are returned.
class SandboxConnector : public MarketplaceConnector {
public:
    explicit SandboxConnector(std::string market); // "naver", "zigzag" or "cafe24"

    // naver:  linked when applicationId starts with "ncp_" and applicationSecret has >= 8 characters.
    // zigzag: linked when accessKey starts with "zz_" and secretKey has >= 8 characters.
    // cafe24: linked by the consent page (an access token is then stored); verify() accepts it.
    // An id or key containing "fail" is linked, but every synchronisation of it fails at the orders.
    CredentialVerdict verify(const MarketCredentials& credentials) const override;
    std::optional<std::string> authorizationUrl(const std::string& publicUrl, const std::string& state,
                                                const std::string& mallId) const override;

    std::vector<ListingData> fetchCatalogue(const SyncContext& context) override;
    std::vector<OrderData> fetchOrders(const SyncContext& context) override;
    std::vector<ClaimData> fetchClaims(const SyncContext& context) override;
    std::vector<SettlementData> fetchSettlements(const SyncContext& context) override;
    // Questions about size, restock, delivery and exchange on the listed goods, answered some hours after
    // they arrive; reviews of delivered lines only, rated in halves, mostly 4 to 5.
    std::vector<InquiryData> fetchInquiries(const SyncContext& context) override;
    std::vector<ReviewData> fetchReviews(const SyncContext& context) override;
    // Takes every tracking number that fits its carrier's form, as a marketplace would.
    std::vector<DispatchResult> dispatch(const SyncContext& context,
                                         const std::vector<Shipment>& shipments) override;
    bool needsAccount() const override { return false; }

    static constexpr int kHistoryDays = 90;

private:
    struct Line {
        OrderLineData data;
        std::optional<std::string> finalStatus;
        std::optional<std::string> claimStatus;
        std::int64_t day = 0;
    };
    struct Book {
        std::vector<ListingData> listings;
        std::vector<OrderData> orders;
        std::vector<Line> lines;
    };
    Book generate(const SyncContext& context, bool withOrders) const;
    void failIfAsked(const SyncContext& context) const;

    std::string market_;
};

} // namespace zorv::server
