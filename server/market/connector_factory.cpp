#include "market/connector_factory.h"

#include "market/cafe24_connector.h"
#include "market/naver_connector.h"
#include "market/sandbox_connector.h"
#include "market/zigzag_connector.h"

namespace zorv::server {

std::shared_ptr<MarketplaceConnector> makeConnector(const std::string& market,
                                                    const MarketSettings& settings) {
    if (settings.live) {
        if (market == "naver")
            return std::make_shared<NaverConnector>(
                NaverConnector::Options{settings.naverApiUrl, {}, {}, {}});
        if (market == "cafe24")
            return std::make_shared<Cafe24Connector>(
                Cafe24Settings{settings.cafe24ApiUrl, settings.cafe24ClientId, settings.cafe24ClientSecret});
        if (market == "zigzag")
            return std::make_shared<ZigzagConnector>(settings.zigzagApiUrl);
    }
    return std::make_shared<SandboxConnector>(market);
}

} // namespace zorv::server
