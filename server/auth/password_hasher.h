#pragma once

#include <memory>
#include <string>

namespace zorv::server {

// argon2id password hashes. Each hash takes ~64 MiB and most of a core, so only a few run at once;
// further sign-ins wait their turn instead of exhausting memory.
class PasswordHasher {
public:
    // concurrent 0: one per core.
    explicit PasswordHasher(int concurrent = 0);
    ~PasswordHasher();

    // How many hashes may run at once.
    int slots() const;

    std::string hash(const std::string& password) const;
    bool verify(const std::string& storedHash, const std::string& password) const;

private:
    struct Slots;
    std::unique_ptr<Slots> slots_;
    int count_;
};

} // namespace zorv::server
