#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorv::server::base64url {

// Unpadded base64url, as JSON Web Tokens use it.
std::string encode(std::string_view bytes);
// Padded base64 with '+' and '/', as HTTP Basic credentials and the marketplaces' signatures use it.
std::string encodeStandard(std::string_view bytes);
// Nothing when the text is not canonical unpadded base64url.
std::optional<std::string> decode(std::string_view text);

} // namespace zorv::server::base64url
