#include "store/request_keys.h"

#include <soci/soci.h>

namespace zorv::server {

RequestKeyRepository::RequestKeyRepository(soci::session& s, std::int64_t userId)
    : s_(s)
    , userId_(userId) {}

std::optional<KeptAnswer> RequestKeyRepository::find(const std::string& key) {
    KeptAnswer answer;
    long long created = 0;
    s_ << "SELECT request_hash, status, answer, created_at FROM request_keys WHERE user_id = :u AND "
          "request_key = :k",
        soci::use(userId_), soci::use(key), soci::into(answer.requestHash), soci::into(answer.status),
        soci::into(answer.body), soci::into(created);
    if (!s_.got_data())
        return std::nullopt;
    answer.createdAt = created;
    return answer;
}

void RequestKeyRepository::keep(const std::string& key, const KeptAnswer& answer, std::int64_t nowMs) {
    const long long at = nowMs;
    s_ << "INSERT INTO request_keys (user_id, request_key, request_hash, status, answer, created_at)"
          " VALUES (:u, :k, :h, :s, :a, :t)",
        soci::use(userId_), soci::use(key), soci::use(answer.requestHash), soci::use(answer.status),
        soci::use(answer.body), soci::use(at);
}

void RequestKeyRepository::answer(const std::string& key, int status, const std::string& body) {
    s_ << "UPDATE request_keys SET status = :s, answer = :a WHERE user_id = :u AND request_key = :k",
        soci::use(status), soci::use(body), soci::use(userId_), soci::use(key);
}

void RequestKeyRepository::forget(const std::string& key) {
    s_ << "DELETE FROM request_keys WHERE user_id = :u AND request_key = :k", soci::use(userId_),
        soci::use(key);
}

void RequestKeyRepository::forgetBefore(std::int64_t cutoffMs) {
    const long long cutoff = cutoffMs;
    s_ << "DELETE FROM request_keys WHERE user_id = :u AND created_at < :c", soci::use(userId_),
        soci::use(cutoff);
}

void RequestKeyRepository::forgetAllBefore(soci::session& s, std::int64_t cutoffMs) {
    const long long cutoff = cutoffMs;
    s << "DELETE FROM request_keys WHERE created_at < :c", soci::use(cutoff);
}

} // namespace zorv::server
