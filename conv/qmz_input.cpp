/*
 * Turns a path into a QmzInput and answers questions about it. openQmz does the work once: it
 * opens the file, looks at its first bytes, runs the player's check and stores the findings. After
 * that, describe and the two counting methods work from the stored size and geometry, which they
 * use only when hasHeader is set, while readRecord seeks and reads in the file the struct keeps
 * open.
 */
#include "conv/qmz_input.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "conv/signature.h"
#include "video/open_check.h"

namespace qmz::conv {

namespace {

// The first size a signed 32-bit integer cannot hold.
constexpr std::uint64_t kTwoGiB = std::uint64_t{1} << 31;
constexpr std::uint64_t kLow32 = 0xFFFFFFFFu;
constexpr std::int64_t kMillisecondsPerSecond = 1000;

// "1:02:03.456", or "2.340 s" below a minute.
std::string durationText(std::int64_t milliseconds) {
    constexpr std::int64_t kMinute = 60 * kMillisecondsPerSecond;
    constexpr std::int64_t kHour = 60 * kMinute;
    char text[64];
    // Hours appear even when zero, so 60000 ms gives "0:01:00.000" while 59999 ms gives "59.999
    // s".
    if (milliseconds < kMinute) {
        std::snprintf(text, sizeof text, "%" PRId64 ".%03" PRId64 " s",
                      milliseconds / kMillisecondsPerSecond, milliseconds % kMillisecondsPerSecond);
    } else {
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64,
                      milliseconds / kHour, milliseconds % kHour / kMinute,
                      milliseconds % kMinute / kMillisecondsPerSecond,
                      milliseconds % kMillisecondsPerSecond);
    }
    return text;
}

// What the file's first bytes say it is. Leaves the file at its start, where the player's check
// reads the header.
std::optional<std::string_view> otherFormatAtStart(FileReader& file) {
    std::array<std::uint8_t, kSignatureBytes> head{};
    const std::int64_t got = file.read(head);
    // The seek comes first in the condition, so the file is rewound even after an empty or failed
    // read.
    if (!file.seek(0) || got <= 0) {
        return std::nullopt;
    }
    // Only the bytes really read are compared; the zeros filling the rest of the array could
    // otherwise match a signature that contains zeros.
    return otherFormatOf(std::span(head).first(static_cast<std::size_t>(got)));
}

}  // namespace

std::uint64_t QmzInput::tailBytes() const {
    return hasHeader ? recordSpanOf(geometry, fileSize).tailBytes : 0;
}

std::uint64_t QmzInput::recordsBeyondCap() const {
    // Zero unless the cap cut the frame count. The subtraction is unsigned, so it relies on
    // frameCount never exceeding wholeRecords.
    return hasHeader ? recordSpanOf(geometry, fileSize).wholeRecords -
                           static_cast<std::uint64_t>(geometry.frameCount)
                     : 0;
}

QmzInput openQmz(const std::filesystem::path& path) {
    QmzInput input;
    FileOpenResult opened = FileReader::open(path);
    if (!opened.file) {
        // The refusal stays empty here, yet playable() is false because there is no file.
        input.openError = std::move(opened.error);
        return input;
    }
    input.file = std::move(opened.file);
    // Kept apart from the refusal: a file can pass the player's check and still carry another
    // format's signature, so callers have to look at both.
    input.otherFormat = otherFormatAtStart(*input.file);
    // The player's own check, so qmzconv refuses exactly what the player refuses.
    const CheckedFile checked = checkFile(*input.file);
    input.fileSize = checked.size;
    input.hasHeader = checked.hasHeader;
    input.header = checked.header;
    input.geometry = checked.geometry;
    input.refusal = refusalReason({checked.status, {}});
    return input;
}

bool readRecord(QmzInput& input, std::int64_t index, std::span<std::uint8_t> record) {
    // Each call seeks for itself, so records can be read in any order. The index is not compared
    // with frameCount here.
    if (!input.file ||
        !input.file->seek(static_cast<std::uint64_t>(frameOffset(input.geometry, index)))) {
        return false;
    }
    // After a short read the buffer may hold part of a record, so its contents count only when
    // this returns true.
    return input.file->read(record) == static_cast<std::int64_t>(record.size());
}

std::string describe(const QmzInput& input, const std::string& name) {
    std::ostringstream out;
    out << name << "\n";
    out << "  file size:     " << input.fileSize << " bytes\n";
    if (!input.hasHeader) {
        return out.str();
    }
    const FrameGeometry& g = input.geometry;
    out << "  frame height:  " << g.frameHeight << (g.frameHeight == 1 ? " row" : " rows") << " of "
        << g.frameWidth << " pixels\n";
    out << "  extra blocks:  " << input.header.extraBlocks << "\n";
    out << "  data offset:   " << g.dataOffset << "\n";
    out << "  frame size:    " << g.frameSize << " bytes\n";
    out << "  frame count:   " << g.frameCount << "\n";
    out << "  tail bytes:    " << input.tailBytes() << "\n";
    // The count is widened to 64 bits before it is multiplied.
    out << "  duration:      " << durationText(std::int64_t{g.frameCount} * kFrameMilliseconds)
        << " at " << kFrameMilliseconds << " ms a frame\n";
    // Equality counts too: an offset equal to the size leaves not one byte for a record.
    if (static_cast<std::uint64_t>(g.dataOffset) >= input.fileSize) {
        out << "note: the data offset lies at or beyond the end of the file\n";
    }
    if (g.frameHeight == 0) {
        out << "note: frames have no rows; each record is a bare palette\n";
    }
    if (input.fileSize >= kTwoGiB) {
        // A reader that keeps the size in 32 bits sees another count (or none); this player and
        // qmzconv use the whole size.
        const std::uint64_t low = input.fileSize & kLow32;
        // The subtraction is done modulo 2^32, as 32-bit arithmetic would do it: with low 5000 and
        // a data offset of 6000 it gives 4294966296, not a negative number, before the division by
        // the frame size.
        const std::uint64_t wrapped = ((low - static_cast<std::uint64_t>(g.dataOffset)) & kLow32) /
                                      static_cast<std::uint64_t>(g.frameSize);
        out << "note: the file is 2 GiB or more; all " << g.frameCount
            << " frames play here, but a player that takes the size in 32 bits would see "
            << (low < kMinPlayableSize ? std::string("no file at all")
                                       : std::to_string(wrapped) + " frames")
            << "\n";
    }
    if (const std::uint64_t beyond = input.recordsBeyondCap(); beyond > 0) {
        out << "note: the frame count is capped at " << kMaxFrameCount << "; the " << beyond
            << " whole " << (beyond == 1 ? "frame after it is" : "frames after it are")
            << " not played\n";
    }
    return out.str();
}

}  // namespace qmz::conv
