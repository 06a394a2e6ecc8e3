// QMZ to the formats everyone else reads: animated GIF, Matroska with FFV1 and PNG sequences
// (all lossless), and H.264 in MP4 for browsers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "conv/job.h"
#include "conv/png_frames.h"
#include "conv/qmz_input.h"

namespace qmz::conv {

enum class ExportFormat { Gif, Mkv, Png, Mp4 };

// Picked by the output's extension, in any letter case.
[[nodiscard]] std::optional<ExportFormat> exportFormatFor(const std::filesystem::path& output);

inline constexpr int kMaxZoom = 16;
// Every format shows each frame pixel as one pixel, except H.264 in yuv420p: it keeps one colour
// sample per 2x2 pixels, so only blocks of an even side keep every frame pixel its own colour.
[[nodiscard]] int defaultZoom(ExportFormat format);

struct ExportOptions {
    std::optional<int> zoom;  // 1 to kMaxZoom; defaultZoom when absent
    // Frames as the player counts them, from 1, both ends included; the whole file when absent.
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;
};

// Writes `output` (for PNG, one file per frame named by pngFrameName) from the QMZ file `input`.
// Every output is checked before any work (see checkTarget), written under a temporary name
// beside where it goes, checked again and moved into place only when complete. Returns an empty
// string on success, otherwise one line naming the file at fault and the reason.
[[nodiscard]] std::string exportQmz(const std::filesystem::path& input,
                                    const std::filesystem::path& output,
                                    const ExportOptions& options, const Job& job);

// When output frame n starts in a GIF, in centiseconds: 78 ms a frame rounded to the nearest
// centisecond from the start rather than frame by frame, so the delays (8, 8, 7, 8, 8, ...)
// never drift from the player's pace.
[[nodiscard]] constexpr std::int64_t gifCentiseconds(std::int64_t n) {
    constexpr std::int64_t kMsPerCs = 10;
    return (n * kFrameMilliseconds + kMsPerCs / 2) / kMsPerCs;
}

}  // namespace qmz::conv
