#pragma once

#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zorv::server {

// Admits password hashing (sign-in and sign-up) so that a flood slows only what it targets: each
// account and each source has a bounded number of hashes in progress or waiting, the excess is
// turned away at once, and a free slot goes to the waiting source with the fewest running.
class SignInGate {
public:
    struct Limits {
        std::size_t slots;      // hashes running at once
        std::size_t perAccount; // in progress or waiting, per account
        std::size_t perSource;  // in progress or waiting, per source address
    };

    explicit SignInGate(Limits limits);

    // Holds a hashing slot until destroyed.
    class Turn {
    public:
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&&) = delete;
        ~Turn();

    private:
        friend class SignInGate;
        Turn(SignInGate* gate, std::string account, std::string source);
        SignInGate* gate_;
        std::string account_;
        std::string source_;
    };

    // Waits for a slot; empty at once when the account (if any) or the source has its share already.
    std::optional<Turn> enter(const std::string& account, const std::string& source);

    static constexpr std::size_t kPerAccount = 1;
    static constexpr std::size_t kPerSource = 32;

private:
    struct Waiter {
        std::string source;
        bool granted = false;
    };

    void leave(const std::string& account, const std::string& source);
    void grantLocked();

    const Limits limits_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t running_ = 0;
    std::map<std::string, std::size_t> accounts_; // in progress or waiting
    std::map<std::string, std::size_t> sources_;  // in progress or waiting
    std::map<std::string, std::size_t> runningBySource_;
    std::list<Waiter> waiters_;
};

} // namespace zorv::server
