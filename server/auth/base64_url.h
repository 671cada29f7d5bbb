#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorv::server::base64url {

// Unpadded base64url, as JSON Web Tokens use it.
std::string encode(std::string_view bytes);
// Nothing when the text is not canonical unpadded base64url.
std::optional<std::string> decode(std::string_view text);

} // namespace zorv::server::base64url
