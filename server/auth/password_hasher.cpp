#include "auth/password_hasher.h"

#include <sodium.h>

#include <algorithm>
#include <semaphore>
#include <stdexcept>
#include <thread>

namespace zorv::server {

struct PasswordHasher::Slots {
    explicit Slots(int n)
        : free(n) {}
    std::counting_semaphore<64> free;
};

namespace {

class SlotGuard {
public:
    explicit SlotGuard(std::counting_semaphore<64>& s)
        : s_(s) {
        s_.acquire();
    }
    ~SlotGuard() { s_.release(); }
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;

private:
    std::counting_semaphore<64>& s_;
};

} // namespace

namespace {

int slotCount(int concurrent) {
    if (concurrent <= 0)
        concurrent = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(concurrent, 1, 64);
}

} // namespace

PasswordHasher::PasswordHasher(int concurrent)
    : slots_(std::make_unique<Slots>(slotCount(concurrent)))
    , count_(slotCount(concurrent)) {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium failed to initialise");
}

PasswordHasher::~PasswordHasher() = default;

void PasswordHasher::setLimits(HashLimits limits) {
    limits_ = limits;
}

int PasswordHasher::slots() const {
    return count_;
}

std::string PasswordHasher::hash(const std::string& password) const {
    char out[crypto_pwhash_STRBYTES];
    SlotGuard slot(slots_->free);
    const bool testing = limits_ == HashLimits::testing;
    const unsigned long long ops = testing ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const std::size_t memory = testing ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str(out, password.data(), password.size(), ops, memory) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool PasswordHasher::verify(const std::string& storedHash, const std::string& password) const {
    SlotGuard slot(slots_->free);
    return crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size()) == 0;
}

} // namespace zorv::server
