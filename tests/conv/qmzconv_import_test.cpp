// Import of the files people really have, made at run time with the ffmpeg program: turned phone
// videos, portrait pictures, pixel art, damaged and cut MP4s, joined TS clips, an MKV with an
// hour-long stamp gap, a picture too large to decode, folders of pictures of mixed sizes, parts
// of videos and stills by time, and outputs that outgrow their disk or change under the import.
// What comes out is read back with the player's own reader and decoder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "conv/colour.h"
#include "conv/ffmpeg/export.h"
#include "conv/ffmpeg/import.h"
#include "conv/qmz_input.h"
#include "generator/qmz_generator.h"
#include "tests/support/temp_dir.h"
#include "video/frame_decoder.h"
#include "video/video_file.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
#include <libavutil/log.h>
}

namespace qmz::conv {
namespace {

namespace fs = std::filesystem;
using qmz::test::TempDir;
using ::testing::HasSubstr;

const bool kQuietFfmpeg = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
}();

void ffmpeg(const std::string& arguments) {
    const std::string command = "ffmpeg -v error -nostdin -y " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A QMZ file's frames as the player shows them, in 8-bit colour.
struct Shown {
    int height = 0;
    std::vector<std::vector<Rgb8>> frames;

    [[nodiscard]] Rgb8 at(std::size_t frame, int x, int y) const {
        return frames.at(frame).at(static_cast<std::size_t>(y * kFrameWidth + x));
    }
};

Shown shownFrames(const fs::path& path) {
    Shown out;
    QmzInput input = openQmz(path);
    if (!input.playable()) {
        ADD_FAILURE() << path << ": " << input.openError << input.refusal;
        return out;
    }
    out.height = input.geometry.frameHeight;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(input.geometry.frameSize));
    for (std::int32_t n = 0; n < input.geometry.frameCount; ++n) {
        EXPECT_TRUE(readRecord(input, n, record));
        std::vector<std::uint16_t> image(static_cast<std::size_t>(kFrameWidth * out.height));
        decodeFrame(record, out.height, [&](int row) {
            return image.data() + static_cast<std::ptrdiff_t>(row) * kFrameWidth;
        });
        std::vector<Rgb8> colours;
        colours.reserve(image.size());
        for (const std::uint16_t pixel : image) {
            colours.push_back(rgb8Of(pixel));
        }
        out.frames.push_back(std::move(colours));
    }
    return out;
}

struct Imported {
    std::string error;
    std::vector<std::string> notes;
    Shown shown;
};

Imported import(const fs::path& in, const fs::path& out, const ImportOptions& options = {},
                const std::function<void(std::int64_t done)>& onFrame = {}) {
    Imported result;
    Job job;
    job.note = [&result](const std::string& line) { result.notes.push_back(line); };
    job.progress = [&onFrame](std::int64_t done, std::int64_t /*total*/) {
        if (onFrame) {
            onFrame(done);
        }
    };
    result.error = importVideo(in, out, options, job);
    if (result.error.empty()) {
        result.shown = shownFrames(out);
    }
    return result;
}

// Near in each channel: H.264 and the 15-bit palette both move colours a little.
bool near(Rgb8 got, Rgb8 want) {
    const auto close = [](int a, int b) { return std::abs(a - b) <= 24; };
    return close(got.r, want.r) && close(got.g, want.g) && close(got.b, want.b);
}

constexpr Rgb8 kRed{255, 0, 0};
constexpr Rgb8 kGreen{0, 255, 0};
constexpr Rgb8 kBlue{0, 0, 255};
constexpr Rgb8 kWhite{255, 255, 255};
constexpr Rgb8 kBlack{0, 0, 0};

// 128 x 64 in four quarters: red, green above; blue, white below.
constexpr const char* kQuarters =
    "-f lavfi -i color=c=red:s=128x64,"
    "drawbox=x=64:y=0:w=64:h=32:c=lime:t=fill,drawbox=x=0:y=32:w=64:h=32:c=blue:t=fill,"
    "drawbox=x=64:y=32:w=64:h=32:c=white:t=fill -frames:v 3 ";

// ---------------------------------------------------------------------------------------------
// Turned pictures: the display matrix a phone writes, applied as players apply it (the ffmpeg
// program's own output for these files was the reference for the expected quarters).

struct TurnCase {
    int rotate;  // the "rotate" tag, degrees clockwise as shown
    int height;  // frame rows
    // Quarters as shown, from the top left, clockwise: top left, top right, bottom right,
    // bottom left.
    Rgb8 topLeft, topRight, bottomRight, bottomLeft;
};

void PrintTo(const TurnCase& c, std::ostream* os) {
    *os << "rotate " << c.rotate;
}

class ConvImportTurned : public ::testing::TestWithParam<TurnCase> {};

TEST_P(ConvImportTurned, ShowsThePictureUprightAsPlayersDo) {
    const TurnCase& c = GetParam();
    TempDir dir;
    const fs::path plain = dir.path() / "plain.mp4";
    const fs::path turned = dir.path() / "turned.mp4";
    ffmpeg(std::string(kQuarters) + "-c:v libx264 -pix_fmt yuv444p -qp 0 '" + plain.string() + "'");
    ffmpeg("-i '" + plain.string() + "' -c copy -metadata:s:v:0 rotate=" +
           std::to_string(c.rotate) + " '" + turned.string() + "'");
    const Imported got = import(turned, dir.path() / "out.qmz");
    ASSERT_EQ(got.error, "");
    ASSERT_EQ(got.shown.height, c.height);
    // Where the picture lies in the frame, and the middle of each of its quarters.
    const bool upright = c.rotate % 180 != 0;
    const int width = upright ? 128 : 256;  // 64 x 128 shown is 128 x 255 in the frame
    const int left = (kFrameWidth - width) / 2;
    const int qx = width / 4;
    const int qy = c.height / 4;
    EXPECT_TRUE(near(got.shown.at(0, left + qx, qy), c.topLeft)) << "top left";
    EXPECT_TRUE(near(got.shown.at(0, left + 3 * qx, qy), c.topRight)) << "top right";
    EXPECT_TRUE(near(got.shown.at(0, left + 3 * qx, 3 * qy), c.bottomRight)) << "bottom right";
    EXPECT_TRUE(near(got.shown.at(0, left + qx, 3 * qy), c.bottomLeft)) << "bottom left";
    if (upright) {
        EXPECT_EQ(got.shown.at(0, 0, c.height / 2), kBlack) << "bar on the left";
        EXPECT_EQ(got.shown.at(0, kFrameWidth - 1, c.height / 2), kBlack) << "bar on the right";
    }
}

INSTANTIATE_TEST_SUITE_P(Rotations, ConvImportTurned,
                         ::testing::Values(TurnCase{0, 128, kRed, kGreen, kWhite, kBlue},
                                           TurnCase{90, 255, kGreen, kWhite, kBlue, kRed},
                                           TurnCase{180, 128, kWhite, kBlue, kRed, kGreen},
                                           TurnCase{270, 255, kBlue, kRed, kGreen, kWhite}),
                         [](const ::testing::TestParamInfo<TurnCase>& info) {
                             return "rotate" + std::to_string(info.param.rotate);
                         });

// ---------------------------------------------------------------------------------------------
// Shape: a portrait picture is kept whole with bars, or cropped, or stretched when asked.

TEST(ConvImportShape, PortraitIsPaddedCroppedOrStretchedAsAsked) {
    TempDir dir;
    // 1080 x 1920 in small: 108 x 192, a green middle between red top and bottom bands, a blue
    // stripe down the left edge.
    const fs::path portrait = dir.path() / "portrait.mkv";
    ffmpeg(
        "-f lavfi -i color=c=lime:s=108x192,drawbox=x=0:y=0:w=108:h=36:c=red:t=fill,"
        "drawbox=x=0:y=156:w=108:h=36:c=red:t=fill,drawbox=x=0:y=0:w=8:h=192:c=blue:t=fill "
        "-frames:v 2 -c:v ffv1 '" +
        portrait.string() + "'");

    const Imported pad = import(portrait, dir.path() / "pad.qmz");
    ASSERT_EQ(pad.error, "");
    ASSERT_EQ(pad.shown.height, 255);
    // 255 rows high keeps 108:192 at 143 wide, from column 56.
    for (const int x : {0, 50, 205, 255}) {
        EXPECT_EQ(pad.shown.at(0, x, 128), kBlack) << "bar at column " << x;
    }
    EXPECT_TRUE(near(pad.shown.at(0, 60, 128), kBlue)) << "the picture's left edge";
    EXPECT_TRUE(near(pad.shown.at(0, 128, 128), kGreen));
    EXPECT_TRUE(near(pad.shown.at(0, 128, 10), kRed)) << "its top band";
    ASSERT_EQ(pad.notes.size(), 1u);
    EXPECT_THAT(pad.notes[0], HasSubstr("108x192 picture is shown whole at 143x255"));

    ImportOptions crop;
    crop.fit = Fit::Crop;
    const Imported cropped = import(portrait, dir.path() / "crop.qmz", crop);
    ASSERT_EQ(cropped.error, "");
    // The middle 255 of 455 rows at full width (source rows 42 to 150): green, with the blue
    // stripe on the left.
    EXPECT_TRUE(near(cropped.shown.at(0, 128, 2), kGreen)) << "the top band is cut";
    EXPECT_TRUE(near(cropped.shown.at(0, 128, 252), kGreen)) << "the bottom band is cut";
    EXPECT_TRUE(near(cropped.shown.at(0, 4, 128), kBlue));
    ASSERT_EQ(cropped.notes.size(), 1u);
    EXPECT_THAT(cropped.notes[0], HasSubstr("edges cut"));

    ImportOptions stretch;
    stretch.fit = Fit::Stretch;
    const Imported stretched = import(portrait, dir.path() / "stretch.qmz", stretch);
    ASSERT_EQ(stretched.error, "");
    EXPECT_TRUE(near(stretched.shown.at(0, 128, 10), kRed));
    EXPECT_TRUE(near(stretched.shown.at(0, 128, 128), kGreen));
    EXPECT_TRUE(near(stretched.shown.at(0, 4, 128), kBlue));
    ASSERT_EQ(stretched.notes.size(), 1u);
    EXPECT_THAT(stretched.notes[0], HasSubstr("stretched out of shape"));
}

TEST(ConvImportShape, PlacesPicturesOfEveryShape) {
    struct Case {
        int width, height, sarNum, sarDen;
        std::optional<int> rows;
        Fit fit;
        Placement want;
    };
    const Case cases[] = {
        // 16:9 fills 256 x 144: nothing to do, whatever the fit.
        {1920, 1080, 1, 1, {}, Fit::Pad, {144, 256, 144, 0, 0, true, false}},
        {1920, 1080, 1, 1, {}, Fit::Crop, {144, 256, 144, 0, 0, true, false}},
        // Portrait: too tall for 255 rows.
        {1080, 1920, 1, 1, {}, Fit::Pad, {255, 143, 255, 56, 0, false, false}},
        {1080, 1920, 1, 1, {}, Fit::Crop, {255, 256, 455, 0, -100, false, false}},
        {1080, 1920, 1, 1, {}, Fit::Stretch, {255, 256, 255, 0, 0, false, false}},
        // A chosen height wider than the picture: bars above and below.
        {256, 100, 1, 1, 200, Fit::Pad, {200, 256, 100, 0, 50, false, true}},
        // PAL DVD: 720 x 576 with 16:15 pixels is 4:3 as shown.
        {720, 576, 16, 15, {}, Fit::Pad, {192, 256, 192, 0, 0, true, false}},
        // Pixel art: whole factors.
        {64, 16, 1, 1, {}, Fit::Pad, {64, 256, 64, 0, 0, true, true}},
        {128, 64, 1, 1, {}, Fit::Pad, {128, 256, 128, 0, 0, true, true}},
        // Square, one row short of 256: no longer a whole factor.
        {32, 32, 1, 1, {}, Fit::Pad, {255, 255, 255, 0, 0, false, false}},
        // A line a pixel high, and one a pixel wide.
        {5000, 1, 1, 1, {}, Fit::Pad, {1, 256, 1, 0, 0, false, false}},
        {1, 5000, 1, 1, {}, Fit::Pad, {255, 1, 255, 127, 0, false, false}},
    };
    for (const Case& c : cases) {
        const Placement p = placePicture(c.width, c.height, c.sarNum, c.sarDen, c.rows, c.fit);
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                  " fit " + std::to_string(static_cast<int>(c.fit));
        EXPECT_EQ(p.frameHeight, c.want.frameHeight) << label;
        EXPECT_EQ(p.width, c.want.width) << label;
        EXPECT_EQ(p.height, c.want.height) << label;
        EXPECT_EQ(p.x, c.want.x) << label;
        EXPECT_EQ(p.y, c.want.y) << label;
        EXPECT_EQ(p.shapeKept, c.want.shapeKept) << label;
        EXPECT_EQ(p.wholeFactor, c.want.wholeFactor) << label;
    }
}

// ---------------------------------------------------------------------------------------------
// Pixel art: a whole-factor enlargement keeps every source pixel a sharp block.

TEST(ConvImportPixelArt, WholeFactorEnlargementKeepsSharpBlocks) {
    TempDir dir;
    // 64 x 16 pixels of red and blue, alternating pixel by pixel.
    const fs::path art = dir.path() / "art.png";
    ffmpeg(
        "-f lavfi -i color=c=red:s=64x16,format=rgb24,"
        "geq=r='255*mod(X+Y\\,2)':g=0:b='255*(1-mod(X+Y\\,2))' -frames:v 1 '" +
        art.string() + "'");
    const Imported sharp = import(art, dir.path() / "sharp.qmz");
    ASSERT_EQ(sharp.error, "");
    ASSERT_EQ(sharp.shown.height, 64);
    std::size_t off = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            const bool red = ((x / 4) + (y / 4)) % 2 == 1;
            off += sharp.shown.at(0, x, y) == (red ? kRed : kBlue) ? 0 : 1;
        }
    }
    EXPECT_EQ(off, 0u) << "pixels that are not their block's colour";

    ImportOptions bicubic;
    bicubic.scale = ScaleFilter::Bicubic;
    const Imported blurred = import(art, dir.path() / "blurred.qmz", bicubic);
    ASSERT_EQ(blurred.error, "");
    std::size_t mixed = 0;
    for (const Rgb8& pixel : blurred.shown.frames.at(0)) {
        mixed += pixel == kRed || pixel == kBlue ? 0 : 1;
    }
    EXPECT_GT(mixed, 1000u) << "--scale bicubic should blend the blocks' edges";
}

// ---------------------------------------------------------------------------------------------
// Damage: what decodes is imported, and a line says what was skipped.

TEST(ConvImportDamage, CutShortOrCorruptedMp4KeepsWhatDecodes) {
    TempDir dir;
    const fs::path whole = dir.path() / "whole.mp4";
    // 4 s at 25 a second, a key frame each second, moov first as for the web.
    ffmpeg(
        "-f lavfi -i testsrc2=s=128x72:r=25 -t 4 -c:v libx264 -g 25 -pix_fmt yuv420p "
        "-movflags +faststart '" +
        whole.string() + "'");
    std::ifstream in(whole, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 4000u);

    const fs::path cut = dir.path() / "cut.mp4";
    std::ofstream(cut, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 6 / 10));
    const Imported fromCut = import(cut, dir.path() / "cut.qmz");
    ASSERT_EQ(fromCut.error, "");
    EXPECT_GE(fromCut.shown.frames.size(), 15u) << "about 60% of 52 ticks";
    EXPECT_LT(fromCut.shown.frames.size(), 52u);
    EXPECT_THAT(fromCut.notes, testing::Contains(HasSubstr("cut short")));

    // Garbage over a stretch in the middle of the data.
    std::vector<char> damaged = bytes;
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 600; ++i) {
        damaged[i] = static_cast<char>(i * 37);
    }
    const fs::path corrupt = dir.path() / "corrupt.mp4";
    std::ofstream(corrupt, std::ios::binary)
        .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    const Imported fromCorrupt = import(corrupt, dir.path() / "corrupt.qmz");
    ASSERT_EQ(fromCorrupt.error, "");
    EXPECT_GE(fromCorrupt.shown.frames.size(), 45u) << "the pictures around the damage stay";
}

// ---------------------------------------------------------------------------------------------
// Time stamps from real files: joined TS clips and an hour-long gap stay the length of their
// pictures, not of their stamps.

TEST(ConvImportStamps, JoinedTsClipsAndAnHourGapStayShort) {
    TempDir dir;
    const fs::path clip = dir.path() / "clip.ts";
    ffmpeg("-f lavfi -i testsrc2=s=128x72:r=25:d=2 -c:v mpeg2video '" + clip.string() + "'");
    const fs::path joined = dir.path() / "joined.ts";
    ASSERT_EQ(std::system(("cat '" + clip.string() + "' '" + clip.string() + "' > '" +
                           joined.string() + "'")
                              .c_str()),
              0);
    const Imported ts = import(joined, dir.path() / "ts.qmz");
    ASSERT_EQ(ts.error, "");
    // 4 s of pictures are 52 ticks; the join may cost or add a tick or two.
    EXPECT_GE(ts.shown.frames.size(), 48u);
    EXPECT_LE(ts.shown.frames.size(), 56u);

    const fs::path gap = dir.path() / "gap.mkv";
    ffmpeg(
        "-f lavfi -i testsrc2=s=128x72:r=25:d=2 "
        "-vf \"setpts='if(gte(N,25),PTS+3600/TB,PTS)'\" -vsync passthrough -c:v ffv1 '" +
        gap.string() + "'");
    const Imported mkv = import(gap, dir.path() / "gap.qmz");
    ASSERT_EQ(mkv.error, "");
    EXPECT_GE(mkv.shown.frames.size(), 24u);
    EXPECT_LE(mkv.shown.frames.size(), 28u) << "2 s of pictures, not an hour";
    EXPECT_THAT(mkv.notes, testing::ElementsAre(HasSubstr("1 time stamp jump")));
}

// ---------------------------------------------------------------------------------------------
// Memory: a picture larger than the stated limit is refused before it is decoded.

std::string pngChunk(const std::string& type, const std::string& data) {
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    const std::string body = type + data;
    const std::uint32_t crc =
        av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), 0xFFFFFFFFu,
               reinterpret_cast<const std::uint8_t*>(body.data()), body.size()) ^
        0xFFFFFFFFu;
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
}

TEST(ConvImportMemory, RefusesPicturesBeyondThePixelLimit) {
    TempDir dir;
    // A PNG that says 16000 x 16000 (as one of 749 KB did, which took 802 MB to import); the
    // pixels never need to exist, since it is refused on its size.
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    const std::string header = be32(16000) + be32(16000) + std::string{8, 2, 0, 0, 0};
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
                            pngChunk("IDAT", std::string(64, '\0')) + pngChunk("IEND", "");
    const fs::path huge = dir.path() / "huge.png";
    std::ofstream(huge, std::ios::binary) << png;
    const Imported got = import(huge, dir.path() / "huge.qmz");
    EXPECT_THAT(got.error, HasSubstr("at most 33177600 pixels"));
    EXPECT_FALSE(fs::exists(dir.path() / "huge.qmz"));
}

// ---------------------------------------------------------------------------------------------
// Image sequences: read from a folder given as the input, never from a name's %d.

TEST(ConvImportSequence, AFolderOfPicturesPlaysInNameOrderAt25ASecond) {
    TempDir dir;
    const fs::path folder = dir.path() / "frames";
    fs::create_directory(folder);
    // f1.png to f12.png, picture k all red 20 * (k - 1): natural order puts f2 before f10.
    ffmpeg("-f lavfi -i \"color=black:s=64x16:r=25:d=0.48,format=rgb24,geq=r='20*N':g=0:b=0\" '" +
           (folder / "f%d.png").string() + "'");
    std::ofstream(folder / "readme.txt") << "not a picture\n";
    std::ofstream(folder / ".hidden") << "skipped without a word\n";
    const Imported got = import(folder, dir.path() / "seq.qmz");
    ASSERT_EQ(got.error, "");
    // 12 pictures at 25 a second are 480 ms: ticks at 0, 78, ..., 468 show pictures
    // floor(78 n / 40).
    ASSERT_EQ(got.shown.frames.size(), 7u);
    for (std::size_t n = 0; n < got.shown.frames.size(); ++n) {
        const int shown = static_cast<int>(78 * n / 40);
        EXPECT_NEAR(got.shown.at(n, 128, 32).r, 20 * shown, 4) << "tick " << n;
    }
    EXPECT_THAT(got.notes, testing::ElementsAre(HasSubstr("skipped 1 file(s) of the folder")));

    const fs::path empty = dir.path() / "empty";
    fs::create_directory(empty);
    EXPECT_THAT(import(empty, dir.path() / "none.qmz").error, HasSubstr("a folder with no files"));
}

// ---------------------------------------------------------------------------------------------
// A cut-short MP4 whose index never came, and a video's audio, are named.

TEST(ConvImportDamage, AnMp4CutBeforeItsIndexSaysItIsCutShort) {
    TempDir dir;
    const fs::path whole = dir.path() / "whole.mp4";
    // The index (moov) last, as a camera writes it when the recording stops.
    ffmpeg("-f lavfi -i testsrc2=s=128x72:r=25 -t 2 -c:v libx264 -pix_fmt yuv420p '" +
           whole.string() + "'");
    std::ifstream in(whole, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path cut = dir.path() / "cut.mp4";
    std::ofstream(cut, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    const Imported got = import(cut, dir.path() / "cut.qmz");
    EXPECT_THAT(got.error, HasSubstr("cut short"));
    EXPECT_THAT(got.error, HasSubstr("the moov box"));
    EXPECT_FALSE(fs::exists(dir.path() / "cut.qmz"));
}

TEST(ConvImportNotes, SaysWhenTheAudioIsLeftOut) {
    TempDir dir;
    const fs::path withAudio = dir.path() / "av.mkv";
    ffmpeg("-f lavfi -i testsrc2=s=64x36:r=25:d=1 -f lavfi -i sine=d=1 -c:v ffv1 -c:a flac '" +
           withAudio.string() + "'");
    const Imported got = import(withAudio, dir.path() / "av.qmz");
    ASSERT_EQ(got.error, "");
    EXPECT_THAT(got.notes, testing::Contains(HasSubstr("left out its audio (1 stream(s))")));

    const fs::path silent = dir.path() / "silent.mkv";
    ffmpeg("-f lavfi -i testsrc2=s=64x36:r=25:d=1 -c:v ffv1 '" + silent.string() + "'");
    EXPECT_THAT(import(silent, dir.path() / "silent.qmz").notes,
                testing::Not(testing::Contains(HasSubstr("audio"))));
}

// ---------------------------------------------------------------------------------------------
// Pictures of mixed sizes in one folder: each is fitted by its own shape, and one that cannot
// be scaled is skipped and counted, not the end of the import.

TEST(ConvImportSequence, PicturesOfMixedSizesAreEachFittedOnTheirOwn) {
    TempDir dir;
    const fs::path folder = dir.path() / "mixed";
    fs::create_directory(folder);
    // A portrait picture first sets 255 rows; then a line 4000x1 (which, stretched to the
    // first's shape, the scaler refuses); a picture in a pixel format the scaler does not read;
    // then a 4:3 landscape.
    ffmpeg("-f lavfi -i color=c=lime:s=68x292 -frames:v 1 '" + (folder / "p1.png").string() + "'");
    ffmpeg("-f lavfi -i color=c=white:s=4000x2 -vf scale=4000:1,format=rgb24 -frames:v 1 '" +
           (folder / "p2.png").string() + "'");
    ffmpeg("-f lavfi -i color=c=red:s=64x16 -frames:v 1 -pix_fmt bgr4 -c:v rawvideo '" +
           (folder / "p3.nut").string() + "'");
    ffmpeg("-f lavfi -i color=c=red:s=320x240 -frames:v 1 '" + (folder / "p4.png").string() + "'");
    ImportOptions options;
    options.timing.still = 100;  // ticks at 0, 78, 156, 234 ms show pictures 1, 1, 2, 4
    const Imported got = import(folder, dir.path() / "mixed.qmz", options);
    ASSERT_EQ(got.error, "");
    ASSERT_EQ(got.shown.height, 255);
    ASSERT_EQ(got.shown.frames.size(), 4u);
    // The portrait, whole with bars.
    EXPECT_TRUE(near(got.shown.at(0, 128, 128), kGreen));
    EXPECT_EQ(got.shown.at(0, 10, 128), kBlack);
    // The line, 256x1 across the middle row, and black above and below it.
    for (const int x : {0, 128, 255}) {
        EXPECT_TRUE(near(got.shown.at(2, x, 127), kWhite)) << "column " << x;
    }
    EXPECT_EQ(got.shown.at(2, 128, 60), kBlack) << "the line is not stretched to the portrait";
    // The landscape, 256x192 from row 31, with bars above and below.
    EXPECT_TRUE(near(got.shown.at(3, 128, 128), kRed));
    EXPECT_TRUE(near(got.shown.at(3, 4, 40), kRed)) << "it fills the frame's width";
    EXPECT_EQ(got.shown.at(3, 128, 10), kBlack);
    EXPECT_EQ(got.shown.at(3, 128, 245), kBlack);
    EXPECT_THAT(got.notes, testing::Contains(HasSubstr("fitted 2 picture(s) of another size")));
    EXPECT_THAT(got.notes, testing::Contains(HasSubstr(
                               "skipped 1 picture(s) that cannot be scaled to the frame (the "
                               "first: 64x16 bgr4)")));
}

// ---------------------------------------------------------------------------------------------
// Stills and parts by time.

struct TimingImport {
    std::string name;
    std::string input;  // a file made below
    SampleTiming timing;
    std::size_t frames;
    int firstRed;  // the first frame's red, +- 8
};

void PrintTo(const TimingImport& c, std::ostream* out) {
    *out << c.name;
}

class ConvImportTiming : public ::testing::TestWithParam<TimingImport> {};

TEST_P(ConvImportTiming, ImportsTheStillOrThePartAskedFor) {
    const TimingImport& c = GetParam();
    TempDir dir;
    // 4 s at 25 a second whose red is twice the picture's number; the MKV's FFV1 pictures are
    // all key pictures, the MP4's only one a second, so a part of it is read from the one before.
    const std::string ramp =
        "-f lavfi -i \"color=black:s=64x16:r=25:d=4,format=rgb24,geq=r='2*N':g=0:b=0\" ";
    ffmpeg(ramp + "-c:v ffv1 '" + (dir.path() / "ramp.mkv").string() + "'");
    ffmpeg(ramp + "-c:v libx264 -g 25 -pix_fmt yuv444p -qp 0 '" +
           (dir.path() / "ramp.mp4").string() + "'");
    ffmpeg("-f lavfi -i color=c=0x800000:s=64x16 -frames:v 1 '" +
           (dir.path() / "still.png").string() + "'");
    ImportOptions options;
    options.timing = c.timing;
    const Imported got = import(dir.path() / c.input, dir.path() / "out.qmz", options);
    ASSERT_EQ(got.error, "");
    ASSERT_EQ(got.shown.frames.size(), c.frames);
    EXPECT_NEAR(got.shown.at(0, 32, 32).r, c.firstRed, 8);
}

INSTANTIATE_TEST_SUITE_P(Parts, ConvImportTiming,
                         ::testing::Values(
                             // One picture: one frame, or as many as 2.5 s holds (33).
                             TimingImport{"still", "still.png", {}, 1, 0x80},
                             TimingImport{"stillFor2500ms", "still.png", {2500, 0, {}}, 33, 0x80},
                             // 2 s in, 1 s long: 13 frames from picture 50 (red 100).
                             TimingImport{"mkvPart", "ramp.mkv", {{}, 2000, 1000}, 13, 100},
                             TimingImport{"mp4Part", "ramp.mp4", {{}, 2000, 1000}, 13, 100},
                             // From 3.5 s to the end: 0.5 s, 7 frames from picture 87.
                             TimingImport{"mkvToTheEnd", "ramp.mkv", {{}, 3500, {}}, 7, 174}),
                         [](const ::testing::TestParamInfo<TimingImport>& info) {
                             return info.param.name;
                         });

TEST(ConvImportTiming, APartAfterTheEndIsRefused) {
    TempDir dir;
    const fs::path clip = dir.path() / "clip.mkv";
    ffmpeg("-f lavfi -i testsrc2=s=64x36:r=25:d=1 -c:v ffv1 '" + clip.string() + "'");
    ImportOptions options;
    options.timing.start = 5000;
    EXPECT_THAT(import(clip, dir.path() / "out.qmz", options).error,
                HasSubstr("starts after its end"));
    EXPECT_FALSE(fs::exists(dir.path() / "out.qmz"));
}

// ---------------------------------------------------------------------------------------------
// Outputs: the size told and checked before any work, a size limit met while writing, and a
// name that changes while the import runs.

TEST(ConvImportOutput, TellsTheSizeBeforeWritingAndRefusesWhatCannotFit) {
    TempDir dir;
    // 2 s stated: 26 frames of 256x144, exactly as the file comes out.
    const fs::path clip = dir.path() / "clip.mkv";
    ffmpeg("-f lavfi -i testsrc2=s=128x72:r=25:d=2 -c:v ffv1 '" + clip.string() + "'");
    std::vector<std::string> told;
    Job job;
    job.size = [&told](const std::string& size) { told.push_back(size); };
    ASSERT_EQ(importVideo(clip, dir.path() / "clip.qmz", {}, job), "");
    EXPECT_EQ(fs::file_size(dir.path() / "clip.qmz"), 512u + 26u * (256u * 144u + 512u));
    EXPECT_EQ(told, std::vector<std::string>{"about 972 kB"});

    // Two pictures whose container says 10^8 s: billions of frames, more than any disk holds.
    // (The pictures themselves, joined, would make two frames.)
    const fs::path vast = dir.path() / "vast.mkv";
    ffmpeg(
        "-f lavfi -i color=c=blue:s=64x36:r=1:d=2 "
        "-vf \"setpts='if(gte(N,1),PTS+100000000/TB,PTS)'\" -vsync passthrough -c:v ffv1 '" +
        vast.string() + "'");
    const std::string error = importVideo(vast, dir.path() / "vast.qmz", {}, Job{});
    EXPECT_THAT(error, HasSubstr("vast.qmz: it would take about "));
    EXPECT_THAT(error, HasSubstr("are free there; import a part (--start, --length)"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"clip.mkv", "clip.qmz", "vast.mkv"}));
}

TEST(ConvImportOutput, AFileSizeLimitIsMetLikeAFullDisk) {
    TempDir dir;
    // 2 s each: an MKV that states it (26 frames, 972 kB), and a raw H.264 stream that states
    // nothing, so its size is only found out while writing.
    const fs::path stated = dir.path() / "clip.mkv";
    ffmpeg("-f lavfi -i testsrc2=s=128x72:r=25:d=2 -c:v ffv1 '" + stated.string() + "'");
    const fs::path unstated = dir.path() / "clip.h264";
    ffmpeg("-f lavfi -i testsrc2=s=128x72:r=25:d=2 -c:v libx264 '" + unstated.string() + "'");
    // As `ulimit -f 200` sets it, with SIGXFSZ ignored as the run's signal handling leaves it,
    // so a write beyond it fails with EFBIG; both are put back before the test ends.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = 200 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Imported refused = import(stated, dir.path() / "stated.qmz");
    const Imported failed = import(unstated, dir.path() / "unstated.qmz");
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_THAT(refused.error, HasSubstr("stated.qmz: it would take about 972 kB (26 frames of "
                                         "256x144) and this run may write files of at most "
                                         "205 kB (ulimit -f)"));
    EXPECT_THAT(failed.error, HasSubstr("cannot write"));
    EXPECT_THAT(failed.error, HasSubstr("File too large"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"clip.h264", "clip.mkv"}))
        << "nothing left behind";
}

struct LateChange {
    std::string name;
    // Done to the output's name while the import runs.
    std::function<void(const fs::path& output, const fs::path& input)> change;
    std::string refusal;
};

void PrintTo(const LateChange& c, std::ostream* out) {
    *out << c.name;
}

class ConvImportLateChange : public ::testing::TestWithParam<LateChange> {};

TEST_P(ConvImportLateChange, TheOutputIsCheckedAgainBeforeItMovesIntoPlace) {
    const LateChange& c = GetParam();
    TempDir dir;
    const fs::path clip = dir.path() / "clip.mkv";
    ffmpeg("-f lavfi -i testsrc2=s=64x36:r=25:d=1 -c:v ffv1 '" + clip.string() + "'");
    const auto clipSize = fs::file_size(clip);
    const fs::path output = dir.path() / "out.qmz";
    const Imported got = import(clip, output, {}, [&](std::int64_t done) {
        if (done == 1) {
            c.change(output, clip);
        }
    });
    EXPECT_THAT(got.error, HasSubstr(c.refusal));
    EXPECT_EQ(fs::file_size(clip), clipSize) << "the input is untouched";
    if (fs::is_regular_file(fs::symlink_status(output))) {
        std::ifstream kept(output);
        std::string text;
        std::getline(kept, text);
        EXPECT_EQ(text, "keep me") << "the file that appeared is untouched";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ConvImportLateChange,
    ::testing::Values(LateChange{"readOnly",
                                 [](const fs::path& output, const fs::path&) {
                                     std::ofstream(output) << "keep me\n";
                                     fs::permissions(output, fs::perms::owner_read |
                                                                 fs::perms::group_read |
                                                                 fs::perms::others_read);
                                 },
                                 "it is read-only"},
                      LateChange{"linkToTheInput",
                                 [](const fs::path& output, const fs::path& input) {
                                     fs::create_symlink(input, output);
                                 },
                                 "it is the same file as the input"},
                      LateChange{"folder",
                                 [](const fs::path& output, const fs::path&) {
                                     fs::create_directory(output);
                                 },
                                 "it is a directory"}),
    [](const ::testing::TestParamInfo<LateChange>& info) { return info.param.name; });

TEST(ConvExportMemory, Mp4StaysWithinWhatBrowsersDecode) {
    TempDir dir;
    gen::Options options;
    options.pattern = gen::Pattern::TestCard;
    options.frameHeight = 255;
    options.frames = 1;
    const fs::path qmz = dir.path() / "tall.qmz";
    ASSERT_EQ(gen::writeFile(qmz.string(), options), "");
    ExportOptions tooLarge;
    tooLarge.zoom = 14;  // 3584 x 3570: H.264 level 6, which browsers refuse
    EXPECT_THAT(exportQmz(qmz, dir.path() / "big.mp4", tooLarge, Job{}),
                HasSubstr("larger than browsers decode (H.264 level 5.2, as 4096x2304); use "
                          "--zoom 12 or less"));
    EXPECT_FALSE(fs::exists(dir.path() / "big.mp4"));

    ExportOptions largest;
    largest.zoom = 12;
    ASSERT_EQ(exportQmz(qmz, dir.path() / "ok.mp4", largest, Job{}), "");
    AVFormatContext* context = nullptr;
    ASSERT_EQ(avformat_open_input(&context, (dir.path() / "ok.mp4").c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(context->nb_streams, 1u);
    EXPECT_EQ(context->streams[0]->codecpar->width, 3072);
    EXPECT_LE(context->streams[0]->codecpar->level, 52);
    avformat_close_input(&context);
}

}  // namespace
}  // namespace qmz::conv
