#include "http/idempotency.h"

#include "http/http_error.h"
#include "http/request.h"
#include "store/database.h"
#include "store/request_keys.h"

#include <sodium.h>

#include <chrono>
#include <stdexcept>

namespace zorv::server {

namespace {

constexpr std::size_t kMaxKeyLength = 128;
constexpr std::int64_t kKeyLifetimeMs = 24 * 3600 * 1000LL;

bool wellFormed(const std::string& key) {
    if (key.empty() || key.size() > kMaxKeyLength)
        return false;
    for (const char c : key)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// What makes two requests the same one: method, path and body.
std::string requestHash(const Request& request) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof digest);
    auto add = [&](const std::string& part) {
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(part.data()), part.size());
        const unsigned char end = 0;
        crypto_generichash_update(&state, &end, 1);
    };
    add(request.method);
    add(request.path);
    add(request.body);
    crypto_generichash_final(&state, digest, sizeof digest);
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

Reply writeOnce(Database& db, const Request& request, const std::function<Reply(soci::session&)>& write) {
    const std::int64_t user = request.user().userId;
    if (!request.idempotencyKey)
        return db.writeFor(user, write);
    const std::string& key = *request.idempotencyKey;
    if (!wellFormed(key))
        throw HttpError::badRequest("요청 키(Idempotency-Key)가 올바르지 않습니다.");
    const std::string hash = requestHash(request);
    // Under the user's row lock: a repeat racing the first request waits for it and then finds its answer.
    return db.writeFor(user, [&](soci::session& s) {
        RequestKeyRepository keys(s, user);
        const std::int64_t now = nowMs();
        keys.forgetBefore(now - kKeyLifetimeMs);
        if (const auto kept = keys.find(key)) {
            if (kept->requestHash != hash)
                throw HttpError(422, "같은 요청 키로 다른 내용이 전송되었습니다.");
            Reply again;
            again.status = kept->status;
            again.body = kept->body;
            return again;
        }
        Reply reply = write(s);
        if (reply.shared || reply.stream)
            throw std::logic_error("a keyed write answers with a plain body");
        keys.keep(key, {hash, reply.status, reply.body}, now);
        return reply;
    });
}

void forgetExpiredRequestKeys(Database& db) {
    db.write([](soci::session& s) { RequestKeyRepository::forgetAllBefore(s, nowMs() - kKeyLifetimeMs); });
}

} // namespace zorv::server
