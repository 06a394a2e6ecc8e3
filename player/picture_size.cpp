#include "player/picture_size.h"

#include <algorithm>
#include <cmath>

#include "video/video_file.h"

int zoomedSide(std::int32_t frame, int zoom) {
    const std::int64_t side = std::int64_t{frame} * zoom;
    return static_cast<int>(std::clamp<std::int64_t>(side, 0, kMaxPictureSide));
}

int blockSide(int zoom, double ratio, int maxBlock) {
    const double side = std::round(static_cast<double>(zoom) * ratio);
    return static_cast<int>(std::clamp(side, 1.0, static_cast<double>(std::max(1, maxBlock))));
}

int zoomOfPictureSize(int width, int height) {
    const int zoom = width / qmz::kFrameWidth;
    const bool whole = zoom >= 1 && width == zoom * qmz::kFrameWidth && height % zoom == 0;
    return whole ? zoom : 0;
}
