#pragma once

#include "http/http_error.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zorv::server {

// The signed-in user a request acts for, attached by the authentication filter.
struct Identity {
    std::int64_t userId = 0;
    std::string username;
};

struct Request {
    std::string method;
    std::string path;
    std::string body;
    std::string authorization; // raw header; only the authentication filter reads it
    std::string acceptEncoding;
    std::string source; // the client's address (as the trusted proxy names it, when behind one)
    std::optional<std::string> idempotencyKey; // the Idempotency-Key header, as sent
    std::map<std::string, std::string> params; // ":name" segments of the route pattern
    std::multimap<std::string, std::string> query;
    std::optional<Identity> identity;

    bool acceptsGzip() const { return acceptEncoding.find("gzip") != std::string::npos; }

    const Identity& user() const {
        if (!identity)
            throw HttpError::unauthorized();
        return *identity;
    }
};

} // namespace zorv::server
