// Any video or image sequence FFmpeg reads, to QMZ: one frame per 78 ms of the input's own time,
// scaled to 256 pixels wide, each frame quantised by libimagequant to its own palette of at most
// 256 15-bit colours.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conv/ffmpeg/quantiser.h"
#include "conv/job.h"

namespace qmz::conv {

// The rows a picture of `width` x `height` pixels (each `sarNum`:`sarDen` wide to high) gets
// at 256 pixels wide, keeping its shape: at least 1 and at most 255.
[[nodiscard]] int heightFor(int width, int height, int sarNum, int sarDen);

// How a picture whose shape differs from the frame's goes into it.
enum class Fit {
    Pad,      // whole, as large as fits, with black bars
    Crop,     // filling the frame, its middle kept and its edges cut
    Stretch,  // filling the frame, out of shape
};

enum class ScaleFilter {
    // Nearest for whole-factor enlargements, block means for whole-factor reductions, lanczos for
    // other large reductions, else bicubic.
    Auto,
    Nearest,
    Bicubic,
    Lanczos,
};

// Where a picture, as it is shown (turned and with its pixel shape applied), lands in the frame.
struct Placement {
    int frameHeight = 1;
    int width = 1;  // the picture's size in the frame, before anything is cut
    int height = 1;
    int x = 0;  // its top-left corner in the frame; negative where cropping cuts it
    int y = 0;
    bool shapeKept = true;  // the picture fills the frame at its own shape
    // Every source pixel becomes a whole block of the same size.
    bool wholeFactor = false;
};

// `width` x `height` are the picture as shown, in source pixels of `sarNum`:`sarDen`.
[[nodiscard]] Placement placePicture(int width, int height, int sarNum, int sarDen,
                                     std::optional<int> frameHeight, Fit fit);

// The one line import says when the shape could not be kept, or empty.
[[nodiscard]] std::string shapeNote(const Placement& placement, int width, int height, Fit fit);

// When pictures show, in milliseconds: how long a still lasts, and the part of the input taken.
struct SampleTiming {
    // How long a picture lasts where the input is pictures rather than a video: a file holding a
    // single picture (one frame when absent) and each picture of a folder (40 ms when absent).
    std::optional<std::int64_t> still;
    // From this long after the input's first picture...
    std::int64_t start = 0;
    // ...for this long; to the end when absent.
    std::optional<std::int64_t> length;
};

// Reads a video and hands out the picture showing at 0, 78, 156, ... ms of its own time stamps,
// as 256 x height() RGBA pixels (alpha always 255). A sample instant falls on the input's time
// base by rounding to the nearest step, since its stamps went through the same rounding (a GIF
// frame meant for 78 ms starts at 8 cs, not 7.8).
class VideoSampler {
public:
    enum class Step {
        NewPicture,  // rgba() holds a picture not handed out before
        Repeat,      // the previous picture still shows at this instant
        End,
        Failed,  // error() says why
    };

    VideoSampler();
    ~VideoSampler();
    VideoSampler(const VideoSampler&) = delete;
    VideoSampler& operator=(const VideoSampler&) = delete;

    // Opens `input` and picks its video stream; `height` overrides the shape-keeping height.
    // Returns an empty string or the reason it cannot be read as video.
    [[nodiscard]] std::string open(const std::filesystem::path& input, std::optional<int> height,
                                   const Job& job, Fit fit = Fit::Pad,
                                   ScaleFilter filter = ScaleFilter::Auto,
                                   const SampleTiming& timing = {});

    [[nodiscard]] Step next();
    // Makes a read that waits (on a pipe, say) give up, and next() fail; safe from any thread.
    void stop();
    [[nodiscard]] std::span<const std::uint8_t> rgba() const;
    [[nodiscard]] int height() const;
    // The frames expected: from the input's stated duration where it states one, else from
    // its estimated length or the still asked for; 0 when nothing tells.
    [[nodiscard]] std::int64_t expectedFrames() const;
    [[nodiscard]] const std::string& error() const;
    // Lines worth telling the person once sampling has ended: the shape, pictures skipped,
    // damage skipped, time stamp jumps, a cut at the stated duration, audio left out.
    [[nodiscard]] std::vector<std::string> notes() const;

private:
    struct State;
    // FFmpeg asks this during reads that may block, such as from a pipe.
    static int interrupted(void* state);
    std::unique_ptr<State> state_;
};

struct ImportOptions {
    std::optional<int> height;  // 1-255; the input's shape at 256 wide when absent
    // Gentle by default: it scores above no dithering and full dithering alike on the benchmark's
    // sources, and shows neither blotches nor grain over smooth areas.
    Dither dither = Dither::Gentle;
    Fit fit = Fit::Pad;
    ScaleFilter scale = ScaleFilter::Auto;
    SampleTiming timing;
};

// The largest picture import decodes: 8K UHD. Larger ones are refused before they are decoded,
// which keeps import's memory bounded.
inline constexpr std::int64_t kMaxSourcePixels = std::int64_t{7680} * 4320;

// Writes the QMZ file `output` from `input` through a temporary and a rename. Returns an empty
// string on success, otherwise one line naming the file at fault and the reason.
[[nodiscard]] std::string importVideo(const std::filesystem::path& input,
                                      const std::filesystem::path& output,
                                      const ImportOptions& options, const Job& job);

}  // namespace qmz::conv
