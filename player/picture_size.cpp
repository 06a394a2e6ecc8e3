#include "player/picture_size.h"

#include <algorithm>
#include <cmath>

#include "video/video_file.h"

int zoomedSide(std::int32_t frame, int zoom) {
    const std::int64_t side = std::int64_t{frame} * zoom;
    return static_cast<int>(std::clamp<std::int64_t>(side, 0, kMaxPictureSide));
}

int blockSide(int zoom, double ratio, int maxBlock) {
    // Halves round up: 2 x 1.25 = 2.5 gives 3.
    const double side = std::round(static_cast<double>(zoom) * ratio);
    // std::clamp needs ordered bounds, even for maxBlock 0.
    return static_cast<int>(std::clamp(side, 1.0, static_cast<double>(std::max(1, maxBlock))));
}

namespace {

// The smallest q up to kMaxRatioDenominator for which ratio x q is a whole number, or 0. Ratios
// come to a face as doubles, some of them from floats (Chromium's zoom of 110 % is
// 1.100000023841858), so "whole" allows for that much rounding.
int ratioDenominator(double ratio) {
    constexpr double kTolerance = 1e-6;
    for (int q = 1; q <= kMaxRatioDenominator; ++q) {
        const double p = ratio * q;
        if (std::abs(p - std::round(p)) < kTolerance) {
            return q;
        }
    }
    return 0;
}

}  // namespace

ViewSide wholeDeviceSide(int pixels, double ratio) {
    const int q = ratio > 0 ? ratioDenominator(ratio) : 0;
    if (pixels <= 0 || q == 0) {
        return {pixels > 0 ? pixels / ratio : 0.0, std::max(0, pixels)};
    }
    // A hair under the exact quotient, so 1280 device pixels at 1.25 take 1024 logical pixels
    // rather than 1028 by way of a rounding error.
    constexpr double kHair = 1e-6;
    const double steps = std::ceil(static_cast<double>(pixels) / ratio / q - kHair);
    const double logical = steps * q;
    return {logical, static_cast<int>(std::round(logical * ratio))};
}

int zoomOfPictureSize(int width, int height) {
    const int zoom = width / qmz::kFrameWidth;
    const bool whole = zoom >= 1 && width == zoom * qmz::kFrameWidth && height % zoom == 0;
    return whole ? zoom : 0;
}
