#pragma once

#include <string_view>

namespace zorv::server {

// Where a streamed answer goes, piece by piece, as it is produced.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    // False once the client has gone; later writes are dropped.
    virtual bool write(std::string_view bytes) = 0;
};

} // namespace zorv::server
