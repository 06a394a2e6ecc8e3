// Opening a QMZ file by the player's own rules: what the player refuses is refused here, for the
// same reason, and what it plays is read record by record as it reads them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "video/file_reader.h"
#include "video/video_file.h"

namespace qmz::conv {

struct QmzInput {
    std::optional<FileReader> file;  // empty when the file could not be opened at all
    std::string openError;           // the system's reason when it could not
    std::uint64_t fileSize = 0;
    bool hasHeader = false;  // false below 1024 bytes, where the player reads no header
    FileHeader header;
    FrameGeometry geometry;
    // Why the player would not play the file (in the words its window uses), or empty.
    std::string refusal;
    // What the file plainly is instead of QMZ, by its first bytes ("a PNG picture"), or nothing.
    std::optional<std::string_view> otherFormat;

    [[nodiscard]] bool playable() const { return file.has_value() && refusal.empty(); }
    // Bytes after the last whole record, which the player ignores.
    [[nodiscard]] std::uint64_t tailBytes() const;
    // Whole records after the most a file can hold (kMaxFrameCount), which the player ignores.
    [[nodiscard]] std::uint64_t recordsBeyondCap() const;
};

[[nodiscard]] QmzInput openQmz(const std::filesystem::path& path);

// Reads record `index` (from 0) into `record`, which is geometry.frameSize long. False for a
// short or failed read, as when the file shrank since it was opened.
[[nodiscard]] bool readRecord(QmzInput& input, std::int64_t index, std::span<std::uint8_t> record);

// The lines `qmzconv info` prints: the layout, the geometry and plain notes.
[[nodiscard]] std::string describe(const QmzInput& input, const std::string& name);

}  // namespace qmz::conv
