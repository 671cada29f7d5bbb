#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace soci {
class session;
}

namespace zorv::server {

namespace ably {
struct Line;
}

struct AblyUploadCount {
    std::size_t created = 0;
    std::size_t updated = 0;
};

// Stores the lines of one Ably upload inside the caller's transaction: their listings, products and
// options when missing, their orders with the receiver, the lines themselves. `checkpoint` runs before
// each line; what it throws ends the upload, and the caller's rollback leaves nothing of it.
AblyUploadCount storeAblyLines(soci::session& s, std::int64_t userId, const std::vector<ably::Line>& lines,
                               const std::function<void()>& checkpoint);

} // namespace zorv::server
