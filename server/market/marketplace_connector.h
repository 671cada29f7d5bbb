#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorv::server {

// Credential fields as the seller typed them, by wire name ("applicationId", "mallId", ...).
using MarketCredentials = std::map<std::string, std::string>;

// What a marketplace says about a set of credentials.
struct CredentialVerdict {
    bool linked = false; // the marketplace accepted them
    std::string message; // Korean, shown to the seller
};

struct ListingData {
    std::string platformNo;
    std::string name;
    std::string imageUrl;
    double price = 0;
    std::string regDate; // UTC ISO 8601
    struct Option {
        std::string config; // "블랙 / M"
        std::string name;   // "색상 / 사이즈"
        // The marketplace's own id of the option (Naver's combination id, Cafe24's variant code); order
        // lines carrying it find the option by it, whatever text the order shows.
        std::string platformOptionId{};
    };
    std::vector<Option> options; // empty: a product sold without options
    // The marketplace's second number for the listing where it has one (Naver's origin product number,
    // which its option and stock calls take); empty otherwise.
    std::string platformSubNo{};
};

struct OrderLineData {
    std::string productOrderNo;
    std::string platformNo;   // the listing
    std::string optionConfig; // "" for a product without options; a fallback when platformOptionId is set
    std::int64_t quantity = 1;
    double amount = 0;
    std::string status;
    std::string platformOptionId{}; // see ListingData::Option::platformOptionId
    std::string platformSubNo{};    // see ListingData::platformSubNo
};

// Where the parcel goes; empty texts where the marketplace does not say.
struct ReceiverData {
    std::string name;
    std::string phone;
    std::string zipCode;
    std::string address;
    std::string memo;

    bool operator==(const ReceiverData&) const = default;
};

struct OrderData {
    std::string orderNo;
    std::string orderDate; // UTC ISO 8601
    std::string buyerName;
    std::vector<OrderLineData> lines;
    ReceiverData receiver;
};

// A cancellation, return or exchange of one order line, requested or finished.
struct ClaimData {
    std::string productOrderNo;
    std::optional<std::string> status; // the line's new status once the claim is finished
    std::optional<std::string> claimStatus;
};

struct SettlementData {
    double amount = 0;
    std::string status; // "COMPLETED" or "PENDING"
    std::string method;
    std::string account;
    std::string scheduledDate; // yyyy-MM-dd
    std::optional<std::string> completedDate;
};

// A customer's question to the seller, as the marketplace keeps it.
struct InquiryData {
    std::string marketId; // the marketplace's own id: a later pull updates the same inquiry
    std::string title;
    std::string content;
    std::string productName;
    std::string customerName;
    bool answered = false;
    std::string date; // UTC ISO 8601
};

struct ReviewData {
    std::string marketId;
    std::string reviewerName;
    std::string content;
    double rating = 0; // 0 to 5 in halves
    std::string productName;
    bool answered = false;
    std::string date; // UTC ISO 8601
};

// A parcel handed to a carrier: its tracking number goes to the marketplace for one order line.
struct Shipment {
    std::string productOrderNo;
    std::string orderNo;
    std::string courier;    // the carrier's Korean name, one of couriers.h
    std::string trackingNo; // digits only
    std::int64_t atMs = 0;  // when it left
};

// What the marketplace made of one Shipment; `message` (Korean) says why when it refused.
struct DispatchResult {
    std::string productOrderNo;
    bool ok = false;
    std::string message;
};

// One synchronisation's view of the seller's account.
struct SyncContext {
    std::int64_t userId = 0;
    MarketCredentials credentials;
    std::int64_t nowMs = 0;
    std::optional<std::int64_t> sinceMs; // the previous completed synchronisation
    const std::atomic<bool>* cancelled = nullptr;
    // Past it the work is given up as when cancelled (a request's time budget).
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::string publicUrl; // where clients reach this service (the sandbox's pictures live there)
    // Stores credentials the connector changed during the run (a rotated refresh token, a fresh access
    // token), sealed like the registered ones, before the connector relies on them: a service restarted
    // mid-run still holds the newest. Unset: nothing is kept beyond the run.
    std::function<void(const MarketCredentials&)> saveCredentials;

    bool isCancelled() const {
        return (cancelled && cancelled->load()) ||
               (deadline && std::chrono::steady_clock::now() >= *deadline);
    }
};

// A failure on the marketplace's side; the message (Korean) reaches the seller.
class ConnectorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The marketplace no longer honours the stored authorisation (an expired refresh token, an app removed
// from the mall): the seller has to link again.
class ReauthorizationRequired : public ConnectorError {
public:
    using ConnectorError::ConnectorError;
};

// Thrown by a connector that noticed SyncContext::cancelled.
class SyncCancelled : public std::runtime_error {
public:
    SyncCancelled()
        : std::runtime_error("synchronisation cancelled") {}
};

// The outcome of a browser authorisation: what to store when it worked.
struct AuthorizationResult {
    CredentialVerdict verdict;
    MarketCredentials credentials;
};

// One marketplace as the service sees it. Fetches may block for long (remote calls) and run off the
// request thread; they must return soon after `cancelled` is set.
class MarketplaceConnector {
public:
    virtual ~MarketplaceConnector() = default;

    // Checks credentials with the marketplace. Only called with fields the service validated.
    virtual CredentialVerdict verify(const MarketCredentials& credentials) const = 0;
    // For marketplaces that authorise through the seller's browser: where to send the browser.
    virtual std::optional<std::string> authorizationUrl(const std::string& publicUrl,
                                                        const std::string& state,
                                                        const std::string& mallId) const = 0;
    // Exchanges the code the marketplace handed the browser for tokens (same redirect address as the
    // authorisation). Marketplaces without browser authorisation refuse.
    virtual AuthorizationResult completeAuthorization(const std::string& /*code*/,
                                                      const std::string& /*redirectUri*/,
                                                      const std::string& /*mallId*/) {
        return {{false, "이 마켓은 브라우저 인증을 사용하지 않습니다."}, {}};
    }

    virtual std::vector<ListingData> fetchCatalogue(const SyncContext& context) = 0;
    // The listings with these numbers, whatever their sale status: orders name products the catalogue
    // fetch may not have returned. Numbers the marketplace does not know are left out.
    virtual std::vector<ListingData> fetchListings(const SyncContext&, const std::vector<std::string>&) {
        return {};
    }
    virtual std::vector<OrderData> fetchOrders(const SyncContext& context) = 0;
    virtual std::vector<ClaimData> fetchClaims(const SyncContext& context) = 0;
    virtual std::vector<SettlementData> fetchSettlements(const SyncContext& context) = 0;
    // Inquiries and reviews of the period the marketplace keeps, with their current answered state.
    // A marketplace without them answers none.
    virtual std::vector<InquiryData> fetchInquiries(const SyncContext&) { return {}; }
    virtual std::vector<ReviewData> fetchReviews(const SyncContext&) { return {}; }

    // Tells the marketplace these parcels left: one result per shipment, in their order. A call that
    // fails refuses its own lines (with the reason) and the rest still go; a cancellation refuses what
    // was not sent yet. Throws only ReauthorizationRequired, and only before anything went through.
    virtual std::vector<DispatchResult> dispatch(const SyncContext&, const std::vector<Shipment>& shipments) {
        std::vector<DispatchResult> out;
        for (const Shipment& s : shipments)
            out.push_back({s.productOrderNo, false, "이 마켓은 송장 전송을 지원하지 않습니다."});
        return out;
    }
    // Whether the connector works from the seller's stored credentials (the sandbox needs none).
    virtual bool needsAccount() const { return true; }
};

} // namespace zorv::server
