#include "market/connector_factory.h"

#include "market/sandbox_connector.h"

namespace zorv::server {

std::shared_ptr<MarketplaceConnector> makeConnector(const std::string& market, const MarketSettings& settings) {
    if (settings.live) {
        // Live connectors are added here per marketplace.
    }
    return std::make_shared<SandboxConnector>(market);
}

} // namespace zorv::server
