#include "conv/signature.h"

#include <algorithm>
#include <array>
#include <limits>

namespace qmz::conv {

namespace {

using namespace std::string_view_literals;

// Anywhere in the first kSearchBytes, for a mark whose place varies: WebM's document type comes
// after a header of variable length.
constexpr std::size_t kAnywhere = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kSearchBytes = 64;

// Bytes that must stand at `offset`.
struct Mark {
    std::size_t offset = 0;
    std::string_view bytes;
};

struct Signature {
    std::string_view format;
    std::array<Mark, 3> marks;  // all of them must match; a mark without bytes is no mark
};

constexpr Signature sign(std::string_view format, Mark first, Mark second = {}, Mark third = {}) {
    return Signature{format, {first, second, third}};
}

// MPEG transport streams have no signature but their packets' sync byte, so three packets in a
// row are asked for: 188 bytes each, or 192 with the 4-byte time code of Blu-ray's M2TS.
constexpr std::string_view kSync = "\x47"sv;
constexpr std::size_t kTsPacket = 188;
constexpr std::size_t kM2tsPacket = 192;
constexpr std::size_t kM2tsSync = 4;

// The first match wins, so a particular kind comes before the general one it shares marks with
// (WebM before Matroska, a QuickTime brand before MP4).
constexpr std::array kSignatures{
    sign("a PNG picture", {0, "\x89PNG\r\n\x1a\n"sv}),
    sign("a GIF picture", {0, "GIF87a"sv}),
    sign("a GIF picture", {0, "GIF89a"sv}),
    sign("a JPEG picture", {0, "\xFF\xD8\xFF"sv}),
    sign("a WebP picture", {0, "RIFF"sv}, {8, "WEBP"sv}),
    sign("a TIFF picture", {0, "II*\0"sv}),
    sign("a TIFF picture", {0, "MM\0*"sv}),
    // "BM" alone is too common a start: the reserved words after the size are zero, and the
    // header that follows is one of the sizes Windows defines.
    sign("a BMP picture", {0, "BM"sv}, {6, "\0\0\0\0"sv}, {14, "\x28\0\0\0"sv}),
    sign("a BMP picture", {0, "BM"sv}, {6, "\0\0\0\0"sv}, {14, "\x6C\0\0\0"sv}),
    sign("a BMP picture", {0, "BM"sv}, {6, "\0\0\0\0"sv}, {14, "\x7C\0\0\0"sv}),
    sign("an AVI video", {0, "RIFF"sv}, {8, "AVI "sv}),
    sign("a QuickTime video", {4, "ftyp"sv}, {8, "qt  "sv}),
    sign("a HEIF picture", {4, "ftyp"sv}, {8, "heic"sv}),
    sign("a HEIF picture", {4, "ftyp"sv}, {8, "mif1"sv}),
    sign("an AVIF picture", {4, "ftyp"sv}, {8, "avif"sv}),
    sign("a 3GP video", {4, "ftyp"sv}, {8, "3gp"sv}),
    sign("an MP4 video", {4, "ftyp"sv}),
    // QuickTime files older than the "ftyp" box start with another top-level box.
    sign("a QuickTime video", {4, "moov"sv}),
    sign("a QuickTime video", {4, "mdat"sv}),
    sign("a QuickTime video", {4, "wide"sv}),
    sign("a WebM video", {0, "\x1A\x45\xDF\xA3"sv}, {kAnywhere, "webm"sv}),
    sign("a Matroska video", {0, "\x1A\x45\xDF\xA3"sv}),
    sign("an Ogg file", {0, "OggS"sv}),
    sign("a Flash video", {0, "FLV\x01"sv}),
    sign("a Windows Media video", {0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"sv}),
    sign("an MPEG program stream", {0, "\0\0\x01\xBA"sv}),
    sign("an MPEG video", {0, "\0\0\x01\xB3"sv}),
    sign("an MPEG transport stream", {0, kSync}, {kTsPacket, kSync}, {2 * kTsPacket, kSync}),
    sign("an MPEG transport stream", {kM2tsSync, kSync}, {kM2tsSync + kM2tsPacket, kSync},
         {kM2tsSync + 2 * kM2tsPacket, kSync}),
};

bool matches(std::span<const std::uint8_t> head, const Mark& mark) {
    const auto equal = [&mark](const std::uint8_t* at) {
        return std::equal(
            mark.bytes.begin(), mark.bytes.end(), at,
            [](char want, std::uint8_t have) { return static_cast<std::uint8_t>(want) == have; });
    };
    if (mark.offset == kAnywhere) {
        const std::size_t end = std::min(head.size(), kSearchBytes);
        for (std::size_t at = 0; at + mark.bytes.size() <= end; ++at) {
            if (equal(head.data() + at)) {
                return true;
            }
        }
        return false;
    }
    return mark.offset <= head.size() && mark.bytes.size() <= head.size() - mark.offset &&
           equal(head.data() + mark.offset);
}

}  // namespace

std::optional<std::string_view> otherFormatOf(std::span<const std::uint8_t> head) {
    for (const Signature& signature : kSignatures) {
        if (std::all_of(signature.marks.begin(), signature.marks.end(), [head](const Mark& mark) {
                return mark.bytes.empty() || matches(head, mark);
            })) {
            return signature.format;
        }
    }
    return std::nullopt;
}

std::string shellWord(std::string_view text) {
    constexpr std::string_view kPlain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+.,:/@%=";
    if (!text.empty() && text.find_first_not_of(kPlain) == std::string_view::npos) {
        return std::string(text);
    }
    std::string word = "'";
    for (const char c : text) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

std::string otherFormatMessage(std::string_view format, const std::filesystem::path& file) {
    std::filesystem::path target = file;
    target.replace_extension(".qmz");
    // A picture misnamed .qmz would otherwise be offered itself as the output.
    if (target == file) {
        target.replace_filename(file.stem().string() + "-imported.qmz");
    }
    return std::string(format) + ", not a QMZ video; to convert it: qmzconv import " +
           shellWord(file.string()) + " " + shellWord(target.string());
}

}  // namespace qmz::conv
