#pragma once

#include "http/sign_in_gate.h"

#include <cstdint>
#include <functional>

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
    // Told the user of each successful sign-in.
    void onSignIn(std::function<void(std::int64_t user)> listener) { signedIn_ = std::move(listener); }

    Reply regist(const Request& request) const;
    Reply login(const Request& request) const;
    Reply me(const Request& request) const;

private:
    Database& db_;
    const JwtCodec& codec_;
    const PasswordHasher& hasher_;
    mutable SignInGate gate_;
    std::function<void(std::int64_t)> signedIn_;
};

} // namespace zorv::server
