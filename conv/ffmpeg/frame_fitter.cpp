/*
 * Turns decoded pictures into one persistent RGBA frame in two steps. prepare() works out a
 * picture's placement against the first picture's frame height, cuts the decoded frame in place
 * where the placement overflows, and makes sure a scaler exists. paint() later relies on that
 * stored placement and cut frame, scales in the decoded orientation, then turns and copies the
 * pixels into the frame. Both steps share one cached scaler, and prepare() keeps the counts that
 * notes() reports at the end.
 */
#include "conv/ffmpeg/frame_fitter.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "video/video_file.h"

namespace qmz::conv {

namespace {

constexpr int kRgbaBytes = 4;
// Also the number of colour bytes before alpha, which is how paint() uses it when copying a pixel.
constexpr int kAlpha = 3;
constexpr std::uint8_t kOpaqueAlpha = 0xFF;

// Compares only what decides which pixels are covered; the frame height is the same for every
// picture prepared by one fitter.
bool samePlace(const Placement& a, const Placement& b) {
    return a.width == b.width && a.height == b.height && a.x == b.x && a.y == b.y;
}

}  // namespace

Fitting fittingOf(int width, int height, Orientation orientation, AVRational sampleAspect,
                  std::optional<int> frameHeight, Fit fit) {
    Fitting f;
    // The picture as shown: turned a quarter, its pixels' shape turns with it.
    f.shownWidth = orientation.transpose ? height : width;
    f.shownHeight = orientation.transpose ? width : height;
    // Pixels of 4:3 become 3:4 once the picture is turned a quarter.
    const int sarNum = orientation.transpose ? sampleAspect.den : sampleAspect.num;
    const int sarDen = orientation.transpose ? sampleAspect.num : sampleAspect.den;
    f.placement = placePicture(f.shownWidth, f.shownHeight, sarNum, sarDen, frameHeight, fit);
    // scaleFlags is still 0 here: the caller chooses the filter from the finished placement.
    return f;
}

FrameFitter::FrameFitter(const Fitting& first, Fit fit) : first_(first), fit_(fit) {
    rgba_.assign(static_cast<std::size_t>(kFrameWidth * height() * kRgbaBytes), 0);
    clear();
}

void FrameFitter::clear() {
    std::fill(rgba_.begin(), rgba_.end(), std::uint8_t{0});
    // Zeroed bytes alone would be transparent black; the bars must be opaque.
    for (std::size_t i = kAlpha; i < rgba_.size(); i += kRgbaBytes) {
        rgba_[i] = kOpaqueAlpha;
    }
}

// Call once per picture: a cut shrinks the frame itself, so a second call would fit the cut size
// as if it were the whole picture.
FrameFitter::Prepared FrameFitter::prepare(Picture& picture, std::string& error) {
    AVFrame* frame = picture.frame.get();
    const Fitting fitting = fittingOf(frame->width, frame->height, picture.orientation,
                                      picture.sampleAspect, height(), fit_);
    const Placement& p = fitting.placement;
    picture.placement = p;
    const int shownW = std::min(p.width, kFrameWidth);
    const int shownH = std::min(p.height, p.frameHeight);
    if (p.width > kFrameWidth || p.height > p.frameHeight) {
        // The middle of the decoded picture, in its own orientation.
        const double keepAcross = static_cast<double>(shownW) / p.width;
        const double keepDown = static_cast<double>(shownH) / p.height;
        const double keepX = picture.orientation.transpose ? keepDown : keepAcross;
        const double keepY = picture.orientation.transpose ? keepAcross : keepDown;
        // An extreme shape can round to 0, which would leave nothing to scale.
        const int keptW = std::max(1, static_cast<int>(std::lround(frame->width * keepX)));
        const int keptH = std::max(1, static_cast<int>(std::lround(frame->height * keepY)));
        frame->crop_left = static_cast<std::size_t>((frame->width - keptW) / 2);
        frame->crop_right = static_cast<std::size_t>(frame->width - keptW) - frame->crop_left;
        frame->crop_top = static_cast<std::size_t>((frame->height - keptH) / 2);
        frame->crop_bottom = static_cast<std::size_t>(frame->height - keptH) - frame->crop_top;
        // This moves the data pointers and reduces the frame's width and height, which the scaler
        // setup below reads. Without the flag, FFmpeg may cut less on the left to keep the
        // pointers aligned.
        if (const int code = av_frame_apply_cropping(frame, AV_FRAME_CROP_UNALIGNED); code < 0) {
            error = "cannot cut the picture: " + avError(code);
            return Prepared::Failed;
        }
    }
    const int scaledW = picture.orientation.transpose ? shownH : shownW;
    const int scaledH = picture.orientation.transpose ? shownW : shownH;
    const auto source = static_cast<AVPixelFormat>(frame->format);
    // The call reuses or frees the context it is given, so ownership is released to it and the
    // result taken back. Trying it here lets the caller drop an unscalable picture before it gets
    // a number or a place in time.
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, frame->height, source,
                                       scaledW, scaledH, AV_PIX_FMT_RGBA, first_.scaleFlags,
                                       nullptr, nullptr, nullptr));
    if (!scaler_) {
        if (unscalable_++ == 0) {
            const char* name = av_get_pix_fmt_name(source);
            firstUnscalable_ = std::to_string(frame->width) + "x" + std::to_string(frame->height) +
                               " " + (name != nullptr ? name : "of an unknown pixel format");
        }
        return Prepared::CannotScale;
    }
    // These sizes were taken before the cut, so cropping alone does not make a picture count as
    // another size.
    if (fitting.shownWidth != first_.shownWidth || fitting.shownHeight != first_.shownHeight) {
        ++otherSizes_;
    }
    return Prepared::Ready;
}

bool FrameFitter::paint(const Picture& picture, std::string& error) {
    const AVFrame* frame = picture.frame.get();
    const Placement& p = picture.placement;
    const Orientation& orientation = picture.orientation;
    const int shownW = std::min(p.width, kFrameWidth);
    const int shownH = std::min(p.height, p.frameHeight);
    const int scaledW = orientation.transpose ? shownH : shownW;
    const int scaledH = orientation.transpose ? shownW : shownH;
    const auto source = static_cast<AVPixelFormat>(frame->format);
    // Asked for again because a later picture, perhaps of another size or format, may have been
    // prepared while this one waited to be shown.
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, frame->height, source,
                                       scaledW, scaledH, AV_PIX_FMT_RGBA, first_.scaleFlags,
                                       nullptr, nullptr, nullptr));
    if (!scaler_) {
        error = std::string("cannot scale pictures of ") + av_get_pix_fmt_name(source);
        return false;
    }
    // The picture's own colour matrix and range where it states them; where it states no range,
    // swscale's own rule for the format stands (full for yuvj*, limited otherwise).
    int* inverse = nullptr;
    int* table = nullptr;
    int fullRange = 0;
    int outRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    if (sws_getColorspaceDetails(scaler_.get(), &inverse, &fullRange, &table, &outRange,
                                 &brightness, &contrast, &saturation) >= 0) {
        if (frame->color_range == AVCOL_RANGE_JPEG || frame->color_range == AVCOL_RANGE_MPEG) {
            fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        }
        const int matrix =
            frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame->colorspace;
        const int* coefficients = sws_getCoefficients(matrix);
        // The 1 asks for full-range output, as RGBA bytes use 0 to 255.
        sws_setColorspaceDetails(scaler_.get(), coefficients, fullRange, coefficients, 1,
                                 kSwsBrightness, kSwsUnity, kSwsUnity);
    }
    picture_.resize(static_cast<std::size_t>(scaledW) * scaledH * kRgbaBytes);
    std::uint8_t* planes[4] = {picture_.data(), nullptr, nullptr, nullptr};
    int strides[4] = {scaledW * kRgbaBytes, 0, 0, 0};
    sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);

    // Bars stay black from one picture to the next; a picture placed elsewhere starts afresh.
    if (painted_ && !samePlace(*painted_, p)) {
        // Otherwise a picture 80 rows high following one of 100 would leave 10 old rows showing
        // above and below it.
        clear();
    }
    painted_ = p;
    // A cropped placement has a negative offset, such as (256 - 341) / 2 = -42, but the overflow
    // is already cut away, so painting starts at the frame's edge.
    const int left = std::max(p.x, 0);
    const int top = std::max(p.y, 0);
    for (int y = 0; y < shownH; ++y) {
        std::uint8_t* out = rgba_.data() + (static_cast<std::size_t>(top + y) * kFrameWidth +
                                            static_cast<std::size_t>(left)) *
                                               kRgbaBytes;
        for (int x = 0; x < shownW; ++x, out += kRgbaBytes) {
            // Works backwards from each shown pixel to its source: axes are swapped first, then
            // flipped along the decoded picture's own sides. With transpose and flipY on a 3x2
            // scaled picture, shown (0,0) reads source (0,1), the bottom left: a clockwise quarter
            // turn.
            int sx = orientation.transpose ? y : x;
            int sy = orientation.transpose ? x : y;
            if (orientation.flipX) {
                sx = scaledW - 1 - sx;
            }
            if (orientation.flipY) {
                sy = scaledH - 1 - sy;
            }
            const std::uint8_t* in = picture_.data() + (static_cast<std::size_t>(sy) * scaledW +
                                                        static_cast<std::size_t>(sx)) *
                                                           kRgbaBytes;
            // Only colour is copied; the source's alpha is dropped without blending.
            std::copy_n(in, kAlpha, out);
            out[kAlpha] = kOpaqueAlpha;
        }
    }
    return true;
}

std::vector<std::string> FrameFitter::notes() const {
    std::vector<std::string> lines;
    // Empty when the first picture kept its shape, so an ordinary import adds no line.
    if (std::string shape =
            shapeNote(first_.placement, first_.shownWidth, first_.shownHeight, fit_);
        !shape.empty()) {
        lines.push_back(std::move(shape));
    }
    if (otherSizes_ > 0) {
        lines.push_back("fitted " + std::to_string(otherSizes_) +
                        " picture(s) of another size than the first each by its own shape");
    }
    if (unscalable_ > 0) {
        lines.push_back(
            "skipped " + std::to_string(unscalable_) +
            " picture(s) that cannot be scaled to the frame (the first: " + firstUnscalable_ + ")");
    }
    return lines;
}

}  // namespace qmz::conv
