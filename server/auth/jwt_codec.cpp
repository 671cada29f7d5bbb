#include "auth/jwt_codec.h"

#include "auth/base64_url.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <stdexcept>

namespace zorv::server {

using nlohmann::json;

JwtCodec::JwtCodec(std::string secret)
    : secret_(std::move(secret)) {
    if (secret_.size() < 32)
        throw std::invalid_argument("the token secret must be at least 32 bytes");
}

std::int64_t JwtCodec::now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string JwtCodec::sign(std::string_view signingInput) const {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
              reinterpret_cast<const unsigned char*>(signingInput.data()), signingInput.size(), mac, &length))
        throw std::runtime_error("HMAC-SHA256 failed");
    return std::string(reinterpret_cast<const char*>(mac), length);
}

std::string JwtCodec::issue(std::int64_t userId, const std::string& username, std::int64_t issuedAt) const {
    static const std::string header = base64url::encode(R"({"alg":"HS256","typ":"JWT"})");
    const json payload = {
        {"sub", userId}, {"username", username}, {"iat", issuedAt}, {"exp", issuedAt + kLifetimeSeconds}};
    std::string input = header + "." + base64url::encode(payload.dump());
    return input + "." + base64url::encode(sign(input));
}

TokenClaims JwtCodec::verify(std::string_view token, std::int64_t now) const {
    const auto first = token.find('.');
    const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        throw Rejected{Failure::Malformed};

    const auto header = base64url::decode(token.substr(0, first));
    const auto payload = base64url::decode(token.substr(first + 1, second - first - 1));
    const auto signature = base64url::decode(token.substr(second + 1));
    if (!header || !payload || !signature)
        throw Rejected{Failure::Malformed};

    // The algorithm is fixed: a token naming any other (or "none") is refused before any other check.
    const json h = json::parse(*header, nullptr, false);
    if (!h.is_object() || !h.contains("alg") || h["alg"] != "HS256")
        throw Rejected{Failure::Malformed};
    if (h.contains("typ") && h["typ"] != "JWT")
        throw Rejected{Failure::Malformed};

    const std::string expected = sign(token.substr(0, second));
    if (signature->size() != expected.size() ||
        CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0)
        throw Rejected{Failure::BadSignature};

    const json p = json::parse(*payload, nullptr, false);
    if (!p.is_object())
        throw Rejected{Failure::Malformed};
    const auto sub = p.find("sub");
    const auto username = p.find("username");
    const auto exp = p.find("exp");
    const auto iat = p.find("iat");
    if (sub == p.end() || !sub->is_number_integer() || username == p.end() || !username->is_string() ||
        exp == p.end() || !exp->is_number_integer() || iat == p.end() || !iat->is_number_integer())
        throw Rejected{Failure::Malformed};

    TokenClaims claims{sub->get<std::int64_t>(), username->get<std::string>(), iat->get<std::int64_t>(),
                       exp->get<std::int64_t>()};
    if (claims.userId <= 0)
        throw Rejected{Failure::Malformed};
    if (claims.expiresAt <= now)
        throw Rejected{Failure::Expired};
    return claims;
}

} // namespace zorv::server
