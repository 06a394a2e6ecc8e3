// Whether a QMZ file can be played, and what a person is told when it cannot: the one home of
// these rules for the player (on the desktop and in the browser) and for qmzconv.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "video/byte_source.h"
#include "video/video_file.h"

namespace qmz {

enum class Verdict {
    Playable,
    TooShort,      // under 1024 bytes: no header is read, and the player ignores it silently
    NoWholeFrame,  // not one whole record after the header
};

struct CheckedFile {
    Verdict verdict = Verdict::TooShort;
    std::uint64_t size = 0;
    bool hasHeader = false;
    FileHeader header;
    FrameGeometry geometry;
};

// Takes the size and, for a playable size, reads the header from the current position (the
// start of a freshly opened file). A failed header read leaves zeros, which still describe a
// valid, if empty, layout.
[[nodiscard]] CheckedFile checkFile(ByteSource& source);

enum class Refusal { None, CannotOpen, NoWholeFrame, TooShort };

// The texts with the file's name as %1 and the system's reason as %2, in the form Qt's
// QString::arg fills in, so the window can translate them as they stand.
inline constexpr const char* kCannotOpenText = "Cannot open \"%1\": %2";
inline constexpr const char* kNoWholeFrameText = "\"%1\" holds no whole frame";
// For hosts that must say why they play nothing where the player stays silent (a GStreamer
// pipeline ends in an error); %2 is the least playable size.
inline constexpr const char* kTooShortText = "\"%1\" is shorter than %2 bytes";

// The message a refusal shows, ending in a full stop as the desktop's error box ends it; none
// for Refusal::None. `reason` is used by Refusal::CannotOpen only.
[[nodiscard]] std::optional<std::string> refusalText(Refusal refusal, std::string_view name,
                                                     std::string_view reason);

// A full stop is added when the message's last character sorts after one: "No such file" and
// "Why?" gain one, "Done." and "Stop!" do not.
[[nodiscard]] std::string withFullStop(std::string message);

// The refusal a verdict of checkFile calls for: None for a playable file.
[[nodiscard]] constexpr Refusal refusalOf(Verdict verdict) {
    switch (verdict) {
        case Verdict::TooShort:
            return Refusal::TooShort;
        case Verdict::NoWholeFrame:
            return Refusal::NoWholeFrame;
        case Verdict::Playable:
            break;
    }
    return Refusal::None;
}

}  // namespace qmz
