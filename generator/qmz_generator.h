// Makes QMZ files for watching, testing and benchmarking the player, without needing any real
// footage. Everything here is deterministic: the same options and frame number always give the
// same bytes, so tests can compare a file read back against a record made again in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmz::gen {

enum class Pattern {
    // A moving picture a person can watch: colour bars on a grid, a block sliding across, and the
    // frame number in large digits, so a stalled or skipping player is obvious at a glance.
    TestCard,
    // Every palette and index byte from a seeded generator: the worst case for compression and
    // the widest spread of values (bit 15 of the colours included) for the decoder.
    Random,
    // Column x shows palette entry x in every row, so a decoded frame can be checked by eye or by
    // a test against a ramp.
    Gradient,
    // Every pixel is palette entry 0, whose colour changes from frame to frame.
    Solid,
};

// Accepts the lowercase names "testcard", "random", "gradient" and "solid".
[[nodiscard]] std::optional<Pattern> parsePattern(std::string_view name);
[[nodiscard]] std::string_view patternName(Pattern pattern);

struct Options {
    int frameHeight = 192;
    std::int32_t frames = 100;
    std::uint16_t extraBlocks = 0;
    // Bytes after the last record; a player must ignore them, so they exist only to test that.
    std::uint64_t tailBytes = 0;
    Pattern pattern = Pattern::TestCard;
    std::uint32_t seed = 1;  // only Random uses it
};

// Why the options cannot describe a file (height outside 0-255, a negative frame count, or a tail
// as long as a whole record, which would be read as one more frame), or an empty string.
[[nodiscard]] std::string validate(const Options& options);

// Sizes in bytes; meaningful only for options that pass validate().
[[nodiscard]] std::uint64_t recordSize(const Options& options);
[[nodiscard]] std::uint64_t fileSize(const Options& options);

// One whole frame record (palette then indices) for frame `frameNumber`, which counts from 0.
// Throws std::invalid_argument when validate() fails or frameNumber is negative.
[[nodiscard]] std::vector<std::uint8_t> makeRecord(const Options& options,
                                                   std::int32_t frameNumber);

// The whole file in memory, for small files in tests. Throws like makeRecord.
[[nodiscard]] std::vector<std::uint8_t> makeFile(const Options& options);

// Writes the file one record at a time, so its size is not limited by memory. The bytes go to a
// temporary file in a new private folder beside `path`, and the file is renamed onto `path` (which
// it replaces) only once complete; on any failure the temporary and its folder are removed and
// `path` is left as it was. Returns an empty string on success, otherwise a message naming `path`
// and the reason.
[[nodiscard]] std::string writeFile(const std::string& path, const Options& options);

}  // namespace qmz::gen
