#include "http/json_fields.h"
#include "util/text.h"

#include "http/http_error.h"

#include <cmath>

namespace zorv::server::fields {

namespace {

HttpError invalid(const char* key, const std::string& where, const char* why = "값이 올바르지 않습니다.") {
    return HttpError::badRequest(where + "'" + key + "' " + why);
}

HttpError tooManyItems(const char* key, const std::string& where) {
    return invalid(key, where, "항목이 너무 많습니다.");
}

} // namespace

std::size_t characters(const std::string& utf8) {
    std::size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

const nlohmann::json& member(const nlohmann::json& object, const char* key, const std::string& where) {
    if (!object.is_object())
        throw HttpError::badRequest(where + "객체가 필요합니다.");
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        throw invalid(key, where, "값이 필요합니다.");
    return *it;
}

std::int64_t integer(const nlohmann::json& object, const char* key, std::int64_t min, std::int64_t max,
                     const std::string& where) {
    const auto& v = member(object, key, where);
    std::int64_t value = 0;
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(max))
            throw invalid(key, where, "값이 허용 범위를 벗어났습니다.");
        value = static_cast<std::int64_t>(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
        value = v.get<std::int64_t>();
    } else {
        throw invalid(key, where, "값은 정수여야 합니다.");
    }
    if (value < min || value > max)
        throw invalid(key, where, "값이 허용 범위를 벗어났습니다.");
    return value;
}

double number(const nlohmann::json& object, const char* key, double min, double max,
              const std::string& where) {
    const auto& v = member(object, key, where);
    if (!v.is_number())
        throw invalid(key, where, "값은 숫자여야 합니다.");
    const double value = v.get<double>();
    if (!std::isfinite(value) || value < min || value > max)
        throw invalid(key, where, "값이 허용 범위를 벗어났습니다.");
    return value;
}

std::string text(const nlohmann::json& object, const char* key, std::size_t maxChars, bool allowEmpty,
                 const std::string& where, bool trim) {
    const auto& v = member(object, key, where);
    if (!v.is_string())
        throw invalid(key, where, "값은 문자열이어야 합니다.");
    std::string value = trim ? trimmed(v.get<std::string>()) : v.get<std::string>();
    // PostgreSQL cuts text at U+0000 and SQLite keeps it; no client sends it, so neither stores it.
    if (value.find('\0') != std::string::npos)
        throw invalid(key, where, "값에 쓸 수 없는 문자(U+0000)가 들어 있습니다.");
    if (!allowEmpty && value.empty())
        throw invalid(key, where, "값이 비어 있습니다.");
    if (characters(value) > maxChars)
        throw invalid(key, where, "값이 너무 깁니다.");
    return value;
}

std::string optionalText(const nlohmann::json& object, const char* key, std::size_t maxChars,
                         const std::string& fallback, const std::string& where) {
    if (!object.is_object())
        throw HttpError::badRequest(where + "객체가 필요합니다.");
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    return text(object, key, maxChars, true, where);
}

const nlohmann::json& array(const nlohmann::json& object, const char* key, std::size_t maxItems,
                            const std::string& where) {
    const auto& v = member(object, key, where);
    if (!v.is_array())
        throw invalid(key, where, "값은 배열이어야 합니다.");
    if (v.size() > maxItems)
        throw tooManyItems(key, where);
    return v;
}

BodyShape listBody(const char* key, std::size_t maxItems) {
    BodyShape shape;
    shape.listKey = key;
    shape.maxItems = maxItems;
    shape.tooMany = tooManyItems(key, {}).message();
    return shape;
}

} // namespace zorv::server::fields
