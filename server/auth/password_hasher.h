#pragma once

#include <memory>
#include <string>

namespace zorv::server {

// Work and memory of each new hash. `testing` is libsodium's minimum and exists only so test suites
// can sign up hundreds of times; a stored hash names its own limits, so it verifies under either.
enum class HashLimits { interactive, testing };

// argon2id password hashes. Each hash takes ~64 MiB and most of a core, so only a few run at once;
// further sign-ins wait their turn instead of exhausting memory.
class PasswordHasher {
public:
    // concurrent 0: one per core.
    explicit PasswordHasher(int concurrent = 0);
    ~PasswordHasher();

    // Applies to hashes made from now on; set before the hasher is shared between threads.
    void setLimits(HashLimits limits);
    HashLimits limits() const { return limits_; }
    // How many hashes may run at once.
    int slots() const;

    std::string hash(const std::string& password) const;
    bool verify(const std::string& storedHash, const std::string& password) const;

private:
    struct Slots;
    std::unique_ptr<Slots> slots_;
    HashLimits limits_ = HashLimits::interactive;
    int count_;
};

} // namespace zorv::server
