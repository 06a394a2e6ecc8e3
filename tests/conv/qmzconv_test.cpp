// qmzconv's pieces, driven through the library the program is built on. What comes out is checked
// with readers that are not qmzconv's own where one exists: the player's file reader and decoder
// for QMZ, ImageMagick for PNG, a few lines of GIF block parsing for delays and colour tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "conv/colour.h"
#include "conv/ffmpeg/export.h"
#include "conv/ffmpeg/import.h"
#include "conv/ffmpeg/quantiser.h"
#include "conv/qmz_input.h"
#include "generator/qmz_generator.h"
#include "tests/support/case_name.h"
#include "tests/support/sample_files.h"
#include "tests/support/temp_dir.h"
#include "video/frame_decoder.h"
#include "video/video_file.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}
#include <libimagequant.h>

namespace qmz::conv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using qmz::test::PrintTo;
using qmz::test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint16_t kColourBits = 0x7FFF;  // bit 15 has no colour meaning

// x264 and the muxers describe their work on standard error; only real errors belong in a log.
const bool kQuietFfmpeg = [] {
    // The flag is never read: initialising it calls the lambda, which sets the log level while the
    // program's static objects are set up, before a test body runs.
    av_log_set_level(AV_LOG_ERROR);
    return true;
}();

// Slurps the file as raw bytes; binary mode keeps line-ending translation away from pixel data. A
// file that cannot be opened gives an empty vector and no failure here, so callers notice it by
// size: parseGif says "not a GIF", and the pixel tests compare the count with the expected one.
Bytes readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every frame of a QMZ file as the player decodes it, bit 15 cleared.
struct DecodedFile {
    // Stays -1 when the file was refused, which no real height equals, so a caller's height
    // comparison fails along with the one recorded in decodeQmz.
    int height = -1;
    std::vector<std::vector<std::uint16_t>> frames;
};

// Opens the file by the player's rules, then reads and decodes one record at a time. An unplayable
// file adds a failure and returns early with no frames. The failures here are not fatal, so
// callers assert on the frame count before they index into the frames.
DecodedFile decodeQmz(const fs::path& path) {
    DecodedFile out;
    QmzInput input = openQmz(path);
    if (!input.playable()) {
        ADD_FAILURE() << path << " is not playable: " << input.openError << input.refusal;
        return out;
    }
    out.height = input.geometry.frameHeight;
    // One buffer serves the whole file: each readRecord call overwrites it, which is fine because
    // the pixels are decoded into a separate image before the next read.
    Bytes record(static_cast<std::size_t>(input.geometry.frameSize));
    for (std::int32_t n = 0; n < input.geometry.frameCount; ++n) {
        EXPECT_TRUE(readRecord(input, n, record));
        std::vector<std::uint16_t> image(static_cast<std::size_t>(kFrameWidth * out.height));
        // The decoder asks for the address of each row and writes there, so the row number alone
        // fixes where pixels land; row 2 starts at element 512 of the image.
        decodeFrame(record, out.height, [&](int row) {
            return image.data() + static_cast<std::ptrdiff_t>(row) * kFrameWidth;
        });
        // Two files whose colours differ in bit 15 alone show the same picture, so the bit is
        // dropped before frames are compared.
        for (std::uint16_t& pixel : image) {
            pixel &= kColourBits;
        }
        out.frames.push_back(std::move(image));
    }
    return out;
}

// The seed is fixed, so the same arguments describe the same file on each run. playerPicture
// relies on this: it makes a record again from the options and expects it to match the one
// writeSample stored.
gen::Options generated(gen::Pattern pattern, int height, int frames) {
    gen::Options options;
    options.pattern = pattern;
    options.frameHeight = height;
    options.frames = frames;
    options.seed = 5;
    return options;
}

// The name in.qmz is part of the contract, since tests compare the whole directory listing with
// it. A second call on the same directory would reuse that path.
std::string writeSample(const TempDir& dir, const gen::Options& options) {
    const std::string path = dir.file("in.qmz");
    EXPECT_EQ(gen::writeFile(path, options), "");
    return path;
}

// ---------------------------------------------------------------------------------------------
// Colours: the player's widening and its inverse.

TEST(ConvColour, WideningRepeatsTheTopBits) {
    // Five bits abcde become abcdeabc: 16 is 10000, giving 10000100 = 132, and 31 gives 255, so
    // full brightness stays full. A plain shift by three would stop at 248.
    EXPECT_EQ(widen5(0), 0);
    EXPECT_EQ(widen5(1), 8);
    EXPECT_EQ(widen5(16), 132);
    EXPECT_EQ(widen5(31), 255);
    EXPECT_EQ(qmz::rgb32Of(0x7C00), 0xFFFF0000u);
    // 0x83E0 is bit 15 plus the five green bits, and must come out as pure green.
    EXPECT_EQ(qmz::rgb32Of(0x83E0), 0xFF00FF00u) << "bit 15 must not change the colour";
    EXPECT_EQ(qmz::rgb32Of(0x001F), 0xFF0000FFu);
}

// Checks by brute force: each of the 256 byte values is held against all 32 candidates, so the
// result does not depend on how nearest5 rounds. A tie passes whichever way it falls, because only
// the distance is compared.
TEST(ConvColour, NearestFiveBitValueIsTheClosestWidening) {
    for (int value = 0; value <= std::numeric_limits<std::uint8_t>::max(); ++value) {
        const auto v = static_cast<std::uint8_t>(value);
        const int chosen = std::abs(widen5(nearest5(v)) - value);
        for (unsigned five = 0; five <= kChannelMask; ++five) {
            EXPECT_LE(chosen, std::abs(widen5(five) - value)) << "value " << value;
        }
    }
    // The 32 widened values all differ, so the one at distance zero is the value itself. This is
    // what lets a picture survive widening on export and rounding on import.
    for (unsigned five = 0; five <= kChannelMask; ++five) {
        EXPECT_EQ(nearest5(widen5(five)), five);
    }
    // Red 255 becomes 31, blue 8 becomes 1, and red sits in the top five bits: 31 * 1024 + 1 =
    // 0x7C01.
    EXPECT_EQ(rgb15Of(255, 0, 8), 0x7C01);
}

// ---------------------------------------------------------------------------------------------
// Geometry of imports.

struct HeightCase {
    // The source size and its sample aspect ratio (the shape of one stored pixel), then the rows
    // expected at a width of 256.
    int width, height, sarNum, sarDen, rows;
};

TEST(ConvImportHeight, KeepsTheShapeWithinOneTo255Rows) {
    // The rule is rows = 256 * height * sarDen / (width * sarNum), rounded and held within 1 to
    // 255. 720x576 at 16:15 shows as 768x576, so 192 rows; 100x1000 would need 2560 and is cut to
    // 255; 4000x2 gives 0.128 and is raised to 1. The 0:1 ratio means unknown and counts as
    // square: 170.67 rounds to 171.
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
// Quantiser: exact where the rounded picture has at most 256 colours, close where it has more.

constexpr int kQuantHeight = 64;

// `colours` distinct 15-bit colours (widened), spread over the picture in vertical stripes.
Bytes stripes(int colours) {
    Bytes rgba(static_cast<std::size_t>(kFrameWidth * kQuantHeight * 4));
    for (int y = 0; y < kQuantHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            // A row is 256 pixels, so 256 colours repeat identically on each row, while 257
            // colours move one pixel to the right per row: row 1 starts with colour 256, then
            // colour 0.
            const int c = (y * kFrameWidth + x) % colours;
            // Multiplying keeps the colours distinct: the largest index used, 256, gives 9472,
            // still below 32768, so nothing wraps onto an earlier colour. Widened values round
            // back to the same 15 bits, which is what makes an exact match possible.
            const Rgb8 wide = rgb8Of(static_cast<std::uint16_t>(c * 37 % 32768));
            std::uint8_t* p = &rgba[static_cast<std::size_t>((y * kFrameWidth + x) * 4)];
            p[0] = wide.r;
            p[1] = wide.g;
            p[2] = wide.b;
            p[3] = 0xFF;
        }
    }
    return rgba;
}

// Smooth in all three channels: thousands of colours, as in a photograph.
Bytes smooth() {
    Bytes rgba(static_cast<std::size_t>(kFrameWidth * kQuantHeight * 4));
    for (int y = 0; y < kQuantHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            std::uint8_t* p = &rgba[static_cast<std::size_t>((y * kFrameWidth + x) * 4)];
            // None of the channels wraps within 64 rows: red covers 0 to 255, green 0 to 252, and
            // blue falls from 255 to 255 - 127 - 63 = 65. A wrap would put a hard edge into the
            // gradient.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y * 4);
            p[2] = static_cast<std::uint8_t>(255 - x / 2 - y);
            p[3] = 0xFF;
        }
    }
    return rgba;
}

// What quantiseAndCompare measured on one picture, so that each test can set its own limits.
struct Quantised {
    std::set<std::uint16_t> palette;  // the entries the pixels use
    double meanError = 0;             // per channel, 8-bit steps
    std::size_t exact = 0;            // pixels whose colour is the source's rounded colour
};

// roundTripCases picks from this array by index, so its order and length decide which case gets
// which dithering, and with it the names of those tests.
constexpr Dither kDithers[] = {Dither::None, Dither::Gentle, Dither::Full};

// The results go into the names of parameterised tests, which may hold only letters, digits and
// underscores; the "?" after the switch would not be accepted there. With no default label, a
// compiler can warn about an enumerator that has no name yet.
const char* ditherName(Dither dither) {
    switch (dither) {
        case Dither::None:
            return "NoDither";
        case Dither::Gentle:
            return "Dither";
        case Dither::Full:
            return "FullDither";
    }
    return "?";
}

// Runs the quantiser into a record and decodes that with the player's decoder, so a badly laid out
// palette or index would show up as wrong colours. The result is then compared with the source
// pixel by pixel.
Quantised quantiseAndCompare(const Bytes& rgba, Dither dither) {
    Quantiser quantiser(dither);
    Bytes record(static_cast<std::size_t>(frameSizeOf(kQuantHeight)));
    EXPECT_EQ(quantiser.quantise(rgba, kQuantHeight, record), "");
    // Bit 15 is left as decoded here, unlike in decodeQmz, because one test checks that the
    // quantiser never sets it.
    std::vector<std::uint16_t> image(static_cast<std::size_t>(kFrameWidth * kQuantHeight));
    decodeFrame(record, kQuantHeight, [&](int row) {
        return image.data() + static_cast<std::ptrdiff_t>(row) * kFrameWidth;
    });
    Quantised out;
    double error = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
        out.palette.insert(image[i]);
        const Rgb8 got = rgb8Of(image[i]);
        const std::uint8_t* want = &rgba[i * 4];
        // The operands are promoted to int before the subtraction, so a pixel darker than its
        // source gives a negative difference for abs rather than a wrapped byte.
        error += std::abs(got.r - want[0]) + std::abs(got.g - want[1]) + std::abs(got.b - want[2]);
        out.exact += image[i] == rgb15Of(want[0], want[1], want[2]) ? 1 : 0;
    }
    // Three channels per pixel share the sum, so a picture off by 3 in red alone has a mean error
    // of 1.
    out.meanError = error / (3.0 * static_cast<double>(image.size()));
    return out;
}

TEST(ConvQuantiser, KeepsUpTo256RoundedColoursExactly) {
    for (const Dither dither : kDithers) {
        // 256 colours fill the palette to the last entry, the tightest case that can still be
        // exact. As no error is left over, each way of dithering must leave all 16384 pixels
        // alone.
        const Quantised q = quantiseAndCompare(stripes(256), dither);
        EXPECT_EQ(q.palette.size(), 256u);
        EXPECT_EQ(q.exact, static_cast<std::size_t>(kFrameWidth * kQuantHeight));
    }
}

TEST(ConvQuantiser, BringsManyColoursCloseWithBit15Clear) {
    for (const Dither dither : kDithers) {
        for (const bool isSmooth : {false, true}) {
            // 257 is the first count that cannot fit, so the picture sits just past the limit,
            // with the gradient as the far end of the range.
            const Quantised q = quantiseAndCompare(isSmooth ? smooth() : stripes(257), dither);
            EXPECT_LE(q.palette.size(), 256u);
            EXPECT_GT(q.palette.size(), 128u) << "a smooth picture deserves most of the palette";
            for (const std::uint16_t colour : q.palette) {
                EXPECT_EQ(colour & 0x8000, 0) << "bit 15 must be clear";
            }
            // 257 colours lose one to a neighbour; thousands of smooth ones are a few steps off.
            // A swapped channel or a shifted picture is off by tens of steps on average.
            EXPECT_LT(q.meanError, isSmooth ? 8.0 : 1.0)
                << ditherName(dither) << ", " << (isSmooth ? "smooth" : "257 stripes");
        }
    }
}

// Dithering spreads only the error the palette leaves: a gentle grey ramp, whose dozen colours the
// palette holds beside a gradient of thousands, keeps each pixel at its own nearest 15-bit
// colour, with no grain. Full dithering spreads the rounding to 15 bits too, and so turns most of
// the ramp's pixels into a mix of the two 15-bit greys around it.
// Its failures are said in words, every code libimagequant has; one it may add later keeps its
// number, so nothing is lost.
TEST(ConvQuantiser, NamesLibimagequantsErrors) {
    // LIQ_OK is left out because it is not a failure.
    const int known[] = {LIQ_QUALITY_TOO_LOW, LIQ_VALUE_OUT_OF_RANGE,   LIQ_OUT_OF_MEMORY,
                         LIQ_ABORTED,         LIQ_BITMAP_NOT_AVAILABLE, LIQ_BUFFER_TOO_SMALL,
                         LIQ_INVALID_POINTER, LIQ_UNSUPPORTED};
    std::set<std::string> texts;
    for (const int code : known) {
        const std::string text = qmz::conv::imagequantErrorText(code);
        // The fallback text carries both a number and the library's name, so finding neither shows
        // that the code has words of its own.
        EXPECT_EQ(text.find_first_of("0123456789"), std::string::npos) << code << ": " << text;
        EXPECT_THAT(text, Not(HasSubstr("libimagequant"))) << code;
        texts.insert(text);
    }
    // The set drops repeats, so it is as large as the list only if no two codes share a text.
    EXPECT_EQ(texts.size(), std::size(known)) << "two codes share their words";
    EXPECT_EQ(qmz::conv::imagequantErrorText(LIQ_OUT_OF_MEMORY), "out of memory");
    // 4242 stands for a code without words: the number must survive in the message.
    EXPECT_EQ(qmz::conv::imagequantErrorText(4242), "libimagequant error 4242");
}

// Puts a grey ramp in the left half of the gradient, quantises it in each dithering mode, and
// counts the ramp pixels that are not at their own nearest 15-bit colour.
TEST(ConvQuantiser, SpreadsOnlyTheErrorThePaletteLeavesUnlessAskedForFull) {
    constexpr int kRampWidth = kFrameWidth / 2;
    constexpr int kRampFrom = 80;
    constexpr int kRampGreys = 12;
    constexpr int kRampStep = 2;  // greys apart, so that no two are merged into one entry
    constexpr int kMargin = 32;   // error diffused across the ramp's edge may reach a few pixels in
    Bytes rgba = smooth();
    // Integer division makes twelve flat steps of ten or eleven columns: 80, 82 and so on up to
    // 102. Few of these are 15-bit greys; 80, for example, lies between the widened levels 74 and
    // 82, so its nearest is 82, and dithering against 15 bits would mix some 74 in.
    const auto rampGrey = [](int x) {
        return static_cast<std::uint8_t>(kRampFrom + kRampStep * (x * kRampGreys / kRampWidth));
    };
    // The right half keeps the smooth gradient, whose many colours compete with the ramp for
    // palette entries. With the ramp alone the palette would have room to spare and the test would
    // prove little.
    for (int y = 0; y < kQuantHeight; ++y) {
        for (int x = 0; x < kRampWidth; ++x) {
            std::uint8_t* p = &rgba[static_cast<std::size_t>((y * kFrameWidth + x) * 4)];
            p[0] = p[1] = p[2] = rampGrey(x);
        }
    }
    std::map<Dither, int> offBy;  // pixels not at their own nearest 15-bit colour
    for (const Dither dither : kDithers) {
        Quantiser quantiser(dither);
        Bytes record(static_cast<std::size_t>(frameSizeOf(kQuantHeight)));
        ASSERT_EQ(quantiser.quantise(rgba, kQuantHeight, record), "");
        std::vector<std::uint16_t> image(static_cast<std::size_t>(kFrameWidth * kQuantHeight));
        decodeFrame(record, kQuantHeight, [&](int row) {
            return image.data() + static_cast<std::ptrdiff_t>(row) * kFrameWidth;
        });
        int off = 0;
        int count = 0;
        for (int y = 0; y < kQuantHeight; ++y) {
            // Columns 96 to 127 are not counted, because error carried over from the gradient may
            // reach them. That leaves 96 * 64 = 6144 pixels per mode.
            for (int x = 0; x < kRampWidth - kMargin; ++x) {
                const std::uint8_t grey = rampGrey(x);
                // The comparison is with the pixel's own rounded grey, so plain rounding counts as
                // correct and only a pixel pushed to another level counts as off.
                off += (image[static_cast<std::size_t>(y * kFrameWidth + x)] & kColourBits) !=
                               rgb15Of(grey, grey, grey)
                           ? 1
                           : 0;
                ++count;
            }
        }
        offBy[dither] = off;
        // Dithering against 15 bits puts a scatter of pixels all over the ramp.
        if (dither != Dither::Full) {
            // Fewer than one pixel in ten may be off, so at most 614 of the 6144. Integer
            // arithmetic avoids a division.
            EXPECT_LT(off * 10, count) << ditherName(dither) << ": " << off << " of " << count;
        }
    }
    // Being a strict comparison, this also fails when Full and Gentle both leave nothing off, as
    // they would if Full were treated like Gentle.
    EXPECT_GT(offBy[Dither::Full], 2 * offBy[Dither::Gentle])
        << "full dithering leaves the 15-bit rounding unspread";
}

// ---------------------------------------------------------------------------------------------
// Round trips: QMZ -> GIF or MKV -> QMZ gives back every pixel, also from an export enlarged by a
// whole factor, whose blocks import averages back into single pixels.

struct RoundTripCase {
    // Must be unique within the suite and made of letters and digits, because gtest uses it as the
    // test's name.
    std::string name;
    gen::Pattern pattern;
    int height;
    std::string extension;
    Dither dither;
    int zoom = 1;
};

class ConvRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Exports a generated file, imports the result, and compares both QMZ files through the player's
// decoder. Exact equality is possible because both formats keep the colours unchanged and a
// frame's colours fit one palette.
TEST_P(ConvRoundTrip, EveryFramesPixelsComeBack) {
    const RoundTripCase& c = GetParam();
    constexpr int kFrames = 4;
    TempDir dir;
    const std::string original = writeSample(dir, generated(c.pattern, c.height, kFrames));
    const fs::path middle = dir.path() / ("middle" + c.extension);
    const fs::path back = dir.path() / "back.qmz";

    ExportOptions exportOptions;
    exportOptions.zoom = c.zoom;
    ASSERT_EQ(exportQmz(original, middle, exportOptions, Job{}), "");
    // No height is given, so import has to work it out from the picture's shape: zoom 2 of 255
    // rows is 512x510, and 256 * 510 / 512 gives 255 again.
    ImportOptions importOptions;
    importOptions.dither = c.dither;
    ASSERT_EQ(importVideo(middle, back, importOptions, Job{}), "");

    const DecodedFile want = decodeQmz(original);
    const DecodedFile got = decodeQmz(back);
    ASSERT_EQ(got.height, c.height);
    // Also a check on timing: a GIF stores whole centiseconds, so frame 1 starts at 80 ms although
    // its tick is at 78 ms. Import must still take frame 1 there, neither repeating frame 0 nor
    // dropping a frame at the end. It is an assertion because the loop below indexes both lists.
    ASSERT_EQ(got.frames.size(), want.frames.size());
    for (std::size_t n = 0; n < want.frames.size(); ++n) {
        // Wrong pixels are counted and reported once per frame; an expectation on each pixel could
        // print tens of thousands of lines.
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < want.frames[n].size(); ++i) {
            wrong += want.frames[n][i] != got.frames[n][i] ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u) << "frame " << n;
    }
    // The listing, in name order, shows that neither conversion left a temporary file behind.
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"back.qmz", "in.qmz", middle.filename().string()}));
}

// Builds 18 cases at zoom 1 (three patterns, three heights, two formats) and 24 enlarged ones (two
// zooms, three patterns, two heights, two formats). The list's current size picks the dithering,
// so inserting a case shifts the mode, and the name, of those after it.
std::vector<RoundTripCase> roundTripCases() {
    std::vector<RoundTripCase> cases;
    for (const gen::Pattern pattern :
         {gen::Pattern::Random, gen::Pattern::Gradient, gen::Pattern::TestCard}) {
        // One row and 255 rows are the limits of the format's height; 192 is the 4:3 shape.
        for (const int height : {1, 192, 255}) {
            for (const std::string extension : {".gif", ".mkv"}) {
                // Dithering must not disturb colours the palette holds exactly; the cases take
                // each way of dithering in turn.
                const Dither dither = kDithers[cases.size() % std::size(kDithers)];
                // The extension loses its dot, which a test name may not contain.
                cases.push_back({std::string(gen::patternName(pattern)) + std::to_string(height) +
                                     extension.substr(1) + ditherName(dither),
                                 pattern, height, extension, dither});
            }
        }
    }
    // Lanczos or bicubic would ring at the blocks' edges, and reading colour by pairs of pixels
    // would blend the odd-width blocks of zoom 3 with their neighbours.
    for (const int zoom : {2, 3}) {
        for (const gen::Pattern pattern :
             {gen::Pattern::Random, gen::Pattern::Gradient, gen::Pattern::TestCard}) {
            for (const int height : {1, 255}) {
                for (const std::string extension : {".gif", ".mkv"}) {
                    const Dither dither = kDithers[cases.size() % std::size(kDithers)];
                    cases.push_back({std::string(gen::patternName(pattern)) +
                                         std::to_string(height) + extension.substr(1) + "Zoom" +
                                         std::to_string(zoom) + ditherName(dither),
                                     pattern, height, extension, dither, zoom});
                }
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
    // Remains -1 if no graphic control extension came before the image, which differs from a
    // stored delay of 0.
    int delay = -1;  // centiseconds, from the graphic control extension before the image
    bool localColourTable = false;
};

// Walks the GIF blocks: enough of the format to find each image's delay and colour table.
std::vector<GifFrame> parseGif(const Bytes& gif) {
    std::vector<GifFrame> frames;
    constexpr std::size_t kScreenDescriptorEnd = 13;
    constexpr std::uint8_t kTableFlag = 0x80;
    constexpr std::uint8_t kTableSizeBits = 0x07;
    if (gif.size() < kScreenDescriptorEnd || std::string(gif.begin(), gif.begin() + 3) != "GIF") {
        ADD_FAILURE() << "not a GIF";
        return frames;
    }
    // The low three bits hold n for a table of 2^(n+1) colours of three bytes each: flags 0x87
    // give 3 * (2 << 7) = 768 bytes. Without the top bit there is no table and the size is 0.
    const auto tableBytes = [](std::uint8_t flags) {
        return (flags & kTableFlag) != 0 ? 3u * (2u << (flags & kTableSizeBits)) : 0u;
    };
    // Signature and screen descriptor take 6 + 7 bytes, with the flags at byte 10; the global
    // colour table, if there is one, lies between them and the first block.
    std::size_t at = kScreenDescriptorEnd + tableBytes(gif[10]);
    // Expects `at` on a length byte. Each sub-block is its length byte plus that many bytes, and a
    // zero length ends the chain; the last step moves past that zero onto the next block.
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
            if (label == 0xF9 && at + 4 < gif.size()) {
                // `at` is on the length byte of the extension's sub-block; flags follow, then the
                // delay with its low byte first, so 08 00 is 8. `at` itself stays put, because
                // skipSubBlocks has to start from the length byte.
                pendingDelay = gif[at + 2] | (gif[at + 3] << 8);
            }
            skipSubBlocks();
        } else if (block == 0x2C) {  // image descriptor, optional table, LZW data
            // Left, top, width and height take two bytes each, which puts the flags at offset 8.
            const std::uint8_t flags = gif[at + 8];
            frames.push_back({pendingDelay, (flags & kTableFlag) != 0});
            // Nine descriptor bytes, the optional table, and one byte for the LZW minimum code
            // size; the image data that follows is again a chain of sub-blocks.
            at += 9 + tableBytes(flags) + 1;
            skipSubBlocks();
            // A delay belongs to one image only. Without the reset, a following image that lacks
            // its own extension would appear to have this one's delay.
            pendingDelay = -1;
        } else {
            ADD_FAILURE() << "unexpected block " << int{block} << " at " << at - 1;
            return frames;
        }
    }
    ADD_FAILURE() << "no trailer";
    return frames;
}

// A frame's delay is the difference between two rounded time stamps, so rounding errors cancel.
// Rounding 7.8 to 8 for each frame would give 104 centiseconds over 13 frames instead of 101.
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

// Half a centisecond never occurs, since 78 n is even and cannot end in 5, so the direction in
// which ties round does not matter. Frame 1000 at exactly 7800 shows that no error builds up.
TEST(ConvGif, TimestampsRoundToTheNearestCentisecond) {
    const std::vector<std::int64_t> expected{0, 8, 16, 23, 31, 39, 47, 55, 62};
    for (std::size_t n = 0; n < expected.size(); ++n) {
        EXPECT_EQ(gifCentiseconds(static_cast<std::int64_t>(n)), expected[n]) << "frame " << n;
    }
    EXPECT_EQ(gifCentiseconds(1000), 7800);
}

// ---------------------------------------------------------------------------------------------
// PNG: each file is the player's picture, read back by ImageMagick.

// The picture the player shows for record `n`: its decoder's 15-bit pixels, widened.
std::vector<Rgb8> playerPicture(const gen::Options& options, int n) {
    const Bytes record = gen::makeRecord(options, n);
    std::vector<std::uint16_t> image(static_cast<std::size_t>(kFrameWidth * options.frameHeight));
    decodeFrame(record, options.frameHeight, [&](int row) {
        return image.data() + static_cast<std::ptrdiff_t>(row) * kFrameWidth;
    });
    std::vector<Rgb8> picture;
    for (const std::uint16_t pixel : image) {
        picture.push_back(rgb8Of(pixel));
    }
    return picture;
}

// The PNG's pixels as 8-bit RGB, decoded by ImageMagick rather than by FFmpeg.
std::vector<Rgb8> readPng(const fs::path& png, const TempDir& dir) {
    const fs::path raw = dir.path() / "decoded.rgb";
    const std::string command =
        "convert '" + png.string() + "' -depth 8 'rgb:" + raw.string() + "'";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "ImageMagick could not read " << png;
        return {};
    }
    const Bytes bytes = readWhole(raw);
    std::vector<Rgb8> pixels;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
    }
    return pixels;
}

// The pixels of `got`, a picture `zoom` times the frame's size, that are not the player's
// picture `want` zoomed in whole blocks.
std::size_t pixelsOffTheZoomedPicture(const std::vector<Rgb8>& want, const Rgb8* got, int height,
                                      int zoom) {
    const int width = kFrameWidth * zoom;
    std::size_t wrong = 0;
    for (int y = 0; y < height * zoom; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb8 expected = want[static_cast<std::size_t>(y / zoom * kFrameWidth + x / zoom)];
            wrong += got[static_cast<std::size_t>(y * width + x)] == expected ? 0 : 1;
        }
    }
    return wrong;
}

struct PngCase {
    std::string name;
    gen::Pattern pattern;
    int height;
    int zoom;
};

class ConvPng : public ::testing::TestWithParam<PngCase> {};

// Exports frames 2 to 4 of 5, so the range has a frame to skip at either end and a range off by
// one would change the names or the pictures.
TEST_P(ConvPng, EachFileIsThePlayersPictureZoomedInWholeBlocks) {
    const PngCase& c = GetParam();
    constexpr int kFrames = 5;
    constexpr std::int64_t kFirst = 2;
    constexpr std::int64_t kLast = 4;
    TempDir dir;
    const gen::Options options = generated(c.pattern, c.height, kFrames);
    const std::string in = writeSample(dir, options);
    ExportOptions exportOptions;
    exportOptions.zoom = c.zoom;
    exportOptions.first = kFirst;
    exportOptions.last = kLast;
    ASSERT_EQ(exportQmz(in, dir.path() / "clip.png", exportOptions, Job{}), "");
    // The numbers in the names are those of the source frames, so the first file is 00002 rather
    // than 00001.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"clip-00002.png", "clip-00003.png",
                                                       "clip-00004.png", "in.qmz"}));

    for (std::int64_t frame = kFirst; frame <= kLast; ++frame) {
        // Frame numbers count from 1 and the generator's records from 0.
        const std::vector<Rgb8> want = playerPicture(options, static_cast<int>(frame - 1));
        const std::vector<Rgb8> got = readPng(pngFrameName(dir.path() / "clip.png", frame), dir);
        // Guards the comparison below, which reads `got` through a bare pointer without knowing
        // its length. At 192 rows and zoom 3 this is 768 * 576 = 442368 pixels.
        ASSERT_EQ(got.size(), static_cast<std::size_t>(kFrameWidth * c.zoom * c.height * c.zoom));
        EXPECT_EQ(pixelsOffTheZoomedPicture(want, got.data(), c.height, c.zoom), 0u)
            << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ConvPng,
                         ::testing::Values(PngCase{"Random1", gen::Pattern::Random, 1, 1},
                                           PngCase{"Random192", gen::Pattern::Random, 192, 1},
                                           PngCase{"Gradient255", gen::Pattern::Gradient, 255, 1},
                                           PngCase{"TestCard192Zoom3", gen::Pattern::TestCard, 192,
                                                   3},
                                           PngCase{"Random1Zoom2", gen::Pattern::Random, 1, 2}),
                         [](const auto& info) { return info.param.name; });

// The 32-bit colour path zooms on its own; FFV1 keeps it exact, decoded here by the ffmpeg
// program rather than by the library the export used.
TEST(ConvMkv, FramesAreThePlayersPicturesZoomedInWholeBlocks) {
    constexpr int kHeight = 48;
    constexpr int kZoom = 3;
    constexpr std::int64_t kFirst = 2;
    constexpr std::int64_t kLast = 4;
    TempDir dir;
    const gen::Options options = generated(gen::Pattern::TestCard, kHeight, 5);
    const std::string in = writeSample(dir, options);
    ExportOptions exportOptions;
    exportOptions.zoom = kZoom;
    exportOptions.first = kFirst;
    exportOptions.last = kLast;
    const fs::path mkv = dir.path() / "clip.mkv";
    ASSERT_EQ(exportQmz(in, mkv, exportOptions, Job{}), "");

    const fs::path raw = dir.path() / "decoded.rgb";
    // rawvideo puts the frames one after another with no headers, so each can be found by its
    // offset. -nostdin keeps ffmpeg from reading the terminal of the test run.
    const std::string command = "ffmpeg -v error -nostdin -i '" + mkv.string() +
                                "' -f rawvideo -pix_fmt rgb24 -y '" + raw.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes bytes = readWhole(raw);
    constexpr std::size_t kPixels = std::size_t{kFrameWidth} * kZoom * kHeight * kZoom;
    // Three frames of 768x144 at three bytes a pixel make 995328 bytes; a dropped or repeated
    // frame fails here, before the loop indexes into the data.
    ASSERT_EQ(bytes.size(), 3 * kPixels * (kLast - kFirst + 1));
    for (std::int64_t frame = kFirst; frame <= kLast; ++frame) {
        std::vector<Rgb8> got;
        // The exported clip starts at source frame 2, so that frame sits at offset 0.
        const std::size_t start = 3 * kPixels * static_cast<std::size_t>(frame - kFirst);
        for (std::size_t i = start; i < start + 3 * kPixels; i += 3) {
            got.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
        }
        const std::vector<Rgb8> want = playerPicture(options, static_cast<int>(frame - 1));
        EXPECT_EQ(pixelsOffTheZoomedPicture(want, got.data(), kHeight, kZoom), 0u)
            << "frame " << frame;
    }
}

// ---------------------------------------------------------------------------------------------
// Time stamps in containers that can hold 78 ms exactly, and what H.264 keeps.

struct DecodedVideo {
    int width = 0;
    int height = 0;
    std::vector<std::int64_t> milliseconds;  // each frame's time stamp
};

// Reads packets without decoding them: size comes from the stream's parameters and time stamps
// from the container. Failures are recorded rather than thrown, and the caller's frame count
// assertion then stops the test.
DecodedVideo probe(const fs::path& file) {
    DecodedVideo video;
    AVFormatContext* context = nullptr;
    // On failure avformat_open_input frees the context itself, so the early return has nothing to
    // close.
    if (avformat_open_input(&context, file.string().c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << file;
        return video;
    }
    if (avformat_find_stream_info(context, nullptr) >= 0 && context->nb_streams == 1) {
        const AVStream* stream = context->streams[0];
        video.width = stream->codecpar->width;
        video.height = stream->codecpar->height;
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(context, packet) >= 0) {
            video.milliseconds.push_back(
                av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000}));
            // The packet object is reused, but the data it refers to must be released before the
            // next read.
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    } else {
        ADD_FAILURE() << file << " should hold exactly one stream";
    }
    avformat_close_input(&context);
    // Packets arrive in decoding order, which with H.264 B-frames is not display order; sorting
    // restores the order in which the frames are shown.
    std::sort(video.milliseconds.begin(), video.milliseconds.end());
    return video;
}

struct StampCase {
    std::string extension;
    int zoom;  // what the format chooses by default
};

// gtest finds this overload by argument type and prints the extension in its messages; without it
// the case would appear as a dump of raw bytes.
void PrintTo(const StampCase& c, std::ostream* os) {
    *os << c.extension;
}

class ConvTimestamps : public ::testing::TestWithParam<StampCase> {};

// Runs with default options, so it also pins the zoom each format picks: the 64-row picture is
// 256x64 in .mkv and 512x128 in .mp4.
TEST_P(ConvTimestamps, AreExactMultiplesOf78Ms) {
    constexpr int kFrames = 7;
    TempDir dir;
    const std::string in = writeSample(dir, generated(gen::Pattern::TestCard, 64, kFrames));
    const fs::path out = dir.path() / ("out" + GetParam().extension);
    ASSERT_EQ(exportQmz(in, out, {}, Job{}), "");
    const DecodedVideo video = probe(out);
    EXPECT_EQ(video.width, kFrameWidth * GetParam().zoom);
    EXPECT_EQ(video.height, 64 * GetParam().zoom);
    ASSERT_EQ(video.milliseconds.size(), static_cast<std::size_t>(kFrames));
    for (int n = 0; n < kFrames; ++n) {
        // Stamps are compared exactly, so a container time base too coarse for 78 ms would fail,
        // as would a stream that does not start at 0.
        EXPECT_EQ(video.milliseconds[static_cast<std::size_t>(n)], 78 * n) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ConvTimestamps,
                         ::testing::Values(StampCase{".mkv", 1}, StampCase{".mp4", 2}),
                         [](const auto& info) { return info.param.extension.substr(1); });

TEST(ConvMp4, ComesBackCloseToThePlayersColours) {
    constexpr int kFrames = 3;
    constexpr int kHeight = 48;
    TempDir dir;
    const gen::Options options = generated(gen::Pattern::TestCard, kHeight, kFrames);
    const std::string in = writeSample(dir, options);
    ASSERT_EQ(exportQmz(in, dir.path() / "out.mp4", {}, Job{}), "");
    // Back through import, at the exported size halved, so each 2x2 block becomes one pixel.
    ImportOptions importOptions;
    // The exported picture is 512x96, and 48 rows at 256 wide is exactly half of it.
    importOptions.height = kHeight;
    // With no dithering, the measured error holds no added grain, only what the codec and the
    // reduction to a palette of 15-bit colours cost.
    importOptions.dither = Dither::None;
    ASSERT_EQ(importVideo(dir.path() / "out.mp4", dir.path() / "back.qmz", importOptions, Job{}),
              "");
    const DecodedFile back = decodeQmz(dir.path() / "back.qmz");
    ASSERT_EQ(back.frames.size(), static_cast<std::size_t>(kFrames));
    for (int n = 0; n < kFrames; ++n) {
        const std::vector<Rgb8> want = playerPicture(options, n);
        double error = 0;
        for (std::size_t i = 0; i < want.size(); ++i) {
            const Rgb8 got = rgb8Of(back.frames[static_cast<std::size_t>(n)][i]);
            error += std::abs(got.r - want[i].r) + std::abs(got.g - want[i].g) +
                     std::abs(got.b - want[i].b);
        }
        // Lossy, but a wrong colour matrix, a shifted picture or a swapped frame is far worse.
        EXPECT_LT(error / (3.0 * static_cast<double>(want.size())), 6.0) << "frame " << n;
    }
}

// ---------------------------------------------------------------------------------------------
// Import: the picture showing at 0, 78, 156, ... ms.

TEST(ConvImportSampling, TakesThePictureShowingAtEachTick) {
    // 25 frames a second, frame k all red 16 * k: at 78 n ms frame floor(78 n / 40) shows.
    TempDir dir;
    const fs::path source = dir.path() / "source.mkv";
    const std::string command =
        "ffmpeg -v error -nostdin -f lavfi -i "
        "\"color=c=black:s=64x16:r=25:d=0.6,format=rgb24,geq=r='16*N':g=0:b=0\" "
        "-c:v ffv1 -y '" +
        source.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_EQ(importVideo(source, dir.path() / "out.qmz", {}, Job{}), "");

    const DecodedFile file = decodeQmz(dir.path() / "out.qmz");
    // 256 * 16 / 64 = 64 rows.
    EXPECT_EQ(file.height, 64) << "64x16 keeps its shape at 256 wide";
    // 600 ms of video: ticks at 0, 78, ..., 546 ms.
    ASSERT_EQ(file.frames.size(), 8u);
    for (std::size_t n = 0; n < file.frames.size(); ++n) {
        // Tick 7 is at 546 ms, and 546 / 40 rounds down to source frame 13. The next tick, 624 ms,
        // lies past the end of the 600 ms clip, which gives the eight frames above.
        const int shown = static_cast<int>(78 * n / 40);
        const std::set<std::uint16_t> colours(file.frames[n].begin(), file.frames[n].end());
        // Two colours in one frame would mean that source frames were blended or that the
        // quantiser added grain.
        ASSERT_EQ(colours.size(), 1u) << "frame " << n;
        const int red = *colours.begin() >> kRedShift;
        // 16 k in eight bits is about 2 k in five. Frame 13 has red 208, whose nearest level is 25
        // rather than 26, hence the tolerance of one. decodeQmz has cleared bit 15, so the shift
        // leaves red alone.
        EXPECT_NEAR(red, 2 * shown, 1) << "frame " << n << " should show source frame " << shown;
        // The low ten bits are green and blue, which the source does not use.
        EXPECT_EQ(*colours.begin() & 0x3FF, 0) << "frame " << n;
    }
}

// ---------------------------------------------------------------------------------------------
// info and refusals, by the player's rules.

TEST(ConvInfo, DescribesTheWorkedExample) {
    TempDir dir;
    gen::Options options = generated(gen::Pattern::Random, 192, 20);
    options.extraBlocks = 3;
    options.tailBytes = 4672;
    const std::string path = writeSample(dir, options);
    const QmzInput input = openQmz(path);
    ASSERT_TRUE(input.playable());
    const std::string text = describe(input, path);
    for (const char* line :
         {"file size:     1000000 bytes", "frame height:  192 rows", "extra blocks:  3",
          "data offset:   2048", "frame size:    49664 bytes", "frame count:   20",
          "tail bytes:    4672", "duration:      1.560 s"}) {
        EXPECT_THAT(text, HasSubstr(line));
    }
    EXPECT_THAT(text, ::testing::Not(HasSubstr("note:")));
}

// A malformed file's bytes, and the exact words with which both openQmz and export must turn it
// down.
struct RefusalCase {
    std::string name;
    Bytes bytes;
    std::string reason;
};

class ConvRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ConvRefusal, IsThePlayersAndStopsExport) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    const fs::path path = dir.path() / "bad.qmz";
    // The stream is a temporary, destroyed at the end of the statement, so the bytes are on disk
    // before openQmz reads them.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()),
               static_cast<std::streamsize>(c.bytes.size()));
    const QmzInput input = openQmz(path);
    EXPECT_FALSE(input.playable());
    EXPECT_EQ(input.refusal, c.reason);
    // Export must repeat the player's reason word for word after the path, so the two cannot
    // disagree about what is playable.
    EXPECT_EQ(exportQmz(path, dir.path() / "out.gif", {}, Job{}), path.string() + ": " + c.reason);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"bad.qmz"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConvRefusal,
    ::testing::Values(RefusalCase{"Size1023", qmz::test::headerThen({0, 1}, 1023),
                                  "shorter than 1024 bytes, which the player ignores"},
                      RefusalCase{"NoWholeRecord", qmz::test::headerThen({0, 192}, 1024),
                                  "holds no whole frame"},
                      RefusalCase{"OffsetPastTheEnd", qmz::test::headerThen({65535, 0}, 4096),
                                  "holds no whole frame"}),
    [](const auto& info) { return info.param.name; });

// Each case must fail with a message that names the cause and leave the directory holding just the
// input.
TEST(ConvExport, RefusesWhatItCannotWriteAndLeavesNothing) {
    TempDir dir;
    const std::string in = writeSample(dir, generated(gen::Pattern::Gradient, 4, 3));
    struct Case {
        std::string output;
        ExportOptions options;
        std::string message;
    };
    // MP4 output needs an even zoom; its default is 2.
    ExportOptions oddZoom;
    oddZoom.zoom = 3;
    ExportOptions pastTheEnd;
    // The file has three frames, so the range starts inside it and ends one past it: it must be
    // refused whole, not shortened to 2-3.
    pastTheEnd.first = 2;
    pastTheEnd.last = 4;
    const Case cases[] = {
        {"out.avi", {}, "unknown output extension '.avi'"},
        {"out", {}, "unknown output extension ''"},
        {"out.mp4", oddZoom, "odd zoom"},
        {"out.gif", pastTheEnd, "frames 2-4 are outside the file's 1-3"},
        {"missing/out.gif", {}, "No such file or directory"},
    };
    for (const Case& c : cases) {
        const std::string error = exportQmz(in, dir.path() / c.output, c.options, Job{});
        EXPECT_THAT(error, HasSubstr(c.message)) << c.output;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.qmz"}) << c.output;
    }
}

// Cancels from inside the progress callback, so the stop falls at a known frame, halfway through
// six, with output already under way.
TEST(ConvExport, CancelledRunLeavesNothingAndKeepsAnOldFile) {
    TempDir dir;
    const std::string in = writeSample(dir, generated(gen::Pattern::Random, 16, 6));
    for (const char* name : {"old.gif", "old.mkv", "old.png"}) {
        const fs::path out = dir.path() / name;
        std::ofstream(out) << "old";
        std::atomic<bool> cancel{false};
        Job job;
        // The job holds only a pointer to the flag, so the flag is declared before the job and
        // outlives the export call.
        job.cancel = &cancel;
        std::int64_t reported = 0;
        job.progress = [&](std::int64_t done, std::int64_t) {
            reported = done;
            cancel = done == 3;
        };
        EXPECT_THAT(exportQmz(in, out, {}, job), HasSubstr(kInterrupted)) << name;
        // The callback would overwrite this with 4 if another frame were reported, so 3 shows that
        // the flag is obeyed before the next one.
        EXPECT_EQ(reported, 3) << name;
        // The old contents must survive byte for byte, so export may not write into the target
        // before it has finished.
        EXPECT_EQ(readWhole(out), (Bytes{'o', 'l', 'd'})) << name;
        // With the old file gone, whatever else is listed must come from the cancelled run: a
        // temporary file or, for PNG, numbered pictures such as old-00001.png.
        fs::remove(out);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.qmz"}) << name;
    }
}

TEST(ConvImport, CancelledRunLeavesNothing) {
    TempDir dir;
    const std::string in = writeSample(dir, generated(gen::Pattern::Random, 16, 6));
    ASSERT_EQ(exportQmz(in, dir.path() / "in.mkv", {}, Job{}), "");
    std::atomic<bool> cancel{false};
    Job job;
    job.cancel = &cancel;
    job.progress = [&](std::int64_t done, std::int64_t total) {
        // The total comes from the clip's length: six frames of 78 ms make 468 ms, with ticks at 0
        // to 390 ms.
        EXPECT_EQ(total, 6);
        cancel = done == 2;
    };
    EXPECT_THAT(importVideo(dir.path() / "in.mkv", dir.path() / "out.qmz", {}, job),
                HasSubstr(kInterrupted));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.mkv", "in.qmz"}));
}

// Covers bad inputs and bad outputs in one table; after each refusal the directory must hold
// exactly the three files prepared here.
TEST(ConvImport, RefusesWhatItCannotReadOrWriteAndLeavesNothing) {
    TempDir dir;
    const std::string qmz = writeSample(dir, generated(gen::Pattern::Gradient, 4, 3));
    ASSERT_EQ(exportQmz(qmz, dir.path() / "in.mkv", {}, Job{}), "");
    {
        // The inner scope closes the stream, so all 4800 bytes of text are written before import
        // tries to read them.
        std::ofstream notes(dir.path() / "notes.dat");
        for (int line = 0; line < 200; ++line) {
            notes << "not a video, only words\n";
        }
    }
    struct Case {
        std::string input;
        std::string output;
        std::string message;
    };
    // The message starts with the file at fault: the input in the first three cases, the output
    // for the unknown extension. A QMZ file given as input gets its own message, which describes
    // the file and points to the export command.
    const Case cases[] = {
        {"missing.mkv", "out.qmz", "missing.mkv: No such file or directory"},
        {"notes.dat", "out.qmz", "notes.dat: not a video"},
        {"in.qmz", "out.qmz",
         "in.qmz: it is already a QMZ file (3 frame(s) of 256x4); to make another format of it: "
         "qmzconv export "},
        {"in.mkv", "out.gif", "out.gif: unknown output extension '.gif'"},
        {"in.mkv", "missing/out.qmz", "No such file or directory"},
    };
    for (const Case& c : cases) {
        const std::string error =
            importVideo(dir.path() / c.input, dir.path() / c.output, {}, Job{});
        EXPECT_THAT(error, HasSubstr(c.message)) << c.input;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.mkv", "in.qmz", "notes.dat"}))
            << c.input;
    }
}

}  // namespace
}  // namespace qmz::conv
