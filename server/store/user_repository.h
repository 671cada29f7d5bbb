#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace soci {
class session;
}

namespace zorv::server {

struct UserRecord {
    std::int64_t id = 0;
    std::string login;
    std::string passwordHash;
    std::int64_t createdAt = 0;
};

// Accounts. Works inside the caller's transaction (Database::read / write).
class UserRepository {
public:
    explicit UserRepository(soci::session& s);

    // The new user's id, or nothing when the login is taken.
    std::optional<std::int64_t> create(const std::string& login, const std::string& passwordHash,
                                       std::int64_t createdAt);
    std::optional<UserRecord> findByLogin(const std::string& login);
    std::optional<UserRecord> findById(std::int64_t id);
    std::int64_t count();

private:
    soci::session& s_;
};

} // namespace zorv::server
