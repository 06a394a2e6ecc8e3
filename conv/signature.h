// What a file plainly is when it is not QMZ. QMZ has no signature of its own, so any file of 1024
// bytes or more parses as some layout; but a file whose first bytes are another format's
// signature (a PNG, an MP4, ...) was surely not meant as one, and a person who hands it to `info`
// or `export` is told what it is and how to import it instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qmz::conv {

// The most of a file's start that any signature needs: the QMZ header's size, which is also where
// an MPEG transport stream shows its third packet.
inline constexpr std::size_t kSignatureBytes = 512;

// What `head`, the first bytes of a file (up to kSignatureBytes), says the file is, such as
// "a PNG picture" or "an MP4 video"; nothing when no signature known here matches.
[[nodiscard]] std::optional<std::string_view> otherFormatOf(std::span<const std::uint8_t> head);

// The one line that tells a person a file is `format` rather than QMZ, with the command that
// imports it: "a PNG picture, not a QMZ video; to convert it: qmzconv import pic.png pic.qmz".
[[nodiscard]] std::string otherFormatMessage(std::string_view format,
                                             const std::filesystem::path& file);

// `text` as a shell reads it back as one word: as it is when that is safe, else in single quotes.
[[nodiscard]] std::string shellWord(std::string_view text);

}  // namespace qmz::conv
