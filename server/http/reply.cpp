#include "http/reply.h"

#include <nlohmann/json.hpp>

namespace zorv::server {

Reply Reply::json(const nlohmann::json& value, int status) {
    Reply r;
    r.status = status;
    // Invalid UTF-8 from storage is replaced rather than turned into a failed answer.
    r.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return r;
}

Reply Reply::ok() {
    return json({{"result", true}});
}

Reply Reply::ok(const nlohmann::json& data) {
    return json({{"result", true}, {"data", data}});
}

} // namespace zorv::server
