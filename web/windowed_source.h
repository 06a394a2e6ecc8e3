// A file the page reaches only asynchronously (a browser's File, read with Blob.slice), seen by
// the player as a ByteSource. The player reads synchronously, so the page loads the bytes the next
// read needs into a window first: missing() says which, prepareLoad() and loaded() take them. Only
// that window is in memory, so a file of many gigabytes plays without being loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "video/byte_source.h"

namespace qmz::web {

struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // 0: nothing to load
};

class WindowedSource final : public ByteSource {
public:
    explicit WindowedSource(std::uint64_t size) : size_(size) {}

    [[nodiscard]] std::uint64_t size() const override { return size_; }
    // Serves the read from the window. A read the window does not hold fails, as does one at
    // the place where loading failed.
    [[nodiscard]] std::int64_t read(std::span<std::uint8_t> out) override;
    bool seek(std::uint64_t offset) override;

    [[nodiscard]] std::uint64_t position() const { return position_; }

    // What to load so a read of `length` bytes at the current position can be served: nothing
    // when the window holds it (or the read can only come back short or failed), else
    // `readAhead` bytes from the position, cut at the end of the file.
    [[nodiscard]] ByteRange missing(std::uint64_t length, std::uint64_t readAhead) const;

    // Replaces the window with room for `length` bytes that will be loaded at `offset`, so the
    // page can copy them straight in; follow with loaded().
    [[nodiscard]] std::uint8_t* prepareLoad(std::uint64_t offset, std::uint64_t length);
    // The window holds what was found when `requested` bytes were asked for. Fewer than asked means
    // the file ends there now: it has shrunk since it was chosen.
    void loaded(std::uint64_t requested);
    // The bytes at `offset` could not be read: the next read there fails.
    void loadFailed(std::uint64_t offset) { failedAt_ = offset; }

private:
    [[nodiscard]] bool windowHolds(std::uint64_t offset, std::uint64_t length) const;

    std::uint64_t size_;
    std::uint64_t position_ = 0;
    std::uint64_t windowOffset_ = 0;
    std::vector<std::uint8_t> window_;
    std::optional<std::uint64_t> failedAt_;
};

}  // namespace qmz::web
