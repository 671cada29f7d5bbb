#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace zorv::server {

// A field of a marketplace's JSON object as text: strings as they are, whole numbers in decimal (ids come
// either way); "" when absent, null or of another kind.
std::string jsonText(const nlohmann::json& object, const char* key);

} // namespace zorv::server
