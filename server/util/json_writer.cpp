#include "util/json_writer.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zorv::server::jsonw {

namespace {
// Whether any of the eight bytes is a control character, '"' or '\\' (each test exact for the word as a
// whole, which is all that is asked).
bool needsEscape(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
    const std::uint64_t quote = w ^ (ones * '"'), slash = w ^ (ones * '\\');
    return (((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash)) & high;
}

// Quoted and escaped. The two writers differ only in \b and \f: the older one writes them as \u0008 and
// \u000c, the JSON library as \b and \f, and each answer stays byte for byte what it was.
void quoted(std::string& out, std::string_view text, bool shortBackspaceAndFeed) {
    static const char* const hex = "0123456789abcdef";
    out += '"';
    std::size_t run = 0; // start of the stretch that needs no escaping
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Eight plain bytes at a time: most texts need no escaping at all.
        while (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (needsEscape(word))
                break;
            i += 8;
        }
        if (i >= text.size())
            break;
        const auto u = static_cast<unsigned char>(text[i]);
        if (u >= 0x20 && u != '"' && u != '\\')
            continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        if (u == '"')
            out += "\\\"";
        else if (u == '\\')
            out += "\\\\";
        else if (u == '\n')
            out += "\\n";
        else if (u == '\r')
            out += "\\r";
        else if (u == '\t')
            out += "\\t";
        else if (shortBackspaceAndFeed && u == '\b')
            out += "\\b";
        else if (shortBackspaceAndFeed && u == '\f')
            out += "\\f";
        else {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}
} // namespace

void string(std::string& out, std::string_view text) {
    quoted(out, text, false);
}

void integer(std::string& out, std::int64_t value) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, end);
}

void real(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, end);
}

namespace {

// Strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF), as the JSON library decodes.
bool validUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (end - p <= more)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int i = 2; i <= more; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        p += more + 1;
    }
    return true;
}

} // namespace

void dumpString(std::string& out, std::string_view text) {
    if (!validUtf8(text)) {
        out +=
            nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    quoted(out, text, true);
}

void dumpReal(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[64];
    const char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, static_cast<std::size_t>(end - buf));
}

void key(std::string& out, std::string_view name) {
    string(out, name);
    out += ':';
}

} // namespace zorv::server::jsonw
