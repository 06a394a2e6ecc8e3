// The few file operations the player needs, behind an interface so the format code can be run on
// memory in tests and fuzzers as well as on real files.
#pragma once

#include <cstdint>
#include <span>

namespace qmz {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // The current size in bytes; 0 when it cannot be found.
    [[nodiscard]] virtual std::uint64_t size() const = 0;

    // Reads up to out.size() bytes at the current position and advances past them. Returns the
    // count read, which is short only at the end of the data, or -1 when the read fails.
    [[nodiscard]] virtual std::int64_t read(std::span<std::uint8_t> out) = 0;

    // Sets the position to an absolute offset from the start; a later read there may come back
    // short. Returns false when the position cannot be set.
    virtual bool seek(std::uint64_t offset) = 0;

protected:
    ByteSource() = default;
    ByteSource(const ByteSource&) = default;
    ByteSource& operator=(const ByteSource&) = default;
    ByteSource(ByteSource&&) = default;
    ByteSource& operator=(ByteSource&&) = default;
};

}  // namespace qmz
