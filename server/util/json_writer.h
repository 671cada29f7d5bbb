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

// Exactly what nlohmann::json's dump() (with invalid UTF-8 replaced) writes, for answers whose bytes
// were once produced through a document tree and must stay the same: "\b" and "\f" escapes, U+FFFD
// for invalid UTF-8, and doubles always with a fraction or exponent ("39000.0").
void dumpString(std::string& out, std::string_view text);
void dumpReal(std::string& out, double value);

} // namespace zorv::server::jsonw
