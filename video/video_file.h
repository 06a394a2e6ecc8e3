// The layout of a QMZ video file and the frame geometry derived from it.
//
// A QMZ file is a 512-byte header, `extraBlocks` further 512-byte blocks, then frame records of
// `frameSize` bytes back to back (a 512-byte palette of 256 little-endian 15-bit colours followed
// by one palette index per pixel, 256 pixels per row, top row first). Bytes after the last whole
// record are ignored. All multi-byte numbers are little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace qmz {

inline constexpr std::int32_t kFrameWidth = 256;
inline constexpr std::int32_t kMaxFrameHeight = 255;
inline constexpr std::int32_t kBlockSize = 512;
inline constexpr std::int32_t kFileHeaderSize = kBlockSize;
inline constexpr std::int32_t kPaletteEntries = 256;
inline constexpr std::int32_t kPaletteSize = kPaletteEntries * 2;
inline constexpr std::uint64_t kMinPlayableSize = 1024;

// Header fields: the only two the player interprets.
inline constexpr std::size_t kExtraBlocksOffset = 16;  // unsigned 16-bit
inline constexpr std::size_t kFrameHeightOffset = 32;  // unsigned 8-bit; bytes 33-35 are not read

inline constexpr std::int32_t kMaxFrameCount = std::numeric_limits<std::int32_t>::max();

// A QMZ file plays one frame every 78 ms; nothing in the file says otherwise.
inline constexpr std::int64_t kFrameMilliseconds = 78;

using HeaderBytes = std::array<std::uint8_t, kFileHeaderSize>;

struct FileHeader {
    std::uint16_t extraBlocks = 0;
    std::uint8_t frameHeight = 0;
};

struct FrameGeometry {
    std::int32_t frameWidth = kFrameWidth;
    std::int32_t frameHeight = 0;
    std::int32_t dataOffset = kFileHeaderSize;
    std::int32_t frameSize = kPaletteSize;
    std::int32_t frameCount = 0;
};

// Files below 1024 bytes are not played at all; nothing else about a file is checked.
[[nodiscard]] constexpr bool isPlayable(std::uint64_t fileSize) {
    return fileSize >= kMinPlayableSize;
}

[[nodiscard]] FileHeader parseHeader(const HeaderBytes& bytes);

// The inverse of parseHeader, for tools that write files: every other byte is zero.
[[nodiscard]] HeaderBytes encodeHeader(const FileHeader& header);

[[nodiscard]] constexpr std::int32_t dataOffsetOf(const FileHeader& header) {
    return static_cast<std::int32_t>(header.extraBlocks) * kBlockSize + kFileHeaderSize;
}

// Entry `index` of a frame record's palette: the little-endian 16-bit value at bytes 2 x index and
// 2 x index + 1 of the record.
template <class Bytes>
[[nodiscard]] constexpr std::uint16_t paletteEntry(const Bytes& record, std::size_t index) {
    return static_cast<std::uint16_t>(record[2 * index] | (record[2 * index + 1] << 8));
}

[[nodiscard]] constexpr std::int32_t frameSizeOf(std::int32_t frameHeight) {
    return kFrameWidth * frameHeight + kPaletteSize;
}

// What lies after the data offset of a file `fileSize` bytes long: the number of whole frame
// records, and the bytes after the last of them. Computed in 64 bits; a data offset at or beyond
// the end of the file leaves no records and no tail.
struct RecordSpan {
    std::uint64_t wholeRecords = 0;
    std::uint64_t tailBytes = 0;
};
[[nodiscard]] constexpr RecordSpan recordSpanOf(const FrameGeometry& geometry,
                                                std::uint64_t fileSize) {
    const auto offset = static_cast<std::uint64_t>(geometry.dataOffset);
    if (fileSize <= offset) {
        return {};
    }
    const auto frameSize = static_cast<std::uint64_t>(geometry.frameSize);
    return {(fileSize - offset) / frameSize, (fileSize - offset) % frameSize};
}

// Computed in 64 bits: a file of 2 GiB or more gets its true count (capped at the largest 32-bit
// signed value), and a data offset beyond the end of the file gives 0 rather than a wrapped count.
[[nodiscard]] FrameGeometry computeGeometry(const FileHeader& header, std::uint64_t fileSize);

// File offset of frame record `record` (0 is the first), in 64 bits.
[[nodiscard]] constexpr std::int64_t frameOffset(const FrameGeometry& geometry,
                                                 std::int64_t record) {
    return std::int64_t{geometry.dataOffset} + record * std::int64_t{geometry.frameSize};
}

}  // namespace qmz
