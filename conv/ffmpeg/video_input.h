// One local file's video stream, decoded picture by picture: the part of import that reads. What
// it meets on the way (damage skipped, audio left out) is counted for the lines import tells.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "conv/ffmpeg/av_handles.h"
#include "conv/ffmpeg/import.h"
#include "conv/ffmpeg/local_file.h"

namespace qmz::conv {

// How a decoded picture is turned to be shown: a display matrix's quarter turns and flips, as a
// mapping from a shown position back to the decoded one.
struct Orientation {
    bool transpose = false;  // shown x comes from decoded y and the other way round
    bool flipX = false;      // decoded x runs right to left
    bool flipY = false;      // decoded y runs bottom to top
};

// A decoded picture with what is needed to show it as its file means it.
struct Picture {
    Frame frame;
    std::int64_t number = -1;  // in decoding order from 0; -1 while it holds none
    Orientation orientation;
    AVRational sampleAspect{1, 1};  // its pixels' shape, width to height, as decoded
    Placement placement;            // where it lands in the frame, once prepared
};

// Damage met while decoding: packets and pictures the decoder refused. Damage is skipped, but a
// decoder failing on everything would otherwise be asked forever, so a run of refusals ends it.
class DamageCount {
public:
    explicit DamageCount(int mostInARow) : mostInARow_(mostInARow) {}

    // Counts one refusal; false once `mostInARow` came in a row, when decoding must end there.
    [[nodiscard]] bool skip();
    void decoded() { inARow_ = 0; }
    // The file ended where it could no longer be read: damaged or cut short.
    void endAtDamage() { endedAtDamage_ = true; }

    [[nodiscard]] std::int64_t skipped() const { return skipped_; }
    [[nodiscard]] bool endedAtDamage() const { return endedAtDamage_; }

private:
    int mostInARow_;
    int inARow_ = 0;
    std::int64_t skipped_ = 0;
    bool endedAtDamage_ = false;
};

class VideoInput {
public:
    enum class Got {
        Picture,
        End,
        Failed,  // the reason is given
    };

    // Opens `file`, picks its video stream and opens a decoder for it, refusing pictures beyond
    // kMaxSourcePixels. Returns an empty string or the reason, without the name.
    [[nodiscard]] std::string open(const std::filesystem::path& file,
                                   const AVIOInterruptCB& interrupt);

    // Decodes the next picture into `picture`, damage skipped and counted in `damage`.
    [[nodiscard]] Got decode(Picture& picture, DamageCount& damage, std::string& error);

    // Goes to the key picture at or before `stamp` (in the stream's time base); false when the
    // file cannot seek, and nothing has moved.
    [[nodiscard]] bool seekBefore(std::int64_t stamp);

    [[nodiscard]] AVFormatContext* format() const { return input_ ? input_->format() : nullptr; }
    [[nodiscard]] const AVStream* stream() const;
    [[nodiscard]] Orientation orientation() const { return orientation_; }
    // The audio streams the file holds, which import leaves out.
    [[nodiscard]] int audioStreams() const;

private:
    std::optional<LocalInput> input_;
    Codec decoder_;
    Packet packet_;
    int stream_ = -1;
    Orientation orientation_;
    bool demuxEnded_ = false;
};

}  // namespace qmz::conv
