// Import quality: PSNR of qmzconv's 15-bit frames against the scaled source frames they came
// from, beside FFmpeg's own per-frame palettes (palettegen=stats_mode=single, paletteuse=new=1)
// on the very same scaled frames, rounded to the same 15-bit colours. Sources are FFmpeg's lavfi
// test patterns, made with the ffmpeg program into a lossless file first.
//
// Beside PSNR, SSIM of the luma (8 x 8 windows, 4 apart), which sees banding in smooth gradients
// that PSNR forgives, with and without --dither; the ramps source is the banding case.
//
// Usage: conv_quality_bench [SECONDS]   (default 4 seconds of each source at 25 frames a second)
// Exits 1 when qmzconv without dithering (--no-dither, the mode that aims at PSNR) is not better
// than FFmpeg on every source. The ms/frame column is libimagequant's time without dithering.
//
// Import dithers by default all the same: on the ramps both measures prefer no dithering, yet
// side by side the undithered frame shows blotches of flat colour where the dithered one shows a
// smooth gradient (2 s of ramps on Debian 12, FFmpeg 5.1: PSNR 31.4 dB dithered, 34.1 dB not;
// SSIM 0.809 and 0.913).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/conv/colour.h"
#include "tools/conv/import.h"
#include "tools/conv/quantiser.h"
#include "video/frame_decoder.h"
#include "video/video_file.h"

namespace {

namespace fs = std::filesystem;
using qmz::conv::Quantiser;
using qmz::conv::VideoSampler;

constexpr int kRgba = 4;
constexpr int kRgb = 3;
constexpr double kPeak = 255.0;

struct Source {
    const char* name;
    const char* lavfi;
};

constexpr Source kSources[] = {
    {"testsrc2", "testsrc2=size=640x480:rate=25"},
    {"mandelbrot", "mandelbrot=size=640x480:rate=25"},
    {"smptehdbars", "smptehdbars=size=1280x720:rate=25"},
    // Smooth ramps in three directions: about a thousand 15-bit colours, so the palette of 256
    // must band or dither them.
    {"ramps", "color=black:size=640x480:rate=25,format=rgb24,"
              "geq=r='X*255/W':g='Y*255/H':b='255-(X+Y)*255/(W+H)'"},
};

// Mean SSIM of the luma over 8 x 8 windows, 4 pixels apart.
struct SsimSum {
    double sum = 0;
    std::int64_t windows = 0;
    [[nodiscard]] double mean() const { return windows == 0 ? 1.0 : sum / windows; }
};

constexpr int kWindow = 8;
constexpr int kWindowStep = 4;
constexpr double kC1 = (0.01 * kPeak) * (0.01 * kPeak);
constexpr double kC2 = (0.03 * kPeak) * (0.03 * kPeak);

double luma(int r, int g, int b) {
    return 0.299 * r + 0.587 * g + 0.114 * b;
}

void addSsim(const std::vector<double>& a, const std::vector<double>& b, int height,
             SsimSum& out) {
    for (int y = 0; y + kWindow <= height; y += kWindowStep) {
        for (int x = 0; x + kWindow <= qmz::kFrameWidth; x += kWindowStep) {
            double ma = 0, mb = 0;
            for (int j = 0; j < kWindow; ++j) {
                for (int i = 0; i < kWindow; ++i) {
                    const std::size_t at = static_cast<std::size_t>((y + j) * qmz::kFrameWidth + x + i);
                    ma += a[at];
                    mb += b[at];
                }
            }
            constexpr double n = kWindow * kWindow;
            ma /= n;
            mb /= n;
            double va = 0, vb = 0, cov = 0;
            for (int j = 0; j < kWindow; ++j) {
                for (int i = 0; i < kWindow; ++i) {
                    const std::size_t at = static_cast<std::size_t>((y + j) * qmz::kFrameWidth + x + i);
                    va += (a[at] - ma) * (a[at] - ma);
                    vb += (b[at] - mb) * (b[at] - mb);
                    cov += (a[at] - ma) * (b[at] - mb);
                }
            }
            va /= n - 1;
            vb /= n - 1;
            cov /= n - 1;
            out.sum += ((2 * ma * mb + kC1) * (2 * cov + kC2)) /
                       ((ma * ma + mb * mb + kC1) * (va + vb + kC2));
            ++out.windows;
        }
    }
}

struct ErrorSum {
    double squared = 0;
    std::int64_t samples = 0;
    void add(int a, int b) {
        squared += static_cast<double>((a - b) * (a - b));
        ++samples;
    }
    [[nodiscard]] double psnr() const {
        const double mse = squared / static_cast<double>(samples);
        return mse == 0 ? INFINITY : 10.0 * std::log10(kPeak * kPeak / mse);
    }
};

bool run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        return false;
    }
    return true;
}

// Quantises one scaled frame and adds its error against the frame itself.
double quantiseAndMeasure(Quantiser& quantiser, std::span<const std::uint8_t> rgba, int height,
                          ErrorSum& error, SsimSum& ssim) {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(qmz::frameSizeOf(height)));
    const auto start = std::chrono::steady_clock::now();
    if (const std::string failed = quantiser.quantise(rgba, height, record); !failed.empty()) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        std::exit(1);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::uint16_t> image(static_cast<std::size_t>(qmz::kFrameWidth * height));
    qmz::decodeFrame(record, height, [&](int row) {
        return image.data() + static_cast<std::ptrdiff_t>(row) * qmz::kFrameWidth;
    });
    std::vector<double> got(image.size());
    std::vector<double> want(image.size());
    for (std::size_t i = 0; i < image.size(); ++i) {
        const qmz::conv::Rgb8 c = qmz::conv::rgb8Of(image[i]);
        error.add(c.r, rgba[i * kRgba]);
        error.add(c.g, rgba[i * kRgba + 1]);
        error.add(c.b, rgba[i * kRgba + 2]);
        got[i] = luma(c.r, c.g, c.b);
        want[i] = luma(rgba[i * kRgba], rgba[i * kRgba + 1], rgba[i * kRgba + 2]);
    }
    addSsim(got, want, height, ssim);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 4;
    qmz::test::TempDir dir;
    std::printf("%-12s %6s %10s %10s %10s %9s %12s %12s\n", "source", "frames", "dither",
                "no-dither", "ffmpeg", "ms/frame", "SSIM dither", "SSIM plain");
    bool allBetter = true;
    for (const Source& source : kSources) {
        const fs::path input = dir.path() / (std::string(source.name) + ".mkv");
        if (!run("ffmpeg -v error -nostdin -f lavfi -i " + std::string(source.lavfi) + " -t " +
                 std::to_string(seconds) + " -c:v ffv1 -y '" + input.string() + "'")) {
            return 1;
        }
        VideoSampler sampler;
        const qmz::conv::Job job;
        if (const std::string error = sampler.open(input, std::nullopt, job); !error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const int height = sampler.height();
        Quantiser dithered(true);
        Quantiser plain(false);
        ErrorSum withDither;
        ErrorSum withoutDither;
        SsimSum ssimDither;
        SsimSum ssimPlain;
        double quantiseSeconds = 0;
        int frames = 0;
        const fs::path scaled = dir.path() / "scaled.rgb";
        std::vector<std::uint8_t> allScaled;
        {
            std::ofstream raw(scaled, std::ios::binary);
            for (;;) {
                const VideoSampler::Step step = sampler.next();
                if (step == VideoSampler::Step::End) {
                    break;
                }
                if (step == VideoSampler::Step::Failed) {
                    std::fprintf(stderr, "%s\n", sampler.error().c_str());
                    return 1;
                }
                if (step != VideoSampler::Step::NewPicture) {
                    continue;
                }
                const auto rgba = sampler.rgba();
                (void)quantiseAndMeasure(dithered, rgba, height, withDither, ssimDither);
                quantiseSeconds +=
                    quantiseAndMeasure(plain, rgba, height, withoutDither, ssimPlain);
                for (std::size_t i = 0; i < rgba.size(); i += kRgba) {
                    raw.write(reinterpret_cast<const char*>(rgba.data() + i), kRgb);
                    allScaled.insert(allScaled.end(), rgba.begin() + static_cast<std::ptrdiff_t>(i),
                                     rgba.begin() + static_cast<std::ptrdiff_t>(i) + kRgb);
                }
                ++frames;
            }
        }
        const fs::path theirs = dir.path() / "ffmpeg.rgb";
        if (!run("ffmpeg -v error -nostdin -f rawvideo -pix_fmt rgb24 -s 256x" +
                 std::to_string(height) + " -i '" + scaled.string() +
                 "' -filter_complex \"split[a][b];[a]palettegen=stats_mode=single[p];"
                 "[b][p]paletteuse=new=1\" -f rawvideo -pix_fmt rgb24 -y '" +
                 theirs.string() + "'")) {
            return 1;
        }
        std::ifstream in(theirs, std::ios::binary);
        const std::vector<std::uint8_t> ffmpeg((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>());
        if (ffmpeg.size() != allScaled.size()) {
            std::fprintf(stderr, "ffmpeg gave %zu bytes, expected %zu\n", ffmpeg.size(),
                         allScaled.size());
            return 1;
        }
        ErrorSum theirError;
        for (std::size_t i = 0; i < ffmpeg.size(); i += kRgb) {
            const qmz::conv::Rgb8 rounded =
                qmz::conv::rgb8Of(qmz::conv::rgb15Of(ffmpeg[i], ffmpeg[i + 1], ffmpeg[i + 2]));
            theirError.add(rounded.r, allScaled[i]);
            theirError.add(rounded.g, allScaled[i + 1]);
            theirError.add(rounded.b, allScaled[i + 2]);
        }
        std::printf("%-12s %6d %8.2f dB %8.2f dB %8.2f dB %9.2f %12.5f %12.5f\n", source.name,
                    frames, withDither.psnr(), withoutDither.psnr(), theirError.psnr(),
                    1000.0 * quantiseSeconds / frames, ssimDither.mean(), ssimPlain.mean());
        allBetter = allBetter && withoutDither.psnr() > theirError.psnr();
    }
    std::printf("--no-dither better than ffmpeg on every source: %s\n",
                allBetter ? "yes" : "NO");
    return allBetter ? 0 : 1;
}
