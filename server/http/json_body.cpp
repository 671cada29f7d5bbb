#include "http/json_body.h"

#include "http/http_error.h"

#include <nlohmann/json.hpp>

namespace zorv::server {

namespace {

constexpr int kMaxDepth = 64;

HttpError invalidField(const char* key) {
    return HttpError::badRequest(std::string("'") + key + "' 값이 올바르지 않습니다.");
}

} // namespace

JsonBody::JsonBody(const std::string& text) {
    // Deep nesting is refused while parsing, before it can cost memory or stack.
    const nlohmann::json::parser_callback_t limitDepth = [](int depth, nlohmann::json::parse_event_t,
                                                            nlohmann::json&) {
        if (depth > kMaxDepth)
            throw HttpError::badRequest();
        return true;
    };
    try {
        value_ = std::make_unique<nlohmann::json>(nlohmann::json::parse(text, limitDepth));
    } catch (const nlohmann::json::exception&) {
        throw HttpError::badRequest();
    }
    if (!value_->is_object())
        throw HttpError::badRequest();
}

JsonBody::~JsonBody() = default;

bool JsonBody::has(const char* key) const {
    return value_->contains(key);
}

const nlohmann::json& JsonBody::field(const char* key) const {
    const auto it = value_->find(key);
    if (it == value_->end())
        throw HttpError::badRequest(std::string("'") + key + "' 값이 필요합니다.");
    return *it;
}

std::string JsonBody::string(const char* key) const {
    const auto& v = field(key);
    if (!v.is_string())
        throw invalidField(key);
    return v.get<std::string>();
}

std::int64_t JsonBody::integer(const char* key) const {
    const auto& v = field(key);
    if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX))
        throw invalidField(key);
    return v.get<std::int64_t>();
}

bool JsonBody::boolean(const char* key) const {
    const auto& v = field(key);
    if (!v.is_boolean())
        throw invalidField(key);
    return v.get<bool>();
}

} // namespace zorv::server
