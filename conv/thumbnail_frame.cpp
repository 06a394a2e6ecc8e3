/*
 * Picks one frame to stand for a whole video and returns it as RGB pixels. chooseFrame walks the
 * record numbers from sampledRecords, reads each record into one reused buffer, decodes it with
 * pictureOf, scores it with colourSpread and keeps the best so far. The chosen picture comes back
 * at full size; shrinkToFit is a separate step for the caller.
 */
#include "conv/thumbnail_frame.h"

#include <algorithm>
#include <array>
#include <span>

#include "video/frame_decoder.h"

namespace qmz::conv {

namespace {

// The record's picture as the player shows it: decoded as the player decodes it, each colour
// widened as the player widens it.
RgbPicture pictureOf(std::span<const std::uint8_t> record, int height) {
    const std::size_t width = kFrameWidth;
    std::vector<std::uint16_t> colours(width * static_cast<std::size_t>(height));
    // The decoder gets a raw pointer into colours for a row, so the vector has its full size
    // beforehand and must not be resized while decoding runs.
    decodeFrame(record, height,
                [&](int row) { return colours.data() + static_cast<std::size_t>(row) * width; });
    RgbPicture picture{kFrameWidth, height, {}};
    picture.pixels.reserve(colours.size());
    for (const std::uint16_t colour : colours) {
        picture.pixels.push_back(rgb8Of(colour));
    }
    return picture;
}

bool readRecord(ByteSource& file, const FrameGeometry& geometry, std::int64_t index,
                std::span<std::uint8_t> record) {
    // A short read counts as a failure, since the reused buffer could then mix this record with
    // the one before.
    return file.seek(static_cast<std::uint64_t>(frameOffset(geometry, index))) &&
           file.read(record) == static_cast<std::int64_t>(record.size());
}

}  // namespace

std::vector<std::int64_t> sampledRecords(std::int64_t recordCount) {
    std::vector<std::int64_t> records;
    if (recordCount <= 0) {
        return records;
    }
    const std::int64_t samples = std::min<std::int64_t>(recordCount, kThumbnailSamples);
    // For 100 records this gives 0, 14, 28, 42, 56, 70, 84 and 99. With 8 records or fewer each is
    // taken once; a single sample is handled apart, as samples - 1 would divide by zero.
    for (std::int64_t i = 0; i < samples; ++i) {
        // From the first to the last, both included.
        records.push_back(samples == 1 ? 0 : i * (recordCount - 1) / (samples - 1));
    }
    return records;
}

double colourSpread(const RgbPicture& picture) {
    if (picture.pixels.empty()) {
        return 0;
    }
    std::array<double, 3> sum{};
    std::array<double, 3> squares{};
    for (const Rgb8& c : picture.pixels) {
        const std::array<double, 3> channels{static_cast<double>(c.r), static_cast<double>(c.g),
                                             static_cast<double>(c.b)};
        for (std::size_t k = 0; k < channels.size(); ++k) {
            sum[k] += channels[k];
            squares[k] += channels[k] * channels[k];
        }
    }
    const auto n = static_cast<double>(picture.pixels.size());
    double spread = 0;
    for (std::size_t k = 0; k < sum.size(); ++k) {
        const double mean = sum[k] / n;
        // Variance as the mean of the squares less the square of the mean: one black and one white
        // pixel give 32512.5 - 16256.25 = 16256.25 a channel, 48768.75 in all. Rounding can push a
        // flat channel slightly below zero, hence the floor.
        spread += std::max(0.0, squares[k] / n - mean * mean);
    }
    return spread;
}

RgbPicture shrinkToFit(const RgbPicture& picture, int size) {
    const int longer = std::max(picture.width, picture.height);
    if (longer <= size || longer == 0) {
        return picture;
    }
    const auto side = [&](int length) {
        // Rounds to the nearest whole pixel, halves up, by doubling both terms: 256 x 99 fitted to
        // 128 gives 128 x 50, as 49.5 becomes 50. A very thin side that would round to 0 is kept
        // at 1.
        return std::max(1, static_cast<int>((std::int64_t{length} * size * 2 + longer) /
                                            (std::int64_t{longer} * 2)));
    };
    RgbPicture small{side(picture.width), side(picture.height), {}};
    small.pixels.reserve(static_cast<std::size_t>(small.width) *
                         static_cast<std::size_t>(small.height));
    // Each pixel is the mean of the source pixels its box covers (whole pixels, the boxes
    // meeting edge to edge).
    for (int y = 0; y < small.height; ++y) {
        // One box ends where the next begins, so no source row is skipped or counted twice: with
        // 99 rows made into 50, box 0 covers row 0, box 1 rows 1 and 2, and the last rows 97 and
        // 98.
        const int top = y * picture.height / small.height;
        const int bottom = std::max(top + 1, (y + 1) * picture.height / small.height);
        for (int x = 0; x < small.width; ++x) {
            const int left = x * picture.width / small.width;
            const int right = std::max(left + 1, (x + 1) * picture.width / small.width);
            std::array<int, 3> sum{};
            for (int sy = top; sy < bottom; ++sy) {
                for (int sx = left; sx < right; ++sx) {
                    const Rgb8& c =
                        picture.pixels[static_cast<std::size_t>(sy * picture.width + sx)];
                    sum[0] += c.r;
                    sum[1] += c.g;
                    sum[2] += c.b;
                }
            }
            const int count = (bottom - top) * (right - left);
            const auto mean = [count](int total) {
                // Half the count is added to round to nearest: a total of 7 over 2 pixels gives 4.
                // The result cannot pass 255, so the cast loses nothing.
                return static_cast<std::uint8_t>((total + count / 2) / count);
            };
            small.pixels.push_back({mean(sum[0]), mean(sum[1]), mean(sum[2])});
        }
    }
    return small;
}

std::optional<ChosenFrame> chooseFrame(ByteSource& file, const FrameGeometry& geometry) {
    // Checked before the buffer is sized from frameSize; pictureOf also relies on the record's
    // length matching the height.
    if (geometry.frameHeight <= 0 || geometry.frameHeight > kMaxFrameHeight ||
        geometry.frameSize != frameSizeOf(geometry.frameHeight)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> record(static_cast<std::size_t>(geometry.frameSize));
    std::optional<ChosenFrame> chosen;
    // Below any real spread, so the first readable record is chosen even when it is a single
    // colour.
    double chosenSpread = -1;
    for (const std::int64_t index : sampledRecords(geometry.frameCount)) {
        if (!readRecord(file, geometry, index, record)) {
            continue;
        }
        RgbPicture picture = pictureOf(record, geometry.frameHeight);
        // Strictly more: among equals the earliest stays.
        if (const double spread = colourSpread(picture); spread > chosenSpread) {
            // The record's number in the file is stored, not its place among the samples.
            chosen = ChosenFrame{index, std::move(picture)};
            chosenSpread = spread;
        }
    }
    return chosen;
}

}  // namespace qmz::conv
