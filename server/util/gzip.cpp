#include "util/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace zorv::server {

namespace {

// What zlib itself writes for a gzip stream without a name or time.
constexpr unsigned char kHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
// A final, empty block with fixed codes: ends a deflate stream whose blocks were flushed.
constexpr unsigned char kFinalBlock[2] = {0x03, 0x00};
constexpr int kLevel = 6;
constexpr std::size_t kMinPiece = 8 * 1024;
constexpr std::size_t kTwoThreadsFrom = 16; // pieces to compress, about 1 MiB

void appendLittleEndian(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

class Deflater {
public:
    Deflater() {
        if (deflateInit2(&z_, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Raw deflate blocks of `data`, ended byte-aligned and not final, independent of anything before.
    std::string piece(std::string_view data) {
        deflateReset(&z_);
        std::string out;
        out.resize(deflateBound(&z_, static_cast<uLong>(data.size())) + 64);
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z_.avail_in = static_cast<uInt>(data.size());
        z_.next_out = reinterpret_cast<Bytef*>(out.data());
        z_.avail_out = static_cast<uInt>(out.size());
        if (deflate(&z_, Z_SYNC_FLUSH) != Z_OK || z_.avail_in != 0 || z_.avail_out == 0)
            throw std::runtime_error("deflate failed");
        out.resize(out.size() - z_.avail_out);
        return out;
    }

private:
    z_stream z_{};
};

// Where pieces end: after a "},{" (between two records of a list) whose next bytes hash to a
// chosen few values. Cuts depend only on nearby content, so a change in one record moves no cut
// elsewhere and the other pieces stay equal to the previous answer's.
std::vector<std::size_t> cutsOf(std::string_view text) {
    std::size_t separators = 0;
    for (std::size_t i = text.find("},{"); i != std::string_view::npos; i = text.find("},{", i + 3))
        ++separators;
    // About 64 KiB per piece; a power of two, so it stays put while the answer grows a little.
    std::uint64_t every = 1;
    if (separators)
        while (every < 4096 && every * 2 * (text.size() / separators + 1) <= 64 * 1024)
            every *= 2;
    std::vector<std::size_t> cuts;
    std::size_t last = 0;
    for (std::size_t i = text.find("},{"); i != std::string_view::npos; i = text.find("},{", i + 3)) {
        // The end of one record and the start of the next: neighbours rarely share both.
        std::uint64_t h = 1469598103934665603ULL;
        const std::size_t from = i >= 24 ? i - 24 : 0, to = std::min(text.size(), i + 26);
        for (std::size_t k = from; k < to; ++k)
            h = (h ^ static_cast<unsigned char>(text[k])) * 1099511628211ULL;
        // Not too small: each piece restarts the compressor's dictionary.
        if (((h >> 17) & (every - 1)) == 0 && i + 2 - last >= kMinPiece) {
            cuts.push_back(i + 2);
            last = i + 2;
        }
    }
    return cuts;
}

} // namespace

std::string gzipCompress(const std::string& data) {
    return gzipPiecewise(data, {}, {}).gzip;
}

PiecewiseGzip gzipPiecewise(std::string_view plain, std::string_view previousPlain,
                            const std::vector<GzipPiece>& previous) {
    std::unordered_map<std::uint64_t, const GzipPiece*> known;
    for (const GzipPiece& p : previous)
        known.emplace((static_cast<std::uint64_t>(p.crc) << 32) ^ p.size, &p);

    PiecewiseGzip out;
    std::vector<std::size_t> cuts = cutsOf(plain);
    cuts.push_back(plain.size());
    std::size_t at = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::vector<std::size_t> fresh; // pieces the previous answer does not have
    for (const std::size_t end : cuts) {
        if (end <= at && !(end == 0 && plain.empty()))
            continue;
        GzipPiece piece;
        piece.at = at;
        piece.size = end - at;
        const std::string_view data = plain.substr(at, piece.size);
        piece.crc = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        const auto same = known.find((static_cast<std::uint64_t>(piece.crc) << 32) ^ piece.size);
        if (same != known.end() && same->second->at + piece.size <= previousPlain.size() &&
            std::memcmp(previousPlain.data() + same->second->at, data.data(), piece.size) == 0)
            piece.deflated = same->second->deflated;
        else
            fresh.push_back(out.pieces.size());
        crc = crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.size));
        out.pieces.push_back(std::move(piece));
        at = end;
    }

    auto compress = [&](std::size_t from, std::size_t to) {
        Deflater deflater;
        for (std::size_t i = from; i < to; ++i) {
            GzipPiece& piece = out.pieces[fresh[i]];
            piece.deflated = deflater.piece(plain.substr(piece.at, piece.size));
        }
    };
    // Pieces are independent: a large answer compressed whole (the first read after a start, a large
    // import) takes a second core for its second half.
    if (fresh.size() >= kTwoThreadsFrom) {
        const std::size_t half = fresh.size() / 2;
        std::exception_ptr failed;
        {
            std::jthread helper([&] {
                try {
                    compress(half, fresh.size());
                } catch (...) {
                    failed = std::current_exception();
                }
            });
            compress(0, half);
        }
        if (failed)
            std::rethrow_exception(failed);
    } else {
        compress(0, fresh.size());
    }
    std::size_t deflatedSize = 0;
    for (const GzipPiece& p : out.pieces)
        deflatedSize += p.deflated.size();
    out.gzip.reserve(sizeof kHeader + deflatedSize + sizeof kFinalBlock + 8);
    out.gzip.append(reinterpret_cast<const char*>(kHeader), sizeof kHeader);
    for (const GzipPiece& p : out.pieces)
        out.gzip += p.deflated;
    out.gzip.append(reinterpret_cast<const char*>(kFinalBlock), sizeof kFinalBlock);
    appendLittleEndian(out.gzip, static_cast<std::uint32_t>(crc));
    appendLittleEndian(out.gzip, static_cast<std::uint32_t>(plain.size() & 0xffffffffu));
    return out;
}

} // namespace zorv::server
