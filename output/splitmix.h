// SplitMix64: tiny, fast and good enough that neighbouring seeds look unrelated. The generator's
// random pictures and the writer's temporary names both draw from it.
#pragma once

#include <cstdint>

namespace qmz {

class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t state) : state_(state) {}

    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        return mix(state_);
    }

    // The finaliser alone: neighbouring inputs give unrelated outputs.
    static constexpr std::uint64_t mix(std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

}  // namespace qmz
