#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::server {

// The gzip file format of `data` (for Content-Encoding: gzip).
std::string gzipCompress(const std::string& data);

// One separately compressed stretch of a piecewise gzip stream.
struct GzipPiece {
    std::size_t at = 0, size = 0; // in the plain text
    std::uint32_t crc = 0;
    std::string deflated; // raw deflate blocks, byte-aligned, none final
};

struct PiecewiseGzip {
    std::string gzip;
    std::vector<GzipPiece> pieces;
};

// One gzip stream made of pieces compressed on their own, cut where the text's records meet. Pieces
// equal to one of `previous` (pieces of `previousPlain`) are taken over instead of compressed again:
// after a small change to a large answer only the pieces around the change cost anything.
PiecewiseGzip gzipPiecewise(std::string_view plain, std::string_view previousPlain,
                            const std::vector<GzipPiece>& previous);

} // namespace zorv::server
