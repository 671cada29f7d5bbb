#pragma once

#include "http/sign_in_gate.h"

namespace zorv::server {

class Database;
class JwtCodec;
class PasswordHasher;
class Router;
struct Reply;
struct Request;

// Sign-up, sign-in and the signed-in user's own name.
class AuthRoutes {
public:
    AuthRoutes(Database& db, const JwtCodec& codec, const PasswordHasher& hasher);

    void install(Router& router);

    Reply regist(const Request& request) const;
    Reply login(const Request& request) const;
    Reply me(const Request& request) const;

private:
    Database& db_;
    const JwtCodec& codec_;
    const PasswordHasher& hasher_;
    mutable SignInGate gate_;
};

} // namespace zorv::server
