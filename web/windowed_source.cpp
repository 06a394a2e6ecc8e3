/*
 * Serves synchronous reads from one in-memory window of a larger file. Before a read, missing()
 * gives the range to fetch; prepareLoad() then moves the window there and loaded() compares its
 * size with the request. Reads and seeks move only position_.
 */
#include "web/windowed_source.h"

#include <algorithm>
#include <cstring>

namespace qmz::web {

// Subtracting rather than adding avoids overflow: 50 bytes at 100 hold a read of 30 at 120, as 50
// - 20 = 30, but not 31.
bool WindowedSource::windowHolds(std::uint64_t offset, std::uint64_t length) const {
    return offset >= windowOffset_ && offset - windowOffset_ <= window_.size() &&
           length <= window_.size() - (offset - windowOffset_);
}

std::int64_t WindowedSource::read(std::span<std::uint8_t> out) {
    if (position_ >= size_) {
        return 0;
    }
    if (failedAt_ == position_) {
        return -1;
    }
    const std::uint64_t count = std::min<std::uint64_t>(out.size(), size_ - position_);
    if (!windowHolds(position_, count)) {
        return -1;
    }
    std::memcpy(out.data(), window_.data() + (position_ - windowOffset_),
                static_cast<std::size_t>(count));
    position_ += count;
    return static_cast<std::int64_t>(count);
}

bool WindowedSource::seek(std::uint64_t offset) {
    // An offset past the end is accepted; read() then returns 0.
    position_ = offset;
    return true;
}

ByteRange WindowedSource::missing(std::uint64_t length, std::uint64_t readAhead) const {
    if (position_ >= size_ || failedAt_ == position_) {
        return {};
    }
    const std::uint64_t left = size_ - position_;
    if (windowHolds(position_, std::min(length, left))) {
        return {};
    }
    return {position_, std::min(std::max(length, readAhead), left)};
}

std::uint8_t* WindowedSource::prepareLoad(std::uint64_t offset, std::uint64_t length) {
    windowOffset_ = offset;
    window_.resize(static_cast<std::size_t>(length));
    if (failedAt_ && *failedAt_ >= offset && *failedAt_ - offset < length) {
        failedAt_.reset();
    }
    return window_.data();
}

void WindowedSource::loaded(std::uint64_t requested) {
    // The window is sized to the bytes found: 20 of 50 requested at 100 cut size_ to 120.
    if (window_.size() < requested) {
        size_ = std::min(size_, windowOffset_ + window_.size());
    }
}

}  // namespace qmz::web
