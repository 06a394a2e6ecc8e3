/*
 * Copies bytes out of a vector from a position that read advances and seek sets unchecked.
 */
#include "video/memory_source.h"

#include <algorithm>
#include <cstring>

namespace qmz {

std::int64_t MemorySource::read(std::span<std::uint8_t> out) {
    // A seek may leave the position past the end, where the subtraction below would wrap.
    if (position_ >= bytes_.size()) {
        return 0;
    }
    const std::uint64_t count = std::min<std::uint64_t>(out.size(), bytes_.size() - position_);
    if (count == 0) {
        return 0;
    }
    std::memcpy(out.data(), bytes_.data() + position_, count);
    position_ += count;
    return static_cast<std::int64_t>(count);
}

bool MemorySource::seek(std::uint64_t offset) {
    position_ = offset;
    return true;
}

}  // namespace qmz
