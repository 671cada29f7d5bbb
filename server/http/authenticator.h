#pragma once

#include "http/request.h"

#include <string>

namespace zorv::server {

class Database;
class JwtCodec;

// The bearer-token check in front of every protected path: a valid, unexpired token whose user still
// exists, or a 401.
class Authenticator {
public:
    Authenticator(const JwtCodec& codec, Database& db);

    Identity authenticate(const std::string& authorizationHeader) const;

private:
    const JwtCodec& codec_;
    Database& db_;
};

} // namespace zorv::server
