// Which swscale filter brings a picture to its place in the frame.
#pragma once

#include "conv/ffmpeg/import.h"

namespace qmz::conv {

// swscale's flags for scaling a picture shown at `shownWidth` x `shownHeight` to `placement`,
// with `filter` as the person asked.
[[nodiscard]] int scaleFlagsFor(ScaleFilter filter, const Placement& placement, int shownWidth,
                                int shownHeight);

}  // namespace qmz::conv
