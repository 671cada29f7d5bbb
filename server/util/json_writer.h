#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorv::server::jsonw {

// Appends JSON text by hand for the largest answers, where building a document tree first would cost
// more than the query. Texts come from storage, which only ever received validated UTF-8.
void string(std::string& out, std::string_view text);
void integer(std::string& out, std::int64_t value);
void real(std::string& out, double value);
// `"key":`
void key(std::string& out, std::string_view name);

} // namespace zorv::server::jsonw
