#include "http/sign_in_gate.h"

#include <algorithm>

namespace zorv::server {

SignInGate::SignInGate(Limits limits)
    : limits_{std::max<std::size_t>(limits.slots, 1), std::max<std::size_t>(limits.perAccount, 1),
              std::max<std::size_t>(limits.perSource, 1)} {}

SignInGate::Turn::Turn(SignInGate* gate, std::string account, std::string source)
    : gate_(gate)
    , account_(std::move(account))
    , source_(std::move(source)) {}

SignInGate::Turn::Turn(Turn&& other) noexcept
    : gate_(other.gate_)
    , account_(std::move(other.account_))
    , source_(std::move(other.source_)) {
    other.gate_ = nullptr;
}

SignInGate::Turn::~Turn() {
    if (gate_)
        gate_->leave(account_, source_);
}

std::optional<SignInGate::Turn> SignInGate::enter(const std::string& account, const std::string& source) {
    auto held = [](const std::map<std::string, std::size_t>& counts, const std::string& key) {
        const auto it = counts.find(key);
        return it == counts.end() ? std::size_t{0} : it->second;
    };
    std::unique_lock lock(mutex_);
    if (!account.empty() && held(accounts_, account) >= limits_.perAccount)
        return std::nullopt;
    if (held(sources_, source) >= limits_.perSource)
        return std::nullopt;
    if (!account.empty())
        ++accounts_[account];
    ++sources_[source];
    auto self = waiters_.insert(waiters_.end(), Waiter{source});
    grantLocked();
    changed_.wait(lock, [&] { return self->granted; });
    waiters_.erase(self);
    return Turn(this, account, source);
}

void SignInGate::leave(const std::string& account, const std::string& source) {
    std::lock_guard lock(mutex_);
    --running_;
    if (--runningBySource_[source] == 0)
        runningBySource_.erase(source);
    if (!account.empty() && --accounts_[account] == 0)
        accounts_.erase(account);
    if (--sources_[source] == 0)
        sources_.erase(source);
    grantLocked();
}

void SignInGate::grantLocked() {
    bool any = false;
    while (running_ < limits_.slots) {
        // The longest-waiting request of the source with the fewest hashes running.
        auto pick = waiters_.end();
        std::size_t fewest = 0;
        for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
            if (it->granted)
                continue;
            const auto found = runningBySource_.find(it->source);
            const std::size_t n = found == runningBySource_.end() ? 0 : found->second;
            if (pick == waiters_.end() || n < fewest) {
                pick = it;
                fewest = n;
            }
        }
        if (pick == waiters_.end())
            break;
        pick->granted = true;
        ++running_;
        ++runningBySource_[pick->source];
        any = true;
    }
    if (any)
        changed_.notify_all();
}

} // namespace zorv::server
