#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorv::server {

class Database;
class MarketplaceConnector;
struct DispatchResult;
struct Shipment;
class Router;
struct Reply;
struct Request;

// Marketplace connections: credentials (sealed at rest), their status, the Cafe24 consent page and
// the synchronisation stream. Each marketplace sits behind a connector; all start as the sandbox.
class MarketRoutes {
public:
    // dataKey: SecretBox::kKeyBytes bytes that seal the credentials.
    MarketRoutes(Database& db, std::string dataKey);
    ~MarketRoutes();

    void install(Router& router);

    // Where the seller's browser reaches the service (links in answers).
    void setPublicUrl(std::string url);
    // This service's name among the instances on its database (host:port). Claims it held before a
    // restart are dropped: nothing of them is running any more.
    void setInstance(std::string name);
    void setConnector(const std::string& market, std::shared_ptr<MarketplaceConnector> connector);
    void setClock(std::function<std::int64_t()> nowMs);
    // How often a comment line keeps a quiet stream open while a stage runs.
    void setKeepAliveInterval(std::chrono::milliseconds interval);
    // Asks every running synchronisation to stop (service shutdown); they end without saving.
    void cancelRuns();
    // Returns once no synchronisation is running.
    void waitIdle();
    // Brings the user's synchronised marketplaces up to date, unless pulled within the last moments.
    void pull(std::int64_t userId);
    // Tells the marketplace these parcels of the user left, through its connector and the seller's
    // account, holding the marketplace as a synchronisation does (so tokens renewed meanwhile are kept
    // the same way). One result per shipment, in order; when the account is not linked or a
    // synchronisation keeps the marketplace busy for long, every line is refused with the reason.
    std::vector<DispatchResult> dispatch(std::int64_t userId, const std::string& market,
                                         const std::vector<Shipment>& shipments);

    Reply status(const Request& request) const;
    Reply registerNaver(const Request& request) const;
    Reply registerZigzag(const Request& request) const;
    Reply registerCafe24(const Request& request) const;
    Reply consentPage(const Request& request) const;
    Reply consentDecision(const Request& request) const;
    // Where the mall sends the browser back after its consent screen (code and state, or an error).
    Reply cafe24Callback(const Request& request) const;
    Reply sync(const Request& request) const;

private:
    struct Impl;
    std::shared_ptr<Impl> d_;
};

} // namespace zorv::server
