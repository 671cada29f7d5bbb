#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorv::server {

struct TokenClaims {
    std::int64_t userId = 0;
    std::string username;
    std::int64_t issuedAt = 0;
    std::int64_t expiresAt = 0;
};

// HS256 JSON Web Tokens: {"sub": user id, "username", "iat", "exp"}.
class JwtCodec {
public:
    enum class Failure { Malformed, BadSignature, Expired };

    struct Rejected {
        Failure failure;
    };

    static constexpr std::int64_t kLifetimeSeconds = 12 * 60 * 60;

    explicit JwtCodec(std::string secret);

    std::string issue(std::int64_t userId, const std::string& username, std::int64_t issuedAt) const;
    // The claims of a well-formed, correctly signed, unexpired token; throws Rejected otherwise.
    TokenClaims verify(std::string_view token, std::int64_t now) const;

    static std::int64_t now();

private:
    std::string sign(std::string_view signingInput) const;

    std::string secret_;
};

} // namespace zorv::server
