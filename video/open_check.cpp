#include "video/open_check.h"

namespace qmz {

namespace {

// Fills the markers %1 and %2 of `text` in one pass, as Qt's two-value arg() does, so a name
// that itself holds "%2" stays as it is.
std::string fillIn(std::string_view text, std::string_view first, std::string_view second) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
            out += text[i + 1] == '1' ? first : second;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

CheckedFile checkFile(ByteSource& source) {
    CheckedFile checked;
    checked.size = source.size();
    if (!isPlayable(checked.size)) {
        return checked;
    }
    HeaderBytes header{};
    (void)source.read(header);
    checked.hasHeader = true;
    checked.header = parseHeader(header);
    checked.geometry = computeGeometry(checked.header, checked.size);
    checked.verdict = checked.geometry.frameCount == 0 ? Verdict::NoWholeFrame : Verdict::Playable;
    return checked;
}

std::optional<std::string> refusalText(Refusal refusal, std::string_view name,
                                       std::string_view reason) {
    switch (refusal) {
        case Refusal::None:
            break;
        case Refusal::CannotOpen:
            return withFullStop(fillIn(kCannotOpenText, name, reason));
        case Refusal::NoWholeFrame:
            return withFullStop(fillIn(kNoWholeFrameText, name, {}));
        case Refusal::TooShort:
            return withFullStop(fillIn(kTooShortText, name, std::to_string(kMinPlayableSize)));
    }
    return std::nullopt;
}

std::string withFullStop(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        message += '.';
    }
    return message;
}

}  // namespace qmz
