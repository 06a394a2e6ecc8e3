#include "tools/conv/scale_filter.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace qmz::conv {

namespace {

// Reductions by more than this use lanczos: it keeps fine detail sharper than bicubic when many
// source pixels fall into each frame pixel.
constexpr int kLargeReduction = 2;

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

}  // namespace

int scaleFlagsFor(ScaleFilter filter, const Placement& placement, int shownWidth, int shownHeight) {
    if (filter == ScaleFilter::Auto) {
        if (placement.wholeFactor) {
            filter = ScaleFilter::Nearest;
        } else if (shownWidth > kLargeReduction * placement.width ||
                   shownHeight > kLargeReduction * placement.height) {
            filter = ScaleFilter::Lanczos;
        }
    }
    return swsFilter(filter) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
}

}  // namespace qmz::conv
