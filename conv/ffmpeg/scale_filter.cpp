#include "conv/ffmpeg/scale_filter.h"

#include "video/video_file.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace qmz::conv {

namespace {

// Reductions by more than this use lanczos: it keeps fine detail sharper than bicubic when many
// source pixels fall into each frame pixel.
constexpr int kLargeReduction = 2;
// Rounding to nearest at every step, and colour read and written for each pixel rather than each
// pair: read by pairs, a 3x3 block of an RGB picture takes colour from its neighbour.
constexpr int kExact = SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

int swsFilter(ScaleFilter filter) {
    switch (filter) {
        case ScaleFilter::Nearest:
            return SWS_POINT;
        case ScaleFilter::Lanczos:
            return SWS_LANCZOS;
        case ScaleFilter::Auto:
        case ScaleFilter::Bicubic:
            break;
    }
    return SWS_BICUBIC;
}

// Every frame pixel is the whole of a square block of source pixels, as when a picture enlarged by
// a whole factor comes back.
bool wholeReduction(const Placement& placement, int shownWidth, int shownHeight) {
    const bool cut = placement.width > kFrameWidth || placement.height > placement.frameHeight;
    return !cut && shownWidth > placement.width && shownWidth % placement.width == 0 &&
           shownHeight % placement.height == 0 &&
           shownWidth / placement.width == shownHeight / placement.height;
}

}  // namespace

int scaleFlagsFor(ScaleFilter filter, const Placement& placement, int shownWidth, int shownHeight) {
    if (filter == ScaleFilter::Auto) {
        if (placement.wholeFactor) {
            filter = ScaleFilter::Nearest;
        } else if (wholeReduction(placement, shownWidth, shownHeight)) {
            // The mean of each block: a block of one colour comes back as that colour exactly,
            // where lanczos and bicubic ring at its edges.
            return SWS_AREA | kExact;
        } else if (shownWidth > kLargeReduction * placement.width ||
                   shownHeight > kLargeReduction * placement.height) {
            filter = ScaleFilter::Lanczos;
        }
    }
    return swsFilter(filter) | kExact;
}

}  // namespace qmz::conv
