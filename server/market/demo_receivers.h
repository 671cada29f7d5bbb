#pragma once

#include "market/marketplace_connector.h"

#include <cstdint>
#include <string>

namespace zorv::server {

// A plausible receiver for a demo order (the seed and the sandbox), drawn from `seed` alone so the
// caller's own random sequence, and with it the rest of the generated seller, stays as it was.
ReceiverData demoReceiver(std::uint64_t seed, const std::string& buyerName);

} // namespace zorv::server
