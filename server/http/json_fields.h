#pragma once

#include "http/json_body.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace zorv::server::fields {

// Typed reads of one member of a JSON object. Every failure is a 400 whose message names the member,
// prefixed with `where` (e.g. "3번째 항목: ") when the object sits inside a list.

const nlohmann::json& member(const nlohmann::json& object, const char* key, const std::string& where = {});

std::int64_t integer(const nlohmann::json& object, const char* key, std::int64_t min, std::int64_t max,
                     const std::string& where = {});
// A JSON number (integer or fraction) within [min, max].
double number(const nlohmann::json& object, const char* key, double min, double max,
              const std::string& where = {});
// Text of at most maxChars characters; trimmed of surrounding white space when `trim`.
std::string text(const nlohmann::json& object, const char* key, std::size_t maxChars, bool allowEmpty,
                 const std::string& where = {}, bool trim = true);
// Like text(), but absent or null gives `fallback`.
std::string optionalText(const nlohmann::json& object, const char* key, std::size_t maxChars,
                         const std::string& fallback, const std::string& where = {});
const nlohmann::json& array(const nlohmann::json& object, const char* key, std::size_t maxItems,
                            const std::string& where = {});
// A body object whose member `key` is read with array(): its parse stops at item maxItems + 1 with
// array()'s refusal.
BodyShape listBody(const char* key, std::size_t maxItems);

std::size_t characters(const std::string& utf8);

} // namespace zorv::server::fields
