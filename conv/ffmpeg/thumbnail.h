// `qmzconv thumbnail`: a small PNG of a QMZ file for file managers, run by the desktop's
// thumbnail service (through data/qmzplayer.thumbnailer) on every .qmz file it comes across. So
// it reads a few records and no more, whatever the file's size, and a file the player would not
// play gives no picture at all.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "conv/thumbnail_frame.h"

namespace qmz::conv {

// The freedesktop "normal" size, which the service asks for unless it says otherwise.
inline constexpr int kDefaultThumbnailSize = 128;
inline constexpr int kMaxThumbnailSize = 1024;

// Writes the representative frame of `input` (see chooseFrame) to `output` as a PNG within
// size x size. `output` is checked before any work as every output is (see checkTarget). An
// empty file of ours with one name, as a thumbnail service makes and hands over, is written in
// place, since the service reads the picture back through the descriptor it holds, and is left
// empty again if the write fails; any other output is written beside it and renamed onto it when
// whole. A stop signal ends the run at the next step with nothing written. Returns an empty
// string on success, otherwise one line naming the file at fault and the reason.
[[nodiscard]] std::string writeThumbnail(const std::filesystem::path& input,
                                         const std::filesystem::path& output, int size);

// The command: `[-s SIZE] IN OUT.png` (with --help and --version). Returns the exit status after
// printing what there is to say; ends by the signal when a stop signal came.
[[nodiscard]] int thumbnailCommand(std::string_view tool,
                                   const std::vector<std::string_view>& args);

}  // namespace qmz::conv
