#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace soci {
class session;
}

namespace zorv::server {

// The answer a keyed write gave, kept so that a repeat of the same request gets it again.
struct KeptAnswer {
    std::string requestHash;
    int status = 200; // 0: taken by a write still under way (or one that never finished)
    std::string body;
    std::int64_t createdAt = 0;
};

// One user's request keys (Idempotency-Key) and their answers. Works inside the caller's transaction,
// which must hold the user's row lock (Database::writeFor), so one key is looked up and stored by one
// write at a time.
class RequestKeyRepository {
public:
    RequestKeyRepository(soci::session& s, std::int64_t userId);

    std::optional<KeptAnswer> find(const std::string& key);
    void keep(const std::string& key, const KeptAnswer& answer, std::int64_t nowMs);
    // The answer of a key kept with status 0 while its write was under way.
    void answer(const std::string& key, int status, const std::string& body);
    void forget(const std::string& key);
    // Drops this user's keys stored before `cutoffMs`.
    void forgetBefore(std::int64_t cutoffMs);
    // Every user's.
    static void forgetAllBefore(soci::session& s, std::int64_t cutoffMs);

private:
    soci::session& s_;
    long long userId_;
};

} // namespace zorv::server
