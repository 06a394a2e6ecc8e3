// qmzconv's pieces, driven through the library the program is built on. What comes out is checked
// with readers that are not qmzconv's own where one exists: the player's file reader and decoder
// for QMZ, ImageMagick for PNG, a few lines of GIF block parsing for delays and colour tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/conv/colour.h"
#include "tools/conv/export.h"
#include "tools/conv/import.h"
#include "tools/conv/qmz_input.h"
#include "tools/qmz_generator.h"
#include "video/frame_decoder.h"
#include "video/video_file.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace qmz::conv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using qmz::test::TempDir;
using ::testing::HasSubstr;

constexpr std::uint16_t kColourBits = 0x7FFF;  // bit 15 has no colour meaning

// A file that can't be opened gives an empty vector and no error here; parseGif then reports it as
// not a GIF.
Bytes readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every frame of a QMZ file as the player decodes it, bit 15 cleared.
struct DecodedFile {
    // Stays -1, a height no file can have, when the file does not open, so a comparison with a
    // real height fails.
    int height = -1;
    std::vector<std::vector<std::uint16_t>> frames;
};

// Opens the file once, then reads each record into one reused buffer and decodes it into an image
// of its own, rows from the top down and kFrameWidth pixels apart.
DecodedFile decodeQmz(const fs::path& path) {
    DecodedFile out;
    QmzInput input = openQmz(path);
    // ADD_FAILURE does not stop the test, so the caller gets an empty result and has to compare
    // height and frame count before it indexes any frame.
    if (!input.playable()) {
        ADD_FAILURE() << path << " is not playable: " << input.openError << input.refusal;
        return out;
    }
    out.height = input.geometry.frameHeight;
    Bytes record(static_cast<std::size_t>(input.geometry.frameSize));
    for (std::int32_t n = 0; n < input.geometry.frameCount; ++n) {
        EXPECT_TRUE(readRecord(input, n, record));
        std::vector<std::uint16_t> image(static_cast<std::size_t>(kFrameWidth * out.height));
        decodeFrame(record, out.height, [&](int row) {
            return image.data() + static_cast<std::ptrdiff_t>(row) * kFrameWidth;
        });
        // Only colour is compared: the mask is applied to both files of a round trip, so a
        // difference in bit 15 alone does not count as a wrong pixel.
        for (std::uint16_t& pixel : image) {
            pixel &= kColourBits;
        }
        out.frames.push_back(std::move(image));
    }
    return out;
}

// The fixed seed gives the same pictures on each run, so a failure can be repeated.
gen::Options generated(gen::Pattern pattern, int height, int frames) {
    gen::Options options;
    options.pattern = pattern;
    options.frameHeight = height;
    options.frames = frames;
    options.seed = 5;
    return options;
}

// The name is fixed, so a folder holds one sample at a time; the round trip's folder listing
// expects this very name.
std::string writeSample(const TempDir& dir, const gen::Options& options) {
    const std::string path = dir.file("in.qmz");
    EXPECT_EQ(gen::writeFile(path, options), "");
    return path;
}

// ---------------------------------------------------------------------------------------------
// Colours: the player's widening and its inverse.

TEST(ConvColour, WideningRepeatsTheTopBits) {
    // The five bits move up by three and their top bits fill the gap: 16 gives 128 + 4 = 132, and
    // 31 gives 248 + 7 = 255, so full intensity stays full.
    EXPECT_EQ(widen5(0), 0);
    EXPECT_EQ(widen5(1), 8);
    EXPECT_EQ(widen5(16), 132);
    EXPECT_EQ(widen5(31), 255);
    EXPECT_EQ(argbOf(0x7C00), 0xFFFF0000u);
    EXPECT_EQ(argbOf(0x83E0), 0xFF00FF00u) << "bit 15 must not change the colour";
    EXPECT_EQ(argbOf(0x001F), 0xFF0000FFu);
}

TEST(ConvColour, NearestFiveBitValueIsTheClosestWidening) {
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
    // end.
    for (int value = 0; value <= std::numeric_limits<std::uint8_t>::max(); ++value) {
        const auto v = static_cast<std::uint8_t>(value);
        const int chosen = std::abs(widen5(nearest5(v)) - value);
        for (unsigned five = 0; five <= kChannelMask; ++five) {
            // Compares distances rather than values, since two answers can be equally near: 4 lies
            // midway between the widenings 0 and 8, and either will do.
            EXPECT_LE(chosen, std::abs(widen5(five) - value)) << "value " << value;
        }
    }
    // A widened value must come back as the five bits it was made from; the lossless round trips
    // below rest on this.
    for (unsigned five = 0; five <= kChannelMask; ++five) {
        EXPECT_EQ(nearest5(widen5(five)), five);
    }
    // Red 255 becomes 31 in bits 10 to 14 (0x7C00) and blue 8 becomes 1 in the lowest bits.
    EXPECT_EQ(rgb15Of(255, 0, 8), 0x7C01);
}

// ---------------------------------------------------------------------------------------------
// Geometry of imports.

struct HeightCase {
    int width, height, sarNum, sarDen, rows;
};

// Rows are 256 x height x sarDen / (width x sarNum), rounded and held to 1..255. 1920x1080 gives
// 144; 100x1000 would give 2560 and stops at 255; 4000x2 would give 0.128 and is raised to 1. With
// 16:15 pixels 720 columns show as 768, hence 192 rows. A ratio of 0:1 means unknown and counts as
// square: 170.67 becomes 171.
TEST(ConvImportHeight, KeepsTheShapeWithinOneTo255Rows) {
    const HeightCase cases[] = {
        {1920, 1080, 1, 1, 144}, {640, 480, 1, 1, 192},  {256, 255, 1, 1, 255},
        {256, 1, 1, 1, 1},       {100, 1000, 1, 1, 255}, {4000, 2, 1, 1, 1},
        {720, 576, 16, 15, 192}, {720, 480, 0, 1, 171},
    };
    for (const HeightCase& c : cases) {
        EXPECT_EQ(heightFor(c.width, c.height, c.sarNum, c.sarDen), c.rows)
            << c.width << "x" << c.height << " sar " << c.sarNum << ":" << c.sarDen;
    }
}

// ---------------------------------------------------------------------------------------------
// Round trips: QMZ -> GIF or MKV -> QMZ gives back every pixel.

struct RoundTripCase {
    std::string name;
    gen::Pattern pattern;
    int height;
    std::string extension;
    bool dither;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of
// RoundTripCase.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class ConvRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ConvRoundTrip, EveryFramesPixelsComeBack) {
    const RoundTripCase& c = GetParam();
    constexpr int kFrames = 4;
    TempDir dir;
    const std::string original = writeSample(dir, generated(c.pattern, c.height, kFrames));
    const fs::path middle = dir.path() / ("middle" + c.extension);
    const fs::path back = dir.path() / "back.qmz";

    // An empty string means success. Both conversions are asserted, as each later step reads the
    // file the one before it wrote.
    ASSERT_EQ(exportQmz(original, middle, {}, Job{}), "");
    ImportOptions importOptions;
    importOptions.dither = c.dither;
    ASSERT_EQ(importVideo(middle, back, importOptions, Job{}), "");

    const DecodedFile want = decodeQmz(original);
    const DecodedFile got = decodeQmz(back);
    // Height and frame count are checked fatally first, because the loop below uses the original's
    // indices on the other file's frames.
    ASSERT_EQ(got.height, c.height);
    ASSERT_EQ(got.frames.size(), want.frames.size());
    for (std::size_t n = 0; n < want.frames.size(); ++n) {
        // Wrong pixels are counted so that a bad frame gives one failure, not one for each of up
        // to 65,280 pixels.
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < want.frames[n].size(); ++i) {
            wrong += want.frames[n][i] != got.frames[n][i] ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u) << "frame " << n;
    }
    // Exactly these three names, in sorted order, may remain: neither conversion may leave a
    // temporary file behind.
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"back.qmz", "in.qmz", middle.filename().string()}));
}

std::vector<RoundTripCase> roundTripCases() {
    std::vector<RoundTripCase> cases;
    for (const gen::Pattern pattern :
         {gen::Pattern::Random, gen::Pattern::Gradient, gen::Pattern::TestCard}) {
        for (const int height : {1, 192, 255}) {
            for (const std::string extension : {".gif", ".mkv"}) {
                // Dithering must not disturb colours the palette holds exactly; half the cases
                // run with it, half without.
                const bool dither = (cases.size() / 2 + cases.size()) % 2 == 0;
                // Case numbers 0, 1, 2, 3 give sums 0, 1, 3, 4, so dithering runs on, off, off, on
                // and repeats; for either format it flips from one height to the next. gtest
                // allows no dot in a test name, so substr(1) drops the extension's, and the joined
                // parts keep each name unique.
                cases.push_back({std::string(gen::patternName(pattern)) + std::to_string(height) +
                                     extension.substr(1) + (dither ? "Dither" : "NoDither"),
                                 pattern, height, extension, dither});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, ConvRoundTrip, ::testing::ValuesIn(roundTripCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// GIF: delays without drift and a colour table for every frame whose palette differs.

struct GifFrame {
    int delay = -1;  // centiseconds, from the graphic control extension before the image
    bool localColourTable = false;
};

// Walks the GIF blocks: enough of the format to find each image's delay and colour table.
std::vector<GifFrame> parseGif(const Bytes& gif) {
    std::vector<GifFrame> frames;
    // Six bytes of signature and version, then seven of screen descriptor, whose flags are byte
    // 10.
    constexpr std::size_t kScreenDescriptorEnd = 13;
    constexpr std::uint8_t kTableFlag = 0x80;
    constexpr std::uint8_t kTableSizeBits = 0x07;
    if (gif.size() < kScreenDescriptorEnd || std::string(gif.begin(), gif.begin() + 3) != "GIF") {
        ADD_FAILURE() << "not a GIF";
        return frames;
    }
    // The screen and image descriptors keep the table flag and size in the same bits. Size bits n
    // mean 2^(n+1) colours of three bytes: 0 gives 6 bytes, 7 gives 768.
    const auto tableBytes = [](std::uint8_t flags) {
        return (flags & kTableFlag) != 0 ? 3u * (2u << (flags & kTableSizeBits)) : 0u;
    };
    std::size_t at = kScreenDescriptorEnd + tableBytes(gif[10]);
    // Each sub-block is a length byte and that many bytes; a zero length ends the chain, and the
    // last step passes over it.
    const auto skipSubBlocks = [&] {
        while (at < gif.size() && gif[at] != 0) {
            at += 1u + gif[at];
        }
        ++at;
    };
    int pendingDelay = -1;
    while (at < gif.size()) {
        const std::uint8_t block = gif[at++];
        if (block == 0x3B) {  // trailer
            return frames;
        }
        if (block == 0x21) {  // extension: label, then sub-blocks
            const std::uint8_t label = gif[at++];
            // Here `at` is on the sub-block's length byte, so the flags are at + 1 and the delay,
            // low byte first, at + 2 and at + 3. `at` does not move, so the skip below treats this
            // extension like the others.
            if (label == 0xF9 && at + 4 < gif.size()) {
                pendingDelay = gif[at + 2] | (gif[at + 3] << 8);
            }
            skipSubBlocks();
        } else if (block == 0x2C) {  // image descriptor, optional table, LZW data
            // `at` is just past the block's marker: eight bytes of position and size come before
            // the flags.
            const std::uint8_t flags = gif[at + 8];
            frames.push_back({pendingDelay, (flags & kTableFlag) != 0});
            // Passes the nine descriptor bytes, the local table if there is one, and the byte
            // holding the LZW minimum code size, to reach the first sub-block.
            at += 9 + tableBytes(flags) + 1;
            skipSubBlocks();
            // A delay belongs to the next image only; one with no extension of its own must show
            // -1, not its predecessor's delay.
            pendingDelay = -1;
        } else {
            ADD_FAILURE() << "unexpected block " << int{block} << " at " << at - 1;
            return frames;
        }
    }
    ADD_FAILURE() << "no trailer";
    return frames;
}

TEST(ConvGif, DelaysFollow78MsRoundedWithoutDrift) {
    constexpr int kFrames = 13;
    TempDir dir;
    const std::string in = writeSample(dir, generated(gen::Pattern::Gradient, 8, kFrames));
    ASSERT_EQ(exportQmz(in, dir.path() / "out.gif", {}, Job{}), "");

    const std::vector<GifFrame> frames = parseGif(readWhole(dir.path() / "out.gif"));
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
    // 0, 7.8, 15.6, 23.4 ... cs rounded: 0, 8, 16, 23, 31, 39, 47, 55, 62, 70, 78, 86, 94, 101.
    const std::vector<int> expected{8, 8, 7, 8, 8, 8, 8, 7, 8, 8, 8, 8, 7};
    int total = 0;
    for (int n = 0; n < kFrames; ++n) {
        // Each delay is the difference of two rounded times: frame 2 lasts 23 - 16 = 7. Rounding
        // 7.8 for each frame alone would give 8 throughout and 104 in total.
        EXPECT_EQ(frames[static_cast<std::size_t>(n)].delay, expected[static_cast<std::size_t>(n)])
            << "frame " << n;
        total += frames[static_cast<std::size_t>(n)].delay;
        // Every gradient frame has a palette of its own, so every frame after the first must
        // carry it (the first may use the global table).
        if (n > 0) {
            EXPECT_TRUE(frames[static_cast<std::size_t>(n)].localColourTable) << "frame " << n;
        }
    }
    EXPECT_EQ(total, 101) << "13 frames of 78 ms are 101.4 cs";
}

TEST(ConvGif, TimestampsRoundToTheNearestCentisecond) {
    const std::vector<std::int64_t> expected{0, 8, 16, 23, 31, 39, 47, 55, 62};
    for (std::size_t n = 0; n < expected.size(); ++n) {
        EXPECT_EQ(gifCentiseconds(static_cast<std::int64_t>(n)), expected[n]) << "frame " << n;
    }
    // A frame far along lands on its exact time, 1000 x 7.8, where adding up rounded delays of 8
    // would reach 8000.
    EXPECT_EQ(gifCentiseconds(1000), 7800);
}

}  // namespace
}  // namespace qmz::conv
