#pragma once

#include <string>
#include <string_view>

namespace zorv::server {
// `s` without the ASCII white space (space, tab, CR, LF) at either end.
std::string trimmed(std::string_view s);
} // namespace zorv::server
