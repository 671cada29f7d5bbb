#include "market/connector_factory.h"

#include "market/naver_connector.h"
#include "market/sandbox_connector.h"

namespace zorv::server {

std::shared_ptr<MarketplaceConnector> makeConnector(const std::string& market, const MarketSettings& settings) {
    if (settings.live) {
        if (market == "naver")
            return std::make_shared<NaverConnector>(NaverConnector::Options{settings.naverApiUrl, {}, {}, {}});
    }
    return std::make_shared<SandboxConnector>(market);
}

} // namespace zorv::server
