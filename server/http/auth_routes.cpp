#include "http/auth_routes.h"

#include "auth/jwt_codec.h"
#include "auth/password_hasher.h"
#include "http/http_error.h"
#include "http/json_body.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/router.h"
#include "store/database.h"
#include "store/user_repository.h"

#include <nlohmann/json.hpp>

namespace zorv::server {

namespace {

constexpr std::size_t kBodyLimit = 16 * 1024;

bool validLogin(const std::string& id) {
    if (id.size() < 4 || id.size() > 12)
        return false;
    for (char c : id) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum)
            return false;
    }
    return true;
}

// Characters, not bytes: "비밀번호1234" is 8. The body parser has already rejected invalid UTF-8.
std::size_t codePoints(const std::string& text) {
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

// The answer to hashing beyond an account's or a source's share: never 401, which the client reads as
// an expired session.
Reply busy() {
    Reply reply = HttpError(429, "잠시 후 다시 시도해주세요.").toReply();
    reply.headers.emplace_back("Retry-After", "1");
    return reply;
}

struct Credentials {
    std::string id;
    std::string password;
};

Credentials readCredentials(const Request& request) {
    const JsonBody body(request.body);
    return {body.string("id"), body.string("password")};
}

} // namespace

AuthRoutes::AuthRoutes(Database& db, const JwtCodec& codec, const PasswordHasher& hasher)
    : db_(db)
    , codec_(codec)
    , hasher_(hasher)
    , gate_({static_cast<std::size_t>(hasher.slots()), SignInGate::kPerAccount, SignInGate::kPerSource}) {}

void AuthRoutes::install(Router& router) {
    router.post("/auth/regist", [this](const Request& r) { return regist(r); }, kBodyLimit);
    router.post("/auth/login", [this](const Request& r) { return login(r); }, kBodyLimit);
    router.get("/api/me", [this](const Request& r) { return me(r); });
}

Reply AuthRoutes::regist(const Request& request) const {
    const Credentials c = readCredentials(request);
    if (!validLogin(c.id))
        throw HttpError::badRequest("아이디는 4~12자 영문/숫자여야 합니다.");
    const std::size_t length = codePoints(c.password);
    if (length < 6 || length > 12)
        throw HttpError::badRequest("비밀번호는 6~12자여야 합니다.");

    // Hash before the transaction: the write lock is not held for the ~100 ms of argon2.
    // Sign-ups race for ids, so only the source is bounded here.
    auto turn = gate_.enter({}, request.source);
    if (!turn)
        return busy();
    const std::string hash = hasher_.hash(c.password);
    turn.reset();
    const auto id =
        db_.write([&](soci::session& s) { return UserRepository(s).create(c.id, hash, JwtCodec::now()); });
    if (!id)
        throw HttpError(409, "존재하는 아이디입니다.", "USER_ALREADY_EXISTS");
    return Reply::json({{"result", true}});
}

Reply AuthRoutes::login(const Request& request) const {
    // Never 401 here: the client reads 401 as an expired session.
    const Credentials c = readCredentials(request);
    const auto user = db_.read([&](soci::session& s) { return UserRepository(s).findByLogin(c.id); });
    if (!user)
        throw HttpError(404, "존재하지 않는 아이디입니다.", "USER_NOT_FOUND");
    auto turn = gate_.enter(user->login, request.source);
    if (!turn)
        return busy();
    if (!hasher_.verify(user->passwordHash, c.password))
        throw HttpError(400, "비밀번호가 일치하지 않습니다.", "WRONG_PASSWORD");
    if (signedIn_)
        signedIn_(user->id);
    return Reply::json({{"token", codec_.issue(user->id, user->login, JwtCodec::now())}});
}

Reply AuthRoutes::me(const Request& request) const {
    return Reply::json({{"username", request.user().username}});
}

} // namespace zorv::server
