#pragma once

#include <market/sandbox_connector.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zorv::test {

// A sandbox marketplace whose catalogue waits until released, so a synchronisation can be held open.
class HeldCatalogue : public server::SandboxConnector {
public:
    using SandboxConnector::SandboxConnector;

    std::vector<server::ListingData> fetchCatalogue(const server::SyncContext& c) override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        while (!released_ && !c.isCancelled())
            changed_.wait_for(lock, std::chrono::milliseconds(2));
        lock.unlock();
        return SandboxConnector::fetchCatalogue(c);
    }
    void waitEntered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false, released_ = false;
};

} // namespace zorv::test
