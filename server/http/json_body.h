#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace zorv::server {

// A request body that must be a JSON object. Every failure to parse or to find a field of the
// expected type is a 400 with a message naming the field.
class JsonBody {
public:
    explicit JsonBody(const std::string& text);
    ~JsonBody();

    const nlohmann::json& value() const { return *value_; }
    bool has(const char* key) const;

    std::string string(const char* key) const;
    std::int64_t integer(const char* key) const;
    bool boolean(const char* key) const;

private:
    const nlohmann::json& field(const char* key) const;

    std::unique_ptr<nlohmann::json> value_;
};

} // namespace zorv::server
