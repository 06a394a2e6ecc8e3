// `qmzconv thumbnail`: a small PNG of a QMZ file for file managers, run by the desktop's
// thumbnail service (through data/qmzplayer.thumbnailer) on every .qmz file it comes across. So
// it reads a few records and no more, whatever the file's size, and a file the player would not
// play gives no picture at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/conv/colour.h"

namespace qmz::conv {

// The freedesktop "normal" size, which the service asks for unless it says otherwise.
inline constexpr int kDefaultThumbnailSize = 128;
inline constexpr int kMaxThumbnailSize = 1024;
// Records read to choose from: a file starting black (a fade in, a title on black) still shows a
// picture of its own.
inline constexpr int kThumbnailSamples = 8;

// A picture as 8-bit RGB, row by row from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb8> pixels;
};

// Which records (from 0) are looked at, in order: up to kThumbnailSamples spread evenly from the
// first to the last.
[[nodiscard]] std::vector<std::int64_t> sampledRecords(std::int64_t recordCount);

// How much a picture's colours vary: the sum over red, green and blue of their variance across
// the pixels. 0 for a picture of one colour, black included.
[[nodiscard]] double colourSpread(const Picture& picture);

// The picture scaled down, by averaging, to fit within size x size with its shape kept (each side
// rounded, at least 1); never scaled up.
[[nodiscard]] Picture shrinkToFit(const Picture& picture, int size);

// Writes the representative frame of `input` to `output` as a PNG within size x size: of the
// sampled records, the first whose colours vary most. `output` is opened only once the picture is
// whole, and written in place (see writeThumbnail). Returns an empty string on success, otherwise
// one line naming the file at fault and the reason; nothing is written then, unless writing
// itself failed.
[[nodiscard]] std::string writeThumbnail(const std::filesystem::path& input,
                                         const std::filesystem::path& output, int size);

// The command: `[-s SIZE] IN OUT.png` (with --help and --version). Returns the exit status after
// printing what there is to say.
[[nodiscard]] int thumbnailCommand(std::string_view tool,
                                   const std::vector<std::string_view>& args);

}  // namespace qmz::conv
