#pragma once

#include <string>
#include <string_view>

namespace zorv::server {
// `s` without the ASCII white space (space, tab, CR, LF) at either end.
std::string trimmed(std::string_view s);
// The longest prefix of UTF-8 `s` of at most `bytes` bytes that does not cut a character.
std::string utf8Prefix(std::string_view s, std::size_t bytes);
} // namespace zorv::server
