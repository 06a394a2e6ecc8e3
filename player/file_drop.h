// Whether a window takes the files dropped on it: one file only, as a drop of several names no
// single file to play, and none while a dialog or a box waits for its answer, as that answer
// would otherwise follow, and replace, the file dropped behind it.
#pragma once

#include <cstddef>

namespace qmz {

[[nodiscard]] constexpr bool takesDrop(std::size_t files, bool awaitingAnswer) {
    return files == 1 && !awaitingAnswer;
}

}  // namespace qmz
