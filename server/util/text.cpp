#include "text.h"

namespace zorv::server {
std::string trimmed(std::string_view s) {
    constexpr std::string_view space = " \t\r\n";
    const auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return std::string(s.substr(first, s.find_last_not_of(space) - first + 1));
}
std::string utf8Prefix(std::string_view s, std::size_t bytes) {
    if (s.size() <= bytes)
        return std::string(s);
    std::size_t end = bytes;
    // Back up to the first byte of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return std::string(s.substr(0, end));
}

} // namespace zorv::server
