// A ByteSource over bytes held in memory: the stand-in for a file in tests and fuzzers.
#pragma once

#include <cstdint>
#include <vector>

#include "video/byte_source.h"

namespace qmz {

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }
    [[nodiscard]] std::int64_t read(std::span<std::uint8_t> out) override;
    bool seek(std::uint64_t offset) override;

    [[nodiscard]] std::uint64_t position() const { return position_; }
    // Lets a test change the data under a reader, as another program might change a file.
    [[nodiscard]] std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

}  // namespace qmz
