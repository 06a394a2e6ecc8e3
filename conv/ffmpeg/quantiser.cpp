#include "conv/ffmpeg/quantiser.h"

#include <algorithm>
#include <array>
#include <vector>

#include "conv/colour.h"
#include "conv/ffmpeg/av_handles.h"
#include "video/qmz_writer.h"
#include "video/video_file.h"

#include <omp.h>

namespace qmz::conv {

namespace {

constexpr int kRgbaBytes = 4;
constexpr std::size_t kColourCount = std::size_t{1} << (3 * kChannelBits);
// Posterising the palette to 3 bits per channel leaves exactly the 5-bit values, widened as the
// player widens them.
constexpr int kPosterizeBits = 8 - kChannelBits;
constexpr int kNoPosterizing = 0;
constexpr double kNoGammaOverride = 0.0;
// libimagequant's speed 1-10. At 8 it is over twice as fast as its default 4 and still beats
// FFmpeg's per-frame palettes on every source of conv_quality_bench. Speed 5 gains another 0.3 to
// 1 dB on photographs and fractals, but costs four times the CPU on a camera-like clip (65 ms a
// frame against 16), which would bring import near real time.
constexpr int kQuantiserSpeed = 8;
constexpr float kNoDither = 0.0F;
// Half the error the palette leaves is spread: smooth gradients the palette is short of keep their
// look (no blotches), with grain as fine as FFmpeg's paletteuse and better scores than full
// strength on every source of the benchmark.
constexpr float kGentleDither = 0.5F;
constexpr float kFullDither = 1.0F;

float levelOf(Dither dither) {
    switch (dither) {
        case Dither::None:
            break;
        case Dither::Gentle:
            return kGentleDither;
        case Dither::Full:
            return kFullDither;
    }
    return kNoDither;
}

}  // namespace

struct Quantiser::State {
    LiqAttr attr;
    float dither = kGentleDither;
    std::array<std::uint8_t, 256> nearest{};        // 8-bit channel value to its nearest 5 bits
    std::array<std::int16_t, kColourCount> slot{};  // palette entry of each 15-bit colour, or -1
    std::vector<std::uint16_t> rounded;

    // A picture whose pixels, each rounded to its nearest 15-bit colour, use at most 256 colours
    // is stored exactly so: no palette comes closer. Returns false (and changes nothing in the
    // record) for a picture with more colours.
    bool storeRounded(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> record) {
        const std::size_t pixels = rgba.size() / kRgbaBytes;
        rounded.resize(pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* p = rgba.data() + i * kRgbaBytes;
            rounded[i] = static_cast<std::uint16_t>((nearest[p[0]] << kRedShift) |
                                                    (nearest[p[1]] << kGreenShift) | nearest[p[2]]);
        }
        std::vector<std::uint16_t> used;
        bool fits = true;
        for (const std::uint16_t colour : rounded) {
            if (slot[colour] >= 0) {
                continue;
            }
            if (used.size() == kPaletteEntries) {
                fits = false;
                break;
            }
            slot[colour] = static_cast<std::int16_t>(used.size());
            used.push_back(colour);
        }
        if (fits) {
            std::fill(record.begin(), record.begin() + kPaletteSize, std::uint8_t{0});
            for (std::size_t entry = 0; entry < used.size(); ++entry) {
                putPaletteEntry(record, static_cast<int>(entry), used[entry]);
            }
            for (std::size_t i = 0; i < pixels; ++i) {
                record[kPaletteSize + i] = static_cast<std::uint8_t>(slot[rounded[i]]);
            }
        }
        for (const std::uint16_t colour : used) {
            slot[colour] = -1;
        }
        return fits;
    }
};

Quantiser::Quantiser(Dither dither) : state_(std::make_unique<State>()) {
    // libimagequant splits small steps of each frame over OpenMP threads, whose workers then
    // spin between them: on a 256-wide frame that spinning took over 40% of the CPU of a whole
    // import (perf, 2 cores) and made it twice as slow. One thread does the same work without it.
    omp_set_num_threads(1);
    state_->attr.reset(liq_attr_create());
    if (state_->attr) {
        liq_set_max_colors(state_->attr.get(), kPaletteEntries);
        // Full dithering spreads the rounding to 15 bits too, so it needs the palette in the
        // player's own colours. The others choose the palette at 8 bits, as close to the picture
        // as it can come, and round it afterwards: where the palette holds a picture's colour
        // there is no error to spread, so smooth areas keep no grain.
        liq_set_min_posterization(state_->attr.get(),
                                  dither == Dither::Full ? kPosterizeBits : kNoPosterizing);
        liq_set_speed(state_->attr.get(), kQuantiserSpeed);
    }
    state_->dither = levelOf(dither);
    for (std::size_t value = 0; value < state_->nearest.size(); ++value) {
        state_->nearest[value] =
            static_cast<std::uint8_t>(nearest5(static_cast<std::uint8_t>(value)));
    }
    state_->slot.fill(-1);
}

Quantiser::~Quantiser() = default;

std::string Quantiser::quantise(std::span<const std::uint8_t> rgba, int height,
                                std::span<std::uint8_t> record) {
    if (!state_->attr) {
        return "out of memory";
    }
    if (state_->storeRounded(
            rgba.first(static_cast<std::size_t>(kFrameWidth * height * kRgbaBytes)), record)) {
        return {};
    }
    const LiqImage image(liq_image_create_rgba(state_->attr.get(), rgba.data(), kFrameWidth, height,
                                               kNoGammaOverride));
    if (!image) {
        return "cannot quantise the picture";
    }
    liq_result* raw = nullptr;
    if (const liq_error error = liq_image_quantize(image.get(), state_->attr.get(), &raw);
        error != LIQ_OK) {
        return "cannot quantise the picture: " + imagequantErrorText(error);
    }
    const LiqResult result(raw);
    liq_set_dithering_level(result.get(), state_->dither);
    const auto indices = record.subspan(kPaletteSize);
    if (const liq_error error =
            liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size());
        error != LIQ_OK) {
        return "cannot map the picture to its palette: " + imagequantErrorText(error);
    }
    const liq_palette* palette = liq_get_palette(result.get());
    std::fill(record.begin(), record.begin() + kPaletteSize, std::uint8_t{0});
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color c = palette->entries[i];
        putPaletteEntry(record, static_cast<int>(i), rgb15Of(c.r, c.g, c.b));
    }
    return {};
}

std::string imagequantErrorText(int code) {
    switch (static_cast<liq_error>(code)) {
        case LIQ_OK:
            return "no error";
        case LIQ_QUALITY_TOO_LOW:
            return "the palette would fall short of the quality asked for";
        case LIQ_VALUE_OUT_OF_RANGE:
            return "a setting out of range";
        case LIQ_OUT_OF_MEMORY:
            return "out of memory";
        case LIQ_ABORTED:
            return "stopped";
        case LIQ_BITMAP_NOT_AVAILABLE:
            return "the picture's pixels could not be read";
        case LIQ_BUFFER_TOO_SMALL:
            return "a buffer too small for the picture";
        case LIQ_INVALID_POINTER:
            return "a missing picture or setting";
        case LIQ_UNSUPPORTED:
            return "a request it does not support";
    }
    return "libimagequant error " + std::to_string(code);
}

}  // namespace qmz::conv
