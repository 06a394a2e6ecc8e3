/*
 * Sorts a file into playable or not from its size and header, and turns a failed open into words.
 * checkFile settles the status; refusalReason gives the bare phrase, refusalMessage joins it to
 * the file's name as a sentence, and hostRefusalMessage adds the too-short case that
 * refusalMessage leaves silent.
 */
#include "video/open_check.h"

namespace qmz {

CheckedFile checkFile(ByteSource& source) {
    CheckedFile checked;
    checked.size = source.size();
    if (!isPlayable(checked.size)) {
        // The status is still the default TooShort, and hasHeader stays false.
        return checked;
    }
    HeaderBytes header{};
    (void)source.read(header);
    checked.hasHeader = true;
    checked.header = parseHeader(header);
    checked.geometry = computeGeometry(checked.header, checked.size);
    // A 1024-byte file with no extra blocks and height 100 leaves 512 bytes for a 26112-byte
    // record, so it holds no whole frame.
    checked.status =
        checked.geometry.frameCount == 0 ? OpenStatus::NoWholeFrame : OpenStatus::Playing;
    return checked;
}

namespace {

std::string shorterThanPlayable() {
    return "shorter than " + std::to_string(kMinPlayableSize) + " bytes";
}

std::string quoted(std::string_view name) {
    return '"' + std::string(name) + '"';
}

}  // namespace

std::string refusalReason(const OpenOutcome& outcome) {
    switch (outcome.status) {
        case OpenStatus::Playing:
            break;
        case OpenStatus::TooShort:
            return shorterThanPlayable() + ", which the player ignores";
        case OpenStatus::NoWholeFrame:
            return "holds no whole frame";
        case OpenStatus::CannotOpen:
            return outcome.reason;
    }
    return {};
}

std::optional<std::string> refusalMessage(const OpenOutcome& outcome, std::string_view name) {
    switch (outcome.status) {
        case OpenStatus::Playing:
        case OpenStatus::TooShort:
            break;
        case OpenStatus::NoWholeFrame:
            return withFullStop(quoted(name) + ' ' + refusalReason(outcome));
        case OpenStatus::CannotOpen:
            return withFullStop("Cannot open " + quoted(name) + ": " + refusalReason(outcome));
    }
    return std::nullopt;
}

std::string hostRefusalMessage(const OpenOutcome& outcome, std::string_view name) {
    if (outcome.status == OpenStatus::TooShort) {
        return withFullStop(quoted(name) + " is " + shorterThanPlayable());
    }
    return refusalMessage(outcome, name).value_or(std::string{});
}

std::string withFullStop(std::string message) {
    // The cast stops bytes above 127 from comparing as negative where char is signed, so a message
    // ending in such a byte gains a stop too.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        message += '.';
    }
    return message;
}

}  // namespace qmz
