// Which frame a thumbnail shows, and the picture it makes of it: the part of `qmzconv thumbnail`
// that reads the untrusted file, without FFmpeg, so that it can be fuzzed on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "conv/colour.h"
#include "video/byte_source.h"
#include "video/video_file.h"

namespace qmz::conv {

// Records read to choose from: a file starting black (a fade in, a title on black) still shows a
// picture of its own.
inline constexpr int kThumbnailSamples = 8;

// A picture as 8-bit RGB, row by row from the top.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<Rgb8> pixels;
};

// Which records (from 0) are looked at, in order: up to kThumbnailSamples spread evenly from the
// first to the last.
[[nodiscard]] std::vector<std::int64_t> sampledRecords(std::int64_t recordCount);

// How much a picture's colours vary: the sum over red, green and blue of their variance across
// the pixels. 0 for a picture of one colour, black included.
[[nodiscard]] double colourSpread(const RgbPicture& picture);

// The picture scaled down, by averaging, to fit within size x size with its shape kept (each side
// rounded, at least 1); never scaled up.
[[nodiscard]] RgbPicture shrinkToFit(const RgbPicture& picture, int size);

struct ChosenFrame {
    std::int64_t record = 0;  // from 0
    RgbPicture picture;       // as the player shows it, 256 pixels wide
};

// Of the sampled records of a file laid out as `geometry` says, the first whose colours vary
// most. A record that cannot be read (the header points past the end, or the file shrank) is
// passed over; none when no record could be read or the frames have no rows.
[[nodiscard]] std::optional<ChosenFrame> chooseFrame(ByteSource& file,
                                                     const FrameGeometry& geometry);

}  // namespace qmz::conv
