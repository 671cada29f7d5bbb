#include "http/idempotency.h"

#include "http/http_error.h"
#include "http/request.h"
#include "store/database.h"
#include "store/request_keys.h"

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace zorv::server {

namespace {

constexpr std::size_t kMaxKeyLength = 128;
constexpr std::int64_t kKeyLifetimeMs = 24 * 3600 * 1000LL;
// A write that took its key this long ago and has not answered is taken for one that died.
constexpr std::int64_t kUnderWayMs = 5 * 60 * 1000LL;
const char* const kOtherRequest = "같은 요청 키로 다른 내용이 전송되었습니다.";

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

// The key of a keyed request, checked; nothing without the header.
std::optional<std::string> keyOf(const Request& request) {
    if (!request.idempotencyKey)
        return std::nullopt;
    if (!wellFormed(*request.idempotencyKey))
        throw HttpError::badRequest("요청 키(Idempotency-Key)가 올바르지 않습니다.");
    return request.idempotencyKey;
}

Reply keptReply(const KeptAnswer& kept) {
    Reply again;
    again.status = kept.status;
    again.body = kept.body;
    return again;
}

} // namespace

Reply writeOnce(Database& db, const Request& request, const std::function<Reply(soci::session&)>& write) {
    const std::int64_t user = request.user().userId;
    const auto taken = keyOf(request);
    if (!taken)
        return db.writeFor(user, write);
    const std::string& key = *taken;
    const std::string hash = requestHash(request);
    // Under the user's row lock: a repeat racing the first request waits for it and then finds its answer.
    return db.writeFor(user, [&](soci::session& s) {
        RequestKeyRepository keys(s, user);
        const std::int64_t now = nowMs();
        keys.forgetBefore(now - kKeyLifetimeMs);
        if (const auto kept = keys.find(key)) {
            if (kept->requestHash != hash)
                throw HttpError(422, kOtherRequest);
            return keptReply(*kept);
        }
        Reply reply = write(s);
        if (reply.shared || reply.stream)
            throw std::logic_error("a keyed write answers with a plain body");
        keys.keep(key, {hash, reply.status, reply.body}, now);
        return reply;
    });
}

OutsideWrite::OutsideWrite(Database& db, const Request& request)
    : db_(db)
    , user_(request.user().userId)
    , key_(keyOf(request)) {
    if (!key_)
        return;
    const std::string hash = requestHash(request);
    earlier_ = db_.writeFor(user_, [&](soci::session& s) -> std::optional<Reply> {
        RequestKeyRepository keys(s, user_);
        const std::int64_t now = nowMs();
        keys.forgetBefore(now - kKeyLifetimeMs);
        if (const auto kept = keys.find(*key_)) {
            if (kept->requestHash != hash)
                throw HttpError(422, kOtherRequest);
            if (kept->status != 0)
                return keptReply(*kept);
            if (now - kept->createdAt < kUnderWayMs)
                throw HttpError(409, "같은 요청을 처리하고 있습니다. 잠시 후 다시 시도해주세요.");
            throw HttpError(409, "이전 요청의 처리 결과를 확인하지 못했습니다. 주문 목록을 새로 고친 뒤 "
                                 "처리 여부를 확인해주세요.");
        }
        keys.keep(*key_, {hash, 0, "", now}, now);
        return std::nullopt;
    });
}

OutsideWrite::~OutsideWrite() {
    if (!key_ || earlier_ || answered_ || sending_)
        return;
    try {
        db_.writeFor(user_, [&](soci::session& s) { RequestKeyRepository(s, user_).forget(*key_); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: request key of user %lld not given back: %s\n",
                     static_cast<long long>(user_), e.what());
    }
}

Reply OutsideWrite::finish(const std::function<Reply(soci::session&)>& store) {
    Reply reply = db_.writeFor(user_, [&](soci::session& s) {
        Reply r = store(s);
        if (r.shared || r.stream)
            throw std::logic_error("a keyed write answers with a plain body");
        if (key_)
            RequestKeyRepository(s, user_).answer(*key_, r.status, r.body);
        return r;
    });
    answered_ = true;
    return reply;
}

void forgetExpiredRequestKeys(Database& db) {
    db.write([](soci::session& s) { RequestKeyRepository::forgetAllBefore(s, nowMs() - kKeyLifetimeMs); });
}

} // namespace zorv::server
