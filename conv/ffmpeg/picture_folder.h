// A folder read as a sequence of pictures: every file directly in it, hidden ones aside, in
// natural name order ("f2.png" before "f10.png"). A folder is read so only because it was given
// as the input; a name with %d in it is never a pattern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "conv/ffmpeg/video_input.h"

namespace qmz::conv {

// "frame-9" before "frame-10": runs of digits compare by their value.
[[nodiscard]] bool naturalLess(const std::string& a, const std::string& b);

class PictureFolder {
public:
    // Lists the folder's files; none when it cannot be read.
    explicit PictureFolder(const std::filesystem::path& folder);

    [[nodiscard]] std::size_t size() const { return files_.size(); }

    // Opens in `input` the next file that opens as video; false when none is left. The files
    // that do not are counted.
    [[nodiscard]] bool openNext(VideoInput& input, const AVIOInterruptCB& interrupt);

    // Files of the folder FFmpeg did not read as pictures.
    [[nodiscard]] std::int64_t notPictures() const { return notPictures_; }

private:
    std::vector<std::filesystem::path> files_;
    std::size_t next_ = 0;
    std::int64_t notPictures_ = 0;
};

}  // namespace qmz::conv
