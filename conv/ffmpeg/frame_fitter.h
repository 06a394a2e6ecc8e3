// Puts decoded pictures into import's 256 x height RGBA frame, each by its own shape: cut (for
// --fit crop), scaled, turned as its file says and placed, with black bars where it does not
// fill the frame. The frame's height is fixed by the first picture (or --height); a later picture
// of another size (a folder of mixed pictures, a stream that changes size) is fitted on its own,
// never stretched to the first one's shape.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conv/ffmpeg/av_handles.h"
#include "conv/ffmpeg/import.h"
#include "conv/ffmpeg/video_input.h"

namespace qmz::conv {

// How a picture of one shape goes into the frame and is scaled there.
struct Fitting {
    Placement placement;
    int shownWidth = 0;  // the picture as shown (turned, in its own pixels), before scaling
    int shownHeight = 0;
    int scaleFlags = 0;  // swscale's filter and flags
};

// Where a `width` x `height` decoded picture, with pixels of `sampleAspect` and turned by
// `orientation`, lands in a frame of `frameHeight` rows (the shape-keeping height when absent).
[[nodiscard]] Fitting fittingOf(int width, int height, Orientation orientation,
                                AVRational sampleAspect, std::optional<int> frameHeight, Fit fit);

class FrameFitter {
public:
    // `first` is the fitting of the input's first picture, which sets the frame's height and
    // the scaler's flags for every picture.
    FrameFitter(const Fitting& first, Fit fit);

    enum class Prepared {
        Ready,
        CannotScale,  // skipped and counted; the next picture is wanted
        Failed,       // the reason is given
    };

    // Places `picture` by its own shape and readies it to paint: cut for --fit crop, and
    // checked that the scaler takes it.
    [[nodiscard]] Prepared prepare(Picture& picture, std::string& error);
    // Paints a prepared picture into the frame; false (the reason given) on failure.
    [[nodiscard]] bool paint(const Picture& picture, std::string& error);

    [[nodiscard]] std::span<const std::uint8_t> rgba() const { return rgba_; }
    [[nodiscard]] int height() const { return first_.placement.frameHeight; }
    [[nodiscard]] std::int64_t unscalable() const { return unscalable_; }
    // The size and pixel format of the first picture that could not be scaled.
    [[nodiscard]] const std::string& firstUnscalable() const { return firstUnscalable_; }
    // The lines to tell: the first picture's shape, pictures of other sizes fitted on their own,
    // pictures that could not be scaled.
    [[nodiscard]] std::vector<std::string> notes() const;

private:
    void clear();

    Fitting first_;
    Fit fit_;
    Scaler scaler_;
    std::vector<std::uint8_t> picture_;  // the scaled picture before it is turned and placed
    std::vector<std::uint8_t> rgba_;     // the frame
    std::optional<Placement> painted_;   // the placement of the picture last painted
    std::int64_t otherSizes_ = 0;
    std::int64_t unscalable_ = 0;
    std::string firstUnscalable_;  // its size and pixel format, for the note
};

}  // namespace qmz::conv
