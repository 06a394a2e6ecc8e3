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

// How an open ends: the one list of outcomes for the player, its faces and qmzconv.
enum class OpenStatus {
    Playing,       // the file plays (or, checked without a player, would) from its first record
    TooShort,      // under 1024 bytes: no header is read, and the player ignores it silently
    NoWholeFrame,  // a playable size, but not one whole record after the header
    CannotOpen,    // missing, unreadable, or not a regular file; the system says why
};

struct OpenOutcome {
    OpenStatus status = OpenStatus::Playing;
    std::string reason;  // the system's words, for CannotOpen
};

struct CheckedFile {
    OpenStatus status = OpenStatus::TooShort;
    std::uint64_t size = 0;
    bool hasHeader = false;
    FileHeader header;
    FrameGeometry geometry;
};

// Takes the size and, for a playable size, reads the header from the current position (the
// start of a freshly opened file). A failed header read leaves zeros, which still describe a
// valid, if empty, layout.
[[nodiscard]] CheckedFile checkFile(ByteSource& source);

// Why a file does not play, in words that follow its name ("holds no whole frame"), as qmzconv
// gives them; empty for a file that plays.
[[nodiscard]] std::string refusalReason(const OpenOutcome& outcome);

// What the player tells a person about an open that ended so, the file called `name`: a sentence
// ending in a full stop for a file it cannot play, and nothing for one that plays or one under
// 1024 bytes, which it ignores without a word.
[[nodiscard]] std::optional<std::string> refusalMessage(const OpenOutcome& outcome,
                                                        std::string_view name);

// The same for a host that cannot pass over a file in silence (a GStreamer pipeline must end in
// something): refusalMessage's sentence, and for a file under 1024 bytes, one saying so. Empty for
// a file that plays.
[[nodiscard]] std::string hostRefusalMessage(const OpenOutcome& outcome, std::string_view name);

// A full stop is added when the message's last character sorts after one: "No such file" and
// "Why?" gain one, "Done." and "Stop!" do not.
[[nodiscard]] std::string withFullStop(std::string message);

}  // namespace qmz
