#pragma once

#include <cstdint>
#include <iterator>

// SplitMix64: small, fast and the same on every platform, so generated sellers are reproducible.
class SplitMixRandom {
public:
    explicit SplitMixRandom(std::uint64_t state)
        : state_(state) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    template <class C> const auto& pick(const C& c) { return c[below(static_cast<int>(std::size(c)))]; }

private:
    std::uint64_t state_;
};
