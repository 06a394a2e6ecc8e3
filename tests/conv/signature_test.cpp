/*
 * Builds small in-memory file heads and checks which foreign format otherFormatOf reads in them,
 * then checks the advice otherFormatMessage prints for a given file name. Both tests are
 * table-driven: headWith lays marks over zeros, each head goes through the detector, and the
 * answer is a fixed phrase or nullopt when nothing is recognised. The table pairs real signatures
 * with near misses and cut-off heads, so loosening or tightening a match makes a row fail. The
 * second table covers the output name and the shell quoting. No files are touched and no state
 * passes from one case to the next.
 */
#include "conv/signature.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;
using qmz::conv::otherFormatOf;

// `bytes` at `offset` in a head of `size` zero bytes, as a QMZ header is zero but for its fields.
struct Placed {
    std::size_t offset;
    std::string_view bytes;
};

// A later mark overwrites an earlier one where they overlap. A mark past `size` is dropped without
// complaint, so the default size must exceed 388 for the last M2TS sync byte to land.
std::vector<std::uint8_t> headWith(std::initializer_list<Placed> marks,
                                   std::size_t size = qmz::conv::kSignatureBytes) {
    std::vector<std::uint8_t> head(size, 0);
    for (const Placed& mark : marks) {
        // Both ends are checked, which is how cut-off heads are made: with size 7 the eight-byte
        // PNG mark writes indices 0 to 6 and loses its final newline.
        for (std::size_t i = 0; i < mark.bytes.size() && mark.offset + i < size; ++i) {
            // Where char is signed, \x89 is held as -119; the cast brings it back to 0x89.
            head[mark.offset + i] = static_cast<std::uint8_t>(mark.bytes[i]);
        }
    }
    return head;
}

struct SignatureCase {
    std::string label;
    std::vector<std::uint8_t> head;
    // The expected phrase, or nullopt when the head must not be recognised.
    std::optional<std::string_view> format;
};

TEST(OtherFormat, NamesWhatTheFirstBytesPlainlySay) {
    const std::string_view ts = "\x47"sv;
    // The sv suffix keeps embedded and trailing zeros, so "II*\0"sv is four bytes long. Some
    // literals are split before "ftyp" because a hex escape swallows every hex digit after it, and
    // f is one. Transport stream sync bytes lie 188 apart, or 192 apart starting at 4 for M2TS.
    // The third plain one is at index 376, so a head of 377 bytes matches and one of 376 does not.
    const SignatureCase cases[] = {
        {"PNG", headWith({{0, "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv}}), "a PNG picture"},
        {"GIF87a", headWith({{0, "GIF87a"sv}}), "a GIF picture"},
        {"GIF89a", headWith({{0, "GIF89a"sv}}), "a GIF picture"},
        {"JPEG", headWith({{0, "\xFF\xD8\xFF\xE0"sv}}), "a JPEG picture"},
        {"WebP", headWith({{0, "RIFF\x10\0\0\0WEBPVP8 "sv}}), "a WebP picture"},
        {"TIFF, little-endian", headWith({{0, "II*\0"sv}}), "a TIFF picture"},
        {"TIFF, big-endian", headWith({{0, "MM\0*"sv}}), "a TIFF picture"},
        {"BMP", headWith({{0, "BM\x36\x10\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0"sv}}), "a BMP picture"},
        {"AVI", headWith({{0, "RIFF\0\x10\0\0AVI LIST"sv}}), "an AVI video"},
        {"MP4",
         headWith({{0,
                    "\0\0\0\x20"
                    "ftypisom"sv}}),
         "an MP4 video"},
        {"MOV with a brand",
         headWith({{0,
                    "\0\0\0\x14"
                    "ftypqt  "sv}}),
         "a QuickTime video"},
        {"MOV without one", headWith({{0, "\0\0\x01\0moov"sv}}), "a QuickTime video"},
        {"HEIF",
         headWith({{0,
                    "\0\0\0\x18"
                    "ftypheic"sv}}),
         "a HEIF picture"},
        {"AVIF",
         headWith({{0,
                    "\0\0\0\x1c"
                    "ftypavif"sv}}),
         "an AVIF picture"},
        {"3GP",
         headWith({{0,
                    "\0\0\0\x14"
                    "ftyp3gp4"sv}}),
         "a 3GP video"},
        {"WebM", headWith({{0, "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm"sv}}),
         "a WebM video"},
        {"Matroska", headWith({{0, "\x1A\x45\xDF\xA3\xA3\x42\x82\x88matroska"sv}}),
         "a Matroska video"},
        {"Ogg", headWith({{0, "OggS\0\x02"sv}}), "an Ogg file"},
        {"FLV", headWith({{0, "FLV\x01\x05"sv}}), "a Flash video"},
        {"ASF", headWith({{0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9"sv}}),
         "a Windows Media video"},
        {"MPEG-PS", headWith({{0, "\0\0\x01\xBA\x44"sv}}), "an MPEG program stream"},
        {"MPEG-1 video", headWith({{0, "\0\0\x01\xB3\x10"sv}}), "an MPEG video"},
        {"MPEG-TS", headWith({{0, ts}, {188, ts}, {376, ts}}), "an MPEG transport stream"},
        {"M2TS", headWith({{4, ts}, {196, ts}, {388, ts}}), "an MPEG transport stream"},
        // Near misses: a QMZ file is zero but for its fields, and may hold anything after them.
        {"a QMZ header", headWith({{16, "\x03\0"sv}, {32, "\xC0"sv}}), std::nullopt},
        {"PNG with one byte changed", headWith({{0, "\x89PNG\r\n\x1a\x0b"sv}}), std::nullopt},
        {"GIF of no known version", headWith({{0, "GIF90a"sv}}), std::nullopt},
        {"RIFF of another kind", headWith({{0, "RIFF\0\0\0\0WAVEfmt "sv}}), std::nullopt},
        {"BM alone", headWith({{0, "BM"sv}}), std::nullopt},
        {"BM with an unknown header size", headWith({{0, "BM"sv}, {14, "\x05"sv}}), std::nullopt},
        {"one sync byte", headWith({{0, ts}}), std::nullopt},
        {"two sync bytes", headWith({{0, ts}, {188, ts}}), std::nullopt},
        {"ftyp out of place", headWith({{0, "ftypisom"sv}}), std::nullopt},
        {"webm far from the start", headWith({{0, "\x1A\x45\xDF\xA3"sv}, {100, "webm"sv}}),
         "a Matroska video"},
        // Heads shorter than a mark: the part that is there does not match alone.
        {"PNG cut short", headWith({{0, "\x89PNG\r\n\x1a\n"sv}}, 7), std::nullopt},
        {"MPEG-TS cut short", headWith({{0, ts}, {188, ts}}, 376), std::nullopt},
        {"MPEG-TS just long enough", headWith({{0, ts}, {188, ts}, {376, ts}}, 377),
         "an MPEG transport stream"},
        {"nothing", {}, std::nullopt},
    };
    for (const SignatureCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(otherFormatOf(c.head), c.format);
    }
}

TEST(OtherFormat, MessageNamesTheFormatAndTheImportThatAShellRunsAsItStands) {
    struct MessageCase {
        std::string file;
        std::string message;
    };
    // The format phrase is passed in, not worked out from the name, so clip.mp4 is also called a
    // PNG picture. The output keeps the folder and swaps the extension. Plain names stay bare,
    // while a space, quote, dollar sign or bracket brings single quotes. An inner quote becomes
    // '\'': close, escaped quote, reopen.
    const MessageCase cases[] = {
        {"pic.png",
         "a PNG picture, not a QMZ video; to convert it: qmzconv import pic.png pic.qmz"},
        {"dir/clip.mp4",
         "a PNG picture, not a QMZ video; to convert it: qmzconv import dir/clip.mp4 dir/clip.qmz"},
        // Misnamed .qmz: not offered itself as the output.
        {"x.qmz",
         "a PNG picture, not a QMZ video; to convert it: qmzconv import x.qmz "
         "x-imported.qmz"},
        {"my pic.png",
         "a PNG picture, not a QMZ video; to convert it: qmzconv import 'my pic.png' "
         "'my pic.qmz'"},
        {"it's.png",
         "a PNG picture, not a QMZ video; to convert it: qmzconv import 'it'\\''s.png' "
         "'it'\\''s.qmz'"},
        {"$(rm).png",
         "a PNG picture, not a QMZ video; to convert it: qmzconv import '$(rm).png' "
         "'$(rm).qmz'"},
    };
    for (const MessageCase& c : cases) {
        EXPECT_EQ(qmz::conv::otherFormatMessage("a PNG picture", c.file), c.message);
    }
}

}  // namespace
