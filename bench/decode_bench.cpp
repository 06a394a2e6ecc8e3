// How fast one full-height frame record becomes a 15-bit image, and a 32-bit one in one pass (what
// the plugins and qmzconv's export send on) beside decoding then widening, next to the two figures
// that give them meaning: a plain memcpy of the output (nothing can be faster than writing the
// image once) and libswscale, what a player would otherwise use for a paletted frame.
//
// Every benchmark runs one frame per iteration, so the time column is the time per frame.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#ifdef QMZ_HAVE_SWSCALE
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif

#include "generator/qmz_generator.h"
#include "video/colour.h"
#include "video/frame_decoder.h"
#include "video/video_file.h"

namespace {

constexpr std::int32_t kHeight = qmz::kMaxFrameHeight;
constexpr std::size_t kPixels = static_cast<std::size_t>(qmz::kFrameWidth) * kHeight;
constexpr std::int64_t kImageBytes = static_cast<std::int64_t>(kPixels * sizeof(std::uint16_t));
constexpr std::int64_t kWideImageBytes = static_cast<std::int64_t>(kPixels * sizeof(std::uint32_t));
constexpr std::ptrdiff_t kWideStride = qmz::kFrameWidth * sizeof(std::uint32_t);

std::vector<std::uint8_t> makeBenchRecord() {
    qmz::gen::Options options;
    options.frameHeight = kHeight;
    options.frames = 1;
    options.pattern = qmz::gen::Pattern::Random;
    options.seed = 1;
    std::vector<std::uint8_t> record = qmz::gen::makeRecord(options, 0);
    // libswscale has nowhere to keep bit 15, so it is cleared to let the outputs be compared
    // exactly; the decoder copies whole entries, so its work does not depend on that bit.
    for (std::size_t high = 1; high < static_cast<std::size_t>(qmz::kPaletteSize); high += 2) {
        record[high] &= 0x7F;
    }
    return record;
}

void decodeInto(std::span<const std::uint8_t> record, std::vector<std::uint16_t>& image) {
    qmz::decodeFrame(record, kHeight, [&image](int row) {
        return image.data() + static_cast<std::size_t>(row) * qmz::kFrameWidth;
    });
}

// One iteration is one frame: items are frames, and bytes are those of the image written, so the
// rates printed are frames per second and output bandwidth.
void reportPerFrame(benchmark::State& state, std::int64_t outputBytes) {
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * outputBytes);
    state.counters["time_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

#ifdef QMZ_HAVE_SWSCALE

// libswscale reads a PAL8 palette as native-endian 0xAARRGGBB words. Each 5-bit channel is widened
// by repeating its top bits, so 0 stays 0 and 31 becomes 255, as a display would show them.
std::uint32_t widen(std::uint16_t colour) {
    const auto channel = [colour](int shift) {
        const std::uint32_t five = (colour >> shift) & 0x1Fu;
        return (five << 3) | (five >> 2);
    };
    return 0xFF000000u | (channel(10) << 16) | (channel(5) << 8) | channel(0);
}

using Pal8Palette = std::array<std::uint32_t, qmz::kPaletteEntries>;

void buildPal8Palette(std::span<const std::uint8_t> record, Pal8Palette& palette) {
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = widen(static_cast<std::uint16_t>(record[2 * i] | (record[2 * i + 1] << 8)));
    }
}

struct SwsContextDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;

// One context per conversion for the whole run, as a player would keep one per file. Making them
// once also means libswscale's warning that RGB555 cannot keep full chroma is printed once.
SwsContext* contextFor(AVPixelFormat target) {
    const auto make = [](AVPixelFormat format) {
        return SwsContextPtr(sws_getContext(qmz::kFrameWidth, kHeight, AV_PIX_FMT_PAL8,
                                            qmz::kFrameWidth, kHeight, format, SWS_POINT, nullptr,
                                            nullptr, nullptr));
    };
    static const SwsContextPtr rgb32 = make(AV_PIX_FMT_RGB32);
    static const SwsContextPtr rgb555 = make(AV_PIX_FMT_RGB555LE);
    return target == AV_PIX_FMT_RGB32 ? rgb32.get() : rgb555.get();
}

// Each record carries its own palette, so a player using libswscale has to rebuild the PAL8
// palette for every frame; that is part of the per-frame cost measured.
int swscaleFrame(SwsContext* context, std::span<const std::uint8_t> record, Pal8Palette& palette,
                 void* image, int imageStride) {
    buildPal8Palette(record, palette);
    const std::uint8_t* const source[4] = {record.data() + qmz::kPaletteSize,
                                           reinterpret_cast<const std::uint8_t*>(palette.data()),
                                           nullptr, nullptr};
    const int sourceStride[4] = {qmz::kFrameWidth, 0, 0, 0};
    std::uint8_t* const target[4] = {static_cast<std::uint8_t*>(image), nullptr, nullptr, nullptr};
    const int targetStride[4] = {imageStride, 0, 0, 0};
    return sws_scale(context, source, sourceStride, 0, kHeight, target, targetStride);
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "decode_bench: %s\n", what);
    std::abort();
}

std::size_t rgb555Mismatches = 0;

// The timings only compare like with like if both sides make the same picture from the same
// frame. libswscale turns PAL8 into RGB555 by way of YUV with chroma shared between neighbouring
// pixels and an ordered dither, so that output cannot match any exact palette look-up; its only
// exact PAL8 route is the palette copy into 32-bit pixels, which must agree with the decoder on
// every pixel or nothing is measured.
void checkEqualWork(std::span<const std::uint8_t> record) {
    std::vector<std::uint16_t> decoded(kPixels);
    decodeInto(record, decoded);

    Pal8Palette palette;
    SwsContext* const rgb32 = contextFor(AV_PIX_FMT_RGB32);
    if (!rgb32) {
        fail("libswscale cannot convert PAL8 to RGB32");
    }
    std::vector<std::uint32_t> wide(kPixels);
    if (swscaleFrame(rgb32, record, palette, wide.data(), qmz::kFrameWidth * 4) != kHeight) {
        fail("libswscale did not convert the whole frame to RGB32");
    }
    std::vector<std::uint32_t> onePass(kPixels);
    qmz::decodeFrameRgb32(record, kHeight, onePass.data(), kWideStride);
    if (onePass != wide) {
        fail("decodeFrameRgb32 and libswscale disagree, so the timings would not compare");
    }
    for (std::size_t i = 0; i < kPixels; ++i) {
        if (widen(decoded[i]) != wide[i]) {
            std::fprintf(stderr,
                         "decode_bench: pixel %zu (x %zu, y %zu): decoder 0x%04X widens to "
                         "0x%08X, libswscale gives 0x%08X\n",
                         i, i % qmz::kFrameWidth, i / qmz::kFrameWidth, decoded[i],
                         widen(decoded[i]), wide[i]);
            fail("decoder and libswscale disagree, so the timings would not compare equal work");
        }
    }

    SwsContext* const rgb555 = contextFor(AV_PIX_FMT_RGB555LE);
    if (!rgb555) {
        fail("libswscale cannot convert PAL8 to RGB555LE");
    }
    std::vector<std::uint16_t> narrow(kPixels);
    if (swscaleFrame(rgb555, record, palette, narrow.data(), qmz::kFrameWidth * 2) != kHeight) {
        fail("libswscale did not convert the whole frame to RGB555LE");
    }
    for (std::size_t i = 0; i < kPixels; ++i) {
        rgb555Mismatches += narrow[i] != decoded[i] ? 1 : 0;
    }
    std::fprintf(stderr,
                 "decode_bench: decoder == libswscale PAL8->RGB32 on all %zu pixels; "
                 "libswscale PAL8->RGB555LE differs on %zu (lossy YUV route)\n",
                 kPixels, rgb555Mismatches);
}

#endif  // QMZ_HAVE_SWSCALE

// Made once, and checked before the first benchmark times anything.
const std::vector<std::uint8_t>& benchRecord() {
    static const std::vector<std::uint8_t> record = [] {
        std::vector<std::uint8_t> made = makeBenchRecord();
#ifdef QMZ_HAVE_SWSCALE
        checkEqualWork(made);
#endif
        return made;
    }();
    return record;
}

void BM_DecodeFrame(benchmark::State& state) {
    const std::span<const std::uint8_t> record = benchRecord();
    std::vector<std::uint16_t> image(kPixels);
    for (auto _ : state) {
        decodeInto(record, image);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, kImageBytes);
}
BENCHMARK(BM_DecodeFrame);

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<std::uint16_t> source(kPixels);
    decodeInto(benchRecord(), source);
    std::vector<std::uint16_t> image(kPixels);
    for (auto _ : state) {
        std::memcpy(image.data(), source.data(), static_cast<std::size_t>(kImageBytes));
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, kImageBytes);
}
BENCHMARK(BM_MemcpyFrame);

// The one pass the plugins and qmzconv's export use: the palette widened once, then a look-up per
// pixel into 32-bit rows.
void BM_DecodeFrameRgb32(benchmark::State& state) {
    const std::span<const std::uint8_t> record = benchRecord();
    std::vector<std::uint32_t> image(kPixels);
    for (auto _ : state) {
        qmz::decodeFrameRgb32(record, kHeight, image.data(), kWideStride);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, kWideImageBytes);
}
BENCHMARK(BM_DecodeFrameRgb32);

// The same 32-bit picture in two passes: the 15-bit image, then each row widened.
void BM_DecodeThenWidenRows(benchmark::State& state) {
    const std::span<const std::uint8_t> record = benchRecord();
    std::vector<std::uint16_t> decoded(kPixels);
    std::vector<std::uint32_t> image(kPixels);
    const auto width = static_cast<std::size_t>(qmz::kFrameWidth);
    for (auto _ : state) {
        decodeInto(record, decoded);
        for (std::size_t row = 0; row < static_cast<std::size_t>(kHeight); ++row) {
            qmz::widenRow(std::span(decoded).subspan(row * width, width),
                          std::span(image).subspan(row * width, width));
        }
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, kWideImageBytes);
}
BENCHMARK(BM_DecodeThenWidenRows);

#ifdef QMZ_HAVE_SWSCALE

template <class Pixel>
void swscaleBenchmark(benchmark::State& state, AVPixelFormat target) {
    const std::span<const std::uint8_t> record = benchRecord();
    SwsContext* const context = contextFor(target);
    if (!context) {
        state.SkipWithError("libswscale has no context for this conversion");
        return;
    }
    Pal8Palette palette;
    std::vector<Pixel> image(kPixels);
    const int stride = static_cast<int>(qmz::kFrameWidth * sizeof(Pixel));
    for (auto _ : state) {
        int rows = swscaleFrame(context, record, palette, image.data(), stride);
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, static_cast<std::int64_t>(kPixels * sizeof(Pixel)));
}

// The conversion a player would ask for; its picture is not exact (see checkEqualWork).
void BM_SwscalePal8ToRgb555(benchmark::State& state) {
    swscaleBenchmark<std::uint16_t>(state, AV_PIX_FMT_RGB555LE);
    state.SetLabel("lossy: " + std::to_string(rgb555Mismatches) + "/" + std::to_string(kPixels) +
                   " px differ");
}
BENCHMARK(BM_SwscalePal8ToRgb555);

// libswscale's exact palette route, the one the decoder is checked against. It writes 32-bit
// pixels, twice the bytes of the 15-bit image, so it bounds rather than matches the cost of an
// exact 15-bit conversion.
void BM_SwscalePal8ToRgb32(benchmark::State& state) {
    swscaleBenchmark<std::uint32_t>(state, AV_PIX_FMT_RGB32);
}
BENCHMARK(BM_SwscalePal8ToRgb32);

#endif  // QMZ_HAVE_SWSCALE

}  // namespace
