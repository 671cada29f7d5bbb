#include "http/authenticator.h"

#include "auth/jwt_codec.h"
#include "http/http_error.h"
#include "store/database.h"
#include "store/user_repository.h"

#include <cctype>

namespace zorv::server {

namespace {

const char* const kInvalidToken = "유효하지 않은 인증 정보입니다. 다시 로그인해주세요.";
const char* const kExpiredToken = "인증이 만료되었습니다. 다시 로그인해주세요.";

bool startsWithBearer(const std::string& header) {
    static constexpr std::string_view scheme = "bearer";
    if (header.size() <= scheme.size() || header[scheme.size()] != ' ')
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i])
            return false;
    return true;
}

} // namespace

Authenticator::Authenticator(const JwtCodec& codec, Database& db)
    : codec_(codec)
    , db_(db) {}

Identity Authenticator::authenticate(const std::string& header) const {
    if (header.empty())
        throw HttpError::unauthorized();
    if (!startsWithBearer(header))
        throw HttpError::unauthorized(kInvalidToken);
    std::string_view token(header);
    token.remove_prefix(6);
    while (!token.empty() && token.front() == ' ')
        token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ')
        token.remove_suffix(1);

    TokenClaims claims;
    try {
        claims = codec_.verify(token, JwtCodec::now());
    } catch (const JwtCodec::Rejected& rejected) {
        throw HttpError::unauthorized(rejected.failure == JwtCodec::Failure::Expired ? kExpiredToken
                                                                                     : kInvalidToken);
    }

    // A token outlives nothing it names: a removed account, or a database the key was not made for.
    const auto user = db_.read([&](soci::session& s) { return UserRepository(s).findById(claims.userId); });
    if (!user || user->login != claims.username)
        throw HttpError::unauthorized(kInvalidToken);
    return {user->id, user->login};
}

} // namespace zorv::server
