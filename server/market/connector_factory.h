#pragma once

#include "config.h"
#include "market/marketplace_connector.h"

#include <memory>
#include <string>

namespace zorv::server {

// The connector the service uses for `market` ("naver", "zigzag", "cafe24"): the sandbox unless the
// settings ask for the live marketplaces; a marketplace without a live connector yet keeps the sandbox.
std::shared_ptr<MarketplaceConnector> makeConnector(const std::string& market,
                                                    const MarketSettings& settings);

} // namespace zorv::server
