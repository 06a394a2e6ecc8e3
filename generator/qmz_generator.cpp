#include "generator/qmz_generator.h"

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>

#include "output/splitmix.h"
#include "video/qmz_writer.h"
#include "video/video_file.h"

namespace qmz::gen {

namespace {

using Colour = std::uint16_t;

constexpr Colour rgb15(int red, int green, int blue) {
    return static_cast<Colour>((red << 10) | (green << 5) | blue);
}

// Hues run over 6 * 256 steps so that neighbouring steps stay close even after rounding to five
// bits per channel; full saturation and brightness keep the colours easy to tell apart.
constexpr int kHueSteps = 6 * 256;

Colour hueColour(int hue) {
    hue %= kHueSteps;
    if (hue < 0) {
        hue += kHueSteps;
    }
    const int rising = (hue % 256) * 31 / 255;
    const int falling = 31 - rising;
    switch (hue / 256) {
        case 0:
            return rgb15(31, rising, 0);
        case 1:
            return rgb15(falling, 31, 0);
        case 2:
            return rgb15(0, 31, rising);
        case 3:
            return rgb15(0, falling, 31);
        case 4:
            return rgb15(rising, 0, 31);
        default:
            return rgb15(31, 0, falling);
    }
}

// Index plane of a frame, with drawing clipped to the frame so shapes may run off any edge.
class Canvas {
public:
    Canvas(std::span<std::uint8_t> indices, int height) : indices_(indices), height_(height) {}

    [[nodiscard]] int height() const { return height_; }

    void set(int x, int y, std::uint8_t index) {
        if (x >= 0 && x < kFrameWidth && y >= 0 && y < height_) {
            indices_[static_cast<std::size_t>(y) * kFrameWidth + static_cast<std::size_t>(x)] =
                index;
        }
    }

    void fillRect(int x0, int y0, int width, int height, std::uint8_t index) {
        for (int y = y0; y < y0 + height; ++y) {
            for (int x = x0; x < x0 + width; ++x) {
                set(x, y, index);
            }
        }
    }

private:
    std::span<std::uint8_t> indices_;
    int height_;
};

// 5x7 digits, one byte per row with the leftmost pixel in bit 4.
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr std::array<std::array<std::uint8_t, kGlyphHeight>, 10> kDigitGlyphs{{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
}};

// Test-card palette layout. The hue wheel gets most entries so the bottom strip looks smooth.
constexpr int kBarEntries = 8;
constexpr int kWheelFirst = kBarEntries;
constexpr int kWheelEntries = 240;
constexpr std::uint8_t kBlack = 248;
constexpr std::uint8_t kBlockEntry = 249;
// The grid and digits use the last entry so every visible test-card frame exercises index 255.
constexpr std::uint8_t kWhite = 255;

constexpr int kGridSpacing = 32;
constexpr int kBlockSide = 32;
constexpr int kBlockStep = 4;  // pixels per frame: slow enough to follow, fast enough to notice
constexpr int kStripHeight = 16;
constexpr int kHueStepPerFrame = 8;

void drawNumber(Canvas& canvas, std::uint32_t number) {
    const std::string digits = std::to_string(number);
    // Four times the glyph size reads well on a 256-pixel-wide frame; short frames get smaller
    // digits rather than none.
    const int scale = std::clamp((canvas.height() - 8) / (kGlyphHeight + 2), 1, 4);
    const int advance = (kGlyphWidth + 1) * scale;
    const int left = 4;
    const int top = 4;
    canvas.fillRect(left, top, static_cast<int>(digits.size()) * advance + scale,
                    (kGlyphHeight + 2) * scale, kBlack);
    for (std::size_t d = 0; d < digits.size(); ++d) {
        const auto& glyph = kDigitGlyphs[static_cast<std::size_t>(digits[d] - '0')];
        const int glyphLeft = left + scale + static_cast<int>(d) * advance;
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int col = 0; col < kGlyphWidth; ++col) {
                if ((glyph[static_cast<std::size_t>(row)] >> (kGlyphWidth - 1 - col)) & 1) {
                    canvas.fillRect(glyphLeft + col * scale, top + scale + row * scale, scale,
                                    scale, kWhite);
                }
            }
        }
    }
}

void fillTestCard(std::span<std::uint8_t> palette, Canvas& canvas, std::int32_t frameNumber) {
    // Classic bars at 75% so the white grid stands out from the white bar.
    constexpr int k75 = 23;
    constexpr std::array<Colour, kBarEntries> bars{
        rgb15(k75, k75, k75), rgb15(k75, k75, 0), rgb15(0, k75, k75), rgb15(0, k75, 0),
        rgb15(k75, 0, k75),   rgb15(k75, 0, 0),   rgb15(0, 0, k75),   rgb15(0, 0, 0),
    };
    for (int i = 0; i < kBarEntries; ++i) {
        putPaletteEntry(palette, i, bars[static_cast<std::size_t>(i)]);
    }
    // The wheel turns with the frame number, so even a frame with no rows has its own palette.
    const int turn =
        static_cast<int>((static_cast<std::int64_t>(frameNumber) * kHueStepPerFrame) % kHueSteps);
    for (int i = 0; i < kWheelEntries; ++i) {
        putPaletteEntry(palette, kWheelFirst + i, hueColour(i * kHueSteps / kWheelEntries + turn));
    }
    putPaletteEntry(palette, kBlack, rgb15(0, 0, 0));
    putPaletteEntry(palette, kBlockEntry, hueColour(kHueSteps / 2 - 3 * turn));
    for (int i = kBlockEntry + 1; i < kWhite; ++i) {
        const int grey = (i - kBlockEntry) * 31 / (kWhite - kBlockEntry);
        putPaletteEntry(palette, i, rgb15(grey, grey, grey));
    }
    putPaletteEntry(palette, kWhite, rgb15(31, 31, 31));

    const int height = canvas.height();
    const int barWidth = kFrameWidth / kBarEntries;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            const bool grid = x % kGridSpacing == 0 || y % kGridSpacing == 0;
            canvas.set(x, y, grid ? kWhite : static_cast<std::uint8_t>(x / barWidth));
        }
    }
    // The strip would hide most of a short frame, so only tall frames get it.
    if (height >= 3 * kStripHeight) {
        for (int y = height - kStripHeight; y < height; ++y) {
            for (int x = 0; x < kFrameWidth; ++x) {
                canvas.set(x, y, static_cast<std::uint8_t>(kWheelFirst + x * kWheelEntries / 256));
            }
        }
    }
    // The block wraps around the right edge back to the left, like a ticker.
    const int blockSide = std::min(kBlockSide, height);
    const int blockLeft =
        static_cast<int>((static_cast<std::int64_t>(frameNumber) * kBlockStep) % kFrameWidth);
    const int blockTop = (height - blockSide) / 2;
    for (int y = blockTop; y < blockTop + blockSide; ++y) {
        for (int dx = 0; dx < blockSide; ++dx) {
            canvas.set((blockLeft + dx) % kFrameWidth, y, kBlockEntry);
        }
    }
    // Numbered from 1, as the player's frame counter counts, so the two can be compared by eye.
    drawNumber(canvas, static_cast<std::uint32_t>(frameNumber) + 1);
}

void fillRandom(std::span<std::uint8_t> record, std::uint32_t seed, std::int32_t frameNumber) {
    // Seed and frame number together pick the stream, so any frame can be made on its own.
    SplitMix64 rng(
        SplitMix64::mix((std::uint64_t{seed} << 32) | static_cast<std::uint32_t>(frameNumber)));
    std::size_t i = 0;
    while (i < record.size()) {
        std::uint64_t bits = rng.next();
        for (int b = 0; b < 8 && i < record.size(); ++b, ++i) {
            record[i] = static_cast<std::uint8_t>(bits & 0xFF);
            bits >>= 8;
        }
    }
}

// Whole-period triangle wave 0..31..0: changes by at most one step between frames.
int triangle31(std::int32_t frameNumber) {
    const int phase = static_cast<int>(frameNumber % 62);
    return phase < 32 ? phase : 62 - phase;
}

void fillGradient(std::span<std::uint8_t> palette, Canvas& canvas, std::int32_t frameNumber) {
    const int blue = triangle31(frameNumber);
    for (int i = 0; i < kPaletteEntries; ++i) {
        putPaletteEntry(palette, i, rgb15(i >> 3, (255 - i) >> 3, blue));
    }
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            canvas.set(x, y, static_cast<std::uint8_t>(x));
        }
    }
}

void fillSolid(std::span<std::uint8_t> palette, std::int32_t frameNumber) {
    constexpr int kStep = 16;  // one full turn of the wheel every 96 frames
    putPaletteEntry(
        palette, 0,
        hueColour(static_cast<int>((static_cast<std::int64_t>(frameNumber) * kStep) % kHueSteps)));
}

// Fills `record`, already zeroed and exactly recordSize(options) long.
void fillRecord(const Options& options, std::int32_t frameNumber, std::span<std::uint8_t> record) {
    const auto palette = record.first(static_cast<std::size_t>(kPaletteSize));
    Canvas canvas(record.subspan(static_cast<std::size_t>(kPaletteSize)), options.frameHeight);
    switch (options.pattern) {
        case Pattern::TestCard:
            fillTestCard(palette, canvas, frameNumber);
            break;
        case Pattern::Random:
            fillRandom(record, options.seed, frameNumber);
            break;
        case Pattern::Gradient:
            fillGradient(palette, canvas, frameNumber);
            break;
        case Pattern::Solid:
            fillSolid(palette, frameNumber);
            break;
    }
}

void requireValid(const Options& options) {
    if (std::string error = validate(options); !error.empty()) {
        throw std::invalid_argument(error);
    }
}

FileHeader headerOf(const Options& options) {
    return {options.extraBlocks, static_cast<std::uint8_t>(options.frameHeight)};
}

// Any non-zero filler will do; zeros would hide a reader that wrongly takes the tail for a frame.
constexpr std::uint8_t kTailByte = 0xA5;

}  // namespace

std::optional<Pattern> parsePattern(std::string_view name) {
    for (const Pattern pattern :
         {Pattern::TestCard, Pattern::Random, Pattern::Gradient, Pattern::Solid}) {
        if (name == patternName(pattern)) {
            return pattern;
        }
    }
    return std::nullopt;
}

std::string_view patternName(Pattern pattern) {
    switch (pattern) {
        case Pattern::TestCard:
            return "testcard";
        case Pattern::Random:
            return "random";
        case Pattern::Gradient:
            return "gradient";
        case Pattern::Solid:
            return "solid";
    }
    return "unknown";
}

std::string validate(const Options& options) {
    if (options.frameHeight < 0 || options.frameHeight > kMaxFrameHeight) {
        return "frame height " + std::to_string(options.frameHeight) + " is outside 0-" +
               std::to_string(kMaxFrameHeight);
    }
    if (options.frames < 0) {
        return "frame count " + std::to_string(options.frames) + " is negative";
    }
    if (options.tailBytes >= recordSize(options)) {
        return "tail of " + std::to_string(options.tailBytes) +
               " bytes is not shorter than a frame record (" + std::to_string(recordSize(options)) +
               " bytes)";
    }
    return {};
}

std::uint64_t recordSize(const Options& options) {
    return static_cast<std::uint64_t>(
        frameSizeOf(std::clamp(options.frameHeight, 0, kMaxFrameHeight)));
}

std::uint64_t fileSize(const Options& options) {
    const FileHeader header{options.extraBlocks, 0};
    return static_cast<std::uint64_t>(dataOffsetOf(header)) +
           static_cast<std::uint64_t>(std::max(options.frames, 0)) * recordSize(options) +
           options.tailBytes;
}

std::vector<std::uint8_t> makeRecord(const Options& options, std::int32_t frameNumber) {
    requireValid(options);
    if (frameNumber < 0) {
        throw std::invalid_argument("frame number " + std::to_string(frameNumber) + " is negative");
    }
    std::vector<std::uint8_t> record(recordSize(options), 0);
    fillRecord(options, frameNumber, record);
    return record;
}

std::vector<std::uint8_t> makeFile(const Options& options) {
    requireValid(options);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(fileSize(options));
    const HeaderBytes header = encodeHeader(headerOf(options));
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.resize(bytes.size() + std::size_t{options.extraBlocks} * qmz::kBlockSize, 0);
    for (std::int32_t n = 0; n < options.frames; ++n) {
        const std::size_t start = bytes.size();
        bytes.resize(start + recordSize(options), 0);
        fillRecord(options, n, std::span(bytes).subspan(start));
    }
    bytes.resize(bytes.size() + options.tailBytes, kTailByte);
    return bytes;
}

std::string writeFile(const std::string& path, const Options& options) {
    if (std::string error = validate(options); !error.empty()) {
        return "cannot write '" + path + "': " + error;
    }
    QmzFileWriter writer(path, "qmzmake");
    if (std::string error = writer.begin(headerOf(options)); !error.empty()) {
        return error;
    }
    // One buffer reused for every record keeps memory use at a single record however long the
    // file is.
    std::vector<std::uint8_t> record(recordSize(options));
    for (std::int32_t n = 0; n < options.frames; ++n) {
        std::fill(record.begin(), record.end(), std::uint8_t{0});
        fillRecord(options, n, record);
        if (std::string error = writer.writeRecord(record); !error.empty()) {
            return error;
        }
    }
    const std::vector<std::uint8_t> tail(options.tailBytes, kTailByte);
    if (std::string error = writer.writeBytes(tail); !error.empty()) {
        return error;
    }
    return writer.commit();
}

}  // namespace qmz::gen
