// Import quality: qmzconv's import beside FFmpeg's own one-line recipe for per-frame palettes,
//   split[a][b];[a]palettegen=stats_mode=single:max_colors=256[p];[b][p]paletteuse=new=1
// with its default dither, both held to the player's 15-bit colours, scored by FFmpeg's own
// `ssim` and `psnr` filters against the source.
//
// Each source is 30 frames of 256x144 at exactly 1000/78 frames a second, so import takes every
// frame as it is and only the palettes differ. They are FFmpeg's lavfi test patterns, a
// camera-like clip (a generated landscape-like picture, blurred, panned and zoomed, with sensor
// noise) and smooth ramps (about a thousand 15-bit colours a frame: the banding case), stored
// losslessly in RGB first, so both sides start from the very same pixels.
//
// Usage: conv_quality_bench [FOLDER]
// The sources are made in FOLDER (default: a temporary folder) unless they are there already:
// `gradients` differs from run to run even with a seed, so keep a folder to compare runs. Beside
// each source NAME.mkv it leaves NAME-ffmpeg.mkv and NAME-default.mkv (and -no-dither,
// -full-dither), the pictures it scored, losslessly, to look at side by side.
// Prints one row per source, and the command that made it; exits 1 when the default import
// scores below FFmpeg on SSIM or PSNR for any source.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "conv/colour.h"
#include "conv/ffmpeg/import.h"
#include "conv/qmz_input.h"
#include "tests/support/temp_dir.h"
#include "video/frame_decoder.h"
#include "video/video_file.h"

namespace {

namespace fs = std::filesystem;
using qmz::conv::Dither;

constexpr int kRgb = 3;
constexpr int kHeight = 144;
constexpr int kFrames = 30;
constexpr const char* kRate = "1000/78";

struct Source {
    const char* name;
    std::string lavfi;  // made with -f lavfi -i, or empty for the camera clip
};

// A picture like a photograph: soft shapes, a sky-like gradient, fine detail along the fractal's
// edge; panned and zoomed as a camera would, with grain that changes every frame.
const char* const kCameraPicture =
    "mandelbrot=size=1280x720:start_scale=0.5:end_scale=0.5:start_x=-0.75:start_y=0.1,"
    "trim=end_frame=1,format=rgb24,gblur=sigma=3,"
    "geq=r='r(X,Y)*0.6+60*Y/H+40':g='g(X,Y)*0.5+80+60*sin(X/200)':b='b(X,Y)*0.4+120-80*Y/H'";
const char* const kCameraMove =
    "zoompan=z='1.2+0.01*on':x='iw/4+on*6':y='ih/5+on*2':d=1:s=256x144:fps=1000/78,"
    "noise=alls=4:allf=t";

std::vector<Source> sources() {
    const std::string size = "size=256x" + std::to_string(kHeight) + ":rate=" + kRate;
    return {
        {"testsrc2", "testsrc2=" + size},
        {"mandelbrot", "mandelbrot=" + size},
        {"gradients", "gradients=" + size},
        {"smptehdbars", "smptehdbars=" + size},
        {"sierpinski", "sierpinski=" + size},
        {"camera", ""},
        {"ramps", "color=black:" + size +
                      ",format=rgb24,geq=r='X*255/W':g='Y*255/H':b='255-(X+Y)*255/(W+H)'"},
    };
}

std::string quoted(const fs::path& path) {
    // Appended, not joined with +, which g++ 12 takes for overlapping copies (-Wrestrict).
    std::string text = "'";
    return text.append(path.string()).append("'");
}

bool run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        return false;
    }
    return true;
}

// The command that makes `source` as lossless RGB in `file`.
std::string sourceCommand(const Source& source, const fs::path& folder, const fs::path& file) {
    const std::string store =
        " -frames:v " + std::to_string(kFrames) + " -pix_fmt bgr0 -c:v ffv1 -y " + quoted(file);
    if (!source.lavfi.empty()) {
        return "ffmpeg -v error -nostdin -f lavfi -i \"" + source.lavfi + "\"" + store;
    }
    const fs::path picture = folder / "camera-picture.png";
    return "ffmpeg -v error -nostdin -f lavfi -i \"" + std::string(kCameraPicture) +
           "\" -frames:v 1 -y " + quoted(picture) + " && ffmpeg -v error -nostdin -loop 1 " +
           "-framerate " + kRate + " -i " + quoted(picture) + " -vf \"" + kCameraMove + "\"" +
           store;
}

std::vector<std::uint8_t> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWhole(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A QMZ file's frames as the player shows them, as raw RGB.
std::optional<std::vector<std::uint8_t>> qmzAsRgb(const fs::path& file) {
    qmz::conv::QmzInput input = qmz::conv::openQmz(file);
    if (!input.playable()) {
        return std::nullopt;
    }
    const int height = input.geometry.frameHeight;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(input.geometry.frameSize));
    std::vector<std::uint16_t> image(static_cast<std::size_t>(qmz::kFrameWidth * height));
    std::vector<std::uint8_t> rgb;
    for (std::int64_t n = 0; n < input.geometry.frameCount; ++n) {
        if (!qmz::conv::readRecord(input, n, record)) {
            return std::nullopt;
        }
        qmz::decodeFrame(record, height, [&](int row) {
            return image.data() + static_cast<std::ptrdiff_t>(row) * qmz::kFrameWidth;
        });
        for (const std::uint16_t pixel : image) {
            const qmz::conv::Rgb8 c = qmz::conv::rgb8Of(pixel);
            rgb.insert(rgb.end(), {c.r, c.g, c.b});
        }
    }
    return rgb;
}

// Keeps the raw RGB frames `rgb` as FFV1 in `file`, to be looked at.
bool keep(const fs::path& rgb, const fs::path& file) {
    return run("ffmpeg -v error -nostdin -f rawvideo -pix_fmt rgb24 -s 256x" +
               std::to_string(kHeight) + " -framerate " + kRate + " -i " + quoted(rgb) +
               " -pix_fmt bgr0 -c:v ffv1 -y " + quoted(file));
}

struct Score {
    double ssim = NAN;
    double psnr = NAN;
};

// FFmpeg's `ssim` (mean of R, G and B) and `psnr` (average) of `test` against `reference`.
std::optional<Score> score(const fs::path& test, const fs::path& reference) {
    const std::string raw = "-f rawvideo -pix_fmt rgb24 -s 256x" + std::to_string(kHeight) + " -i ";
    const std::string command =
        "ffmpeg -nostdin -hide_banner " + raw + quoted(test) + " " + raw + quoted(reference) +
        " -lavfi \"[0:v]split[a0][a1];[1:v]split[b0][b1];[a0][b0]ssim;[a1][b1]psnr\" -f null - "
        "2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        text += buffer;
    }
    if (pclose(pipe) != 0) {
        std::fprintf(stderr, "failed: %s\n%s", command.c_str(), text.c_str());
        return std::nullopt;
    }
    const auto after = [&text](const std::string& key) -> std::optional<double> {
        const std::size_t at = text.rfind(key);
        if (at == std::string::npos) {
            return std::nullopt;
        }
        const std::string value = text.substr(at + key.size(), 16);
        return value.rfind("inf", 0) == 0 ? INFINITY : std::strtod(value.c_str(), nullptr);
    };
    const std::optional<double> ssim = after(" All:");
    const std::optional<double> psnr = after(" average:");
    if (!ssim || !psnr) {
        std::fprintf(stderr, "no scores in: %s\n", text.c_str());
        return std::nullopt;
    }
    return Score{*ssim, *psnr};
}

struct Mode {
    const char* name;
    const char* file;  // what the kept pictures are named after
    Dither dither;
};

constexpr Mode kModes[] = {
    {"default", "default", Dither::Gentle},
    {"--no-dither", "no-dither", Dither::None},
    {"--full-dither", "full-dither", Dither::Full},
};

}  // namespace

int main(int argc, char** argv) {
    qmz::test::TempDir scratch;
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : scratch.path();
    std::error_code error;
    fs::create_directories(folder, error);
    std::printf("| source | ffmpeg: SSIM / PSNR |");
    for (const Mode& mode : kModes) {
        std::printf(" %s | ", mode.name);
    }
    std::printf("default ms/frame |\n|---|---|---|---|---|---|\n");
    bool atLeastFfmpeg = true;
    std::vector<std::string> commands;
    for (const Source& source : sources()) {
        const fs::path file = folder / (std::string(source.name) + ".mkv");
        const std::string make = sourceCommand(source, folder, file);
        if (!fs::exists(file) && !run(make)) {
            return 1;
        }
        commands.push_back(make);
        const fs::path reference = scratch.path() / "source.rgb";
        if (!run("ffmpeg -v error -nostdin -i " + quoted(file) + " -f rawvideo -pix_fmt rgb24 -y " +
                 quoted(reference))) {
            return 1;
        }

        // FFmpeg's recipe, then each pixel rounded to the nearest 15-bit colour.
        const fs::path theirs = scratch.path() / "ffmpeg.rgb";
        if (!run("ffmpeg -v error -nostdin -i " + quoted(file) +
                 " -filter_complex \"split[a][b];[a]palettegen=stats_mode=single:max_colors=256[p];"
                 "[b][p]paletteuse=new=1\" -f rawvideo -pix_fmt rgb24 -y " +
                 quoted(theirs))) {
            return 1;
        }
        std::vector<std::uint8_t> rounded = readWhole(theirs);
        for (std::size_t i = 0; i + kRgb <= rounded.size(); i += kRgb) {
            const qmz::conv::Rgb8 c =
                qmz::conv::rgb8Of(qmz::conv::rgb15Of(rounded[i], rounded[i + 1], rounded[i + 2]));
            rounded[i] = c.r;
            rounded[i + 1] = c.g;
            rounded[i + 2] = c.b;
        }
        writeWhole(theirs, rounded);
        if (!keep(theirs, folder / (std::string(source.name) + "-ffmpeg.mkv"))) {
            return 1;
        }
        const std::optional<Score> ffmpeg = score(theirs, reference);
        if (!ffmpeg) {
            return 1;
        }
        std::printf("| %s | %.4f / %.2f dB |", source.name, ffmpeg->ssim, ffmpeg->psnr);

        double msPerFrame = 0;
        for (const Mode& mode : kModes) {
            const fs::path qmzFile = scratch.path() / "ours.qmz";
            fs::remove(qmzFile, error);
            qmz::conv::ImportOptions options;
            options.dither = mode.dither;
            const auto start = std::chrono::steady_clock::now();
            if (const std::string failed =
                    qmz::conv::importVideo(file, qmzFile, options, qmz::conv::Job{});
                !failed.empty()) {
                std::fprintf(stderr, "%s\n", failed.c_str());
                return 1;
            }
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const std::optional<std::vector<std::uint8_t>> rgb = qmzAsRgb(qmzFile);
            if (!rgb || rgb->size() != readWhole(reference).size()) {
                std::fprintf(stderr, "%s: the import does not hold the source's frames\n",
                             source.name);
                return 1;
            }
            const fs::path ours = scratch.path() / "ours.rgb";
            writeWhole(ours, *rgb);
            if (!keep(ours, folder / (std::string(source.name) + "-" + mode.file + ".mkv"))) {
                return 1;
            }
            const std::optional<Score> got = score(ours, reference);
            if (!got) {
                return 1;
            }
            std::printf(" %.4f / %.2f dB |", got->ssim, got->psnr);
            if (mode.dither == Dither::Gentle) {
                msPerFrame = 1000.0 * seconds / kFrames;
                atLeastFfmpeg =
                    atLeastFfmpeg && got->ssim >= ffmpeg->ssim && got->psnr >= ffmpeg->psnr;
            }
        }
        std::printf(" %.1f |\n", msPerFrame);
        std::fflush(stdout);
    }
    std::printf("\nSources (in %s):\n", folder.string().c_str());
    for (const std::string& command : commands) {
        std::printf("  %s\n", command.c_str());
    }
    std::printf("default import at least FFmpeg's SSIM and PSNR on every source: %s\n",
                atLeastFfmpeg ? "yes" : "NO");
    return atLeastFfmpeg ? 0 : 1;
}
