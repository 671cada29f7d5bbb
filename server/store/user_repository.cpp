#include "store/user_repository.h"

#include <soci/soci.h>

namespace zorv::server {

UserRepository::UserRepository(soci::session& s)
    : s_(s) {}

std::optional<std::int64_t> UserRepository::create(const std::string& login, const std::string& passwordHash,
                                                   std::int64_t createdAt) {
    long long id = 0;
    const long long created = createdAt;
    // ON CONFLICT keeps two simultaneous sign-ups of one login from failing with a constraint error.
    s_ << "INSERT INTO users (login, password_hash, created_at) VALUES (:login, :hash, :created)"
          " ON CONFLICT (login) DO NOTHING RETURNING id",
        soci::use(login), soci::use(passwordHash), soci::use(created), soci::into(id);
    if (!s_.got_data())
        return std::nullopt;
    return id;
}

std::optional<UserRecord> UserRepository::findByLogin(const std::string& login) {
    UserRecord user;
    long long id = 0, created = 0;
    s_ << "SELECT id, login, password_hash, created_at FROM users WHERE login = :login", soci::use(login),
        soci::into(id), soci::into(user.login), soci::into(user.passwordHash), soci::into(created);
    if (!s_.got_data())
        return std::nullopt;
    user.id = id;
    user.createdAt = created;
    return user;
}

std::optional<UserRecord> UserRepository::findById(std::int64_t id) {
    UserRecord user;
    const long long key = id;
    long long created = 0;
    s_ << "SELECT login, password_hash, created_at FROM users WHERE id = :id", soci::use(key),
        soci::into(user.login), soci::into(user.passwordHash), soci::into(created);
    if (!s_.got_data())
        return std::nullopt;
    user.id = id;
    user.createdAt = created;
    return user;
}

std::int64_t UserRepository::count() {
    long long n = 0;
    s_ << "SELECT COUNT(*) FROM users", soci::into(n);
    return n;
}

} // namespace zorv::server
