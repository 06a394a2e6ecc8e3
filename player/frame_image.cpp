/*
 * Sizes and blanks the picture in place.
 */
#include "player/frame_image.h"

#include <algorithm>

void FrameImage::setHeight(std::int32_t height) {
    if (height > height_) {
        // Rows hidden by an earlier shrink still hold old pixels.
        std::fill(row(height_), row(height), std::uint16_t{0});
    }
    height_ = height;
}

void FrameImage::fillBlack() {
    std::fill(row(0), row(height_), std::uint16_t{0});
}
