#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zorv::server {

class StreamSink;

// What a handler answers. Kept free of the HTTP library so handlers compile without it.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    // A large body kept elsewhere (a cached answer), sent instead of `body` without copying it.
    std::shared_ptr<const std::string> shared;
    // An answer produced while it is sent (event streams): runs on the connection's thread after the
    // headers went out, and returns when the answer is complete.
    std::function<void(StreamSink&)> stream;

    static Reply json(const nlohmann::json& value, int status = 200);
    // {"result": true} or {"result": true, "data": value}
    static Reply ok();
    static Reply ok(const nlohmann::json& data);
};

} // namespace zorv::server
