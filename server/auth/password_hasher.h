#pragma once

#include <memory>
#include <string>

namespace zorv::server {

// argon2id password hashes. Each hash takes ~64 MiB and most of a core, so only a few run at once;
// further sign-ins wait their turn instead of exhausting memory.
class PasswordHasher {
public:
    explicit PasswordHasher(int concurrent = 2);
    ~PasswordHasher();

    std::string hash(const std::string& password) const;
    bool verify(const std::string& storedHash, const std::string& password) const;

private:
    struct Slots;
    std::unique_ptr<Slots> slots_;
};

} // namespace zorv::server
