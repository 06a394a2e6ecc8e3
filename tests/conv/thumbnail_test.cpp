// qmzconv thumbnail's pieces: which records it looks at, how it picks one, how it shrinks it, and
// the PNG it writes (read back by ImageMagick) for good, black-starting, bad and huge files.
#include "conv/ffmpeg/thumbnail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/support/temp_dir.h"
#include "video/video_file.h"

namespace {

namespace fs = std::filesystem;
using qmz::conv::Rgb8;
using qmz::conv::RgbPicture;
using qmz::test::TempDir;

constexpr Rgb8 kBlack{0, 0, 0};
constexpr Rgb8 kWhite{255, 255, 255};

RgbPicture filled(int width, int height, Rgb8 colour) {
    return {width, height,
            std::vector<Rgb8>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                              colour)};
}

TEST(ThumbnailSamples, SpreadFromTheFirstRecordToTheLast) {
    const struct {
        std::int64_t count;
        std::vector<std::int64_t> records;
    } cases[] = {
        {0, {}},
        {1, {0}},
        {3, {0, 1, 2}},
        {8, {0, 1, 2, 3, 4, 5, 6, 7}},
        {100, {0, 14, 28, 42, 56, 70, 84, 99}},
        {2'147'483'647,
         {0, 306'783'378, 613'566'756, 920'350'134, 1'227'133'512, 1'533'916'890, 1'840'700'268,
          2'147'483'646}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmz::conv::sampledRecords(c.count), c.records) << c.count << " records";
    }
}

TEST(ThumbnailChoice, ColourSpreadIsZeroForOneColourAndGrowsWithContrast) {
    EXPECT_EQ(qmz::conv::colourSpread(filled(256, 10, kBlack)), 0);
    EXPECT_EQ(qmz::conv::colourSpread(filled(256, 10, Rgb8{200, 30, 99})), 0);
    RgbPicture halves = filled(256, 10, kBlack);
    std::fill(halves.pixels.begin(), halves.pixels.begin() + 1280, kWhite);
    // Each channel: half 0, half 255, so a variance of 127.5 squared.
    EXPECT_DOUBLE_EQ(qmz::conv::colourSpread(halves), 3 * 127.5 * 127.5);
    RgbPicture dimmer = filled(256, 10, kBlack);
    std::fill(dimmer.pixels.begin(), dimmer.pixels.begin() + 1280, Rgb8{128, 128, 128});
    EXPECT_LT(qmz::conv::colourSpread(dimmer), qmz::conv::colourSpread(halves));
}

TEST(ThumbnailShrink, KeepsTheShapeWithinTheSizeAndNeverEnlarges) {
    const struct {
        int height, size, wantWidth, wantHeight;
    } cases[] = {
        {255, 128, 128, 128},  // 127.5 rounds up
        {192, 128, 128, 96},  {100, 64, 64, 25},     {1, 128, 128, 1}, {1, 16, 16, 1},
        {120, 256, 256, 120}, {120, 1024, 256, 120}, {255, 1, 1, 1},
    };
    for (const auto& c : cases) {
        const RgbPicture small = qmz::conv::shrinkToFit(filled(256, c.height, kWhite), c.size);
        EXPECT_EQ(small.width, c.wantWidth) << c.height << " rows in " << c.size;
        EXPECT_EQ(small.height, c.wantHeight) << c.height << " rows in " << c.size;
        EXPECT_EQ(small.pixels.size(), static_cast<std::size_t>(c.wantWidth * c.wantHeight));
    }
}

TEST(ThumbnailShrink, EachPixelIsTheMeanOfItsBox) {
    // Columns alternate black and white; halved, every pixel is their mean.
    RgbPicture stripes = filled(256, 4, kBlack);
    for (std::size_t i = 1; i < stripes.pixels.size(); i += 2) {
        stripes.pixels[i] = kWhite;
    }
    const RgbPicture small = qmz::conv::shrinkToFit(stripes, 128);
    ASSERT_EQ(small.height, 2);
    for (const Rgb8& c : small.pixels) {
        EXPECT_EQ(c, (Rgb8{128, 128, 128}));
    }
}

// A QMZ file written byte by byte: each record one palette colour per half of the frame.
struct Record {
    std::uint16_t top;     // 15-bit colour of the upper half
    std::uint16_t bottom;  // and of the lower half
};

void writeQmz(const fs::path& path, int height, const std::vector<Record>& records,
              std::uint16_t extraBlocks = 0) {
    std::vector<std::uint8_t> bytes(qmz::kFileHeaderSize + extraBlocks * qmz::kBlockSize);
    bytes[qmz::kExtraBlocksOffset] = static_cast<std::uint8_t>(extraBlocks & 0xFF);
    bytes[qmz::kExtraBlocksOffset + 1] = static_cast<std::uint8_t>(extraBlocks >> 8);
    bytes[qmz::kFrameHeightOffset] = static_cast<std::uint8_t>(height);
    for (const Record& r : records) {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(qmz::frameSizeOf(height)));
        // Entry 1 for the top half, 2 for the bottom.
        record[2] = static_cast<std::uint8_t>(r.top & 0xFF);
        record[3] = static_cast<std::uint8_t>(r.top >> 8);
        record[4] = static_cast<std::uint8_t>(r.bottom & 0xFF);
        record[5] = static_cast<std::uint8_t>(r.bottom >> 8);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t index = y < height / 2 ? 1 : 2;
            std::fill_n(record.begin() + qmz::kPaletteSize + y * qmz::kFrameWidth, qmz::kFrameWidth,
                        index);
        }
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

struct Png {
    int width = 0;
    int height = 0;
    std::vector<Rgb8> pixels;
};

// Decoded by ImageMagick, not by the FFmpeg that wrote it.
Png readPng(const fs::path& png, const TempDir& dir) {
    const fs::path raw = dir.path() / "decoded.rgb";
    const fs::path size = dir.path() / "size.txt";
    const std::string command = "identify -format '%w %h' '" + png.string() + "' >'" +
                                size.string() + "' && convert '" + png.string() +
                                "' -depth 8 'rgb:" + raw.string() + "'";
    Png result;
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "ImageMagick could not read " << png;
        return result;
    }
    std::ifstream(size) >> result.width >> result.height;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        result.pixels.push_back({static_cast<std::uint8_t>(bytes[i]),
                                 static_cast<std::uint8_t>(bytes[i + 1]),
                                 static_cast<std::uint8_t>(bytes[i + 2])});
    }
    return result;
}

constexpr std::uint16_t kRed = 0x7C00;
constexpr std::uint16_t kBlue15 = 0x001F;
constexpr std::uint16_t kWhite15 = 0x7FFF;
constexpr std::uint16_t kGrey15 = 0x4210;  // 16, 16, 16: 132 on screen

// The top and bottom halves of a written thumbnail, each of one colour.
void expectHalves(const Png& png, Rgb8 top, Rgb8 bottom) {
    ASSERT_EQ(png.pixels.size(), static_cast<std::size_t>(png.width * png.height));
    EXPECT_EQ(png.pixels.front(), top);
    EXPECT_EQ(png.pixels.back(), bottom);
}

TEST(ThumbnailFile, ShowsTheFirstSampledFrameWhoseColoursVaryMost) {
    TempDir dir;
    const fs::path in = dir.path() / "fade in.qmz";
    const fs::path out = dir.path() / "thumb.png";
    // Black, then one colour, then two contrasts of which the later is greater, then a repeat
    // of the greatest, which must not win over its earlier equal.
    writeQmz(in, 40,
             {{0, 0},
              {kRed, kRed},
              {kGrey15, 0},
              {kWhite15, kBlue15},
              {kRed, kRed},
              {kBlue15, kWhite15},
              {0, 0}});
    ASSERT_EQ(qmz::conv::writeThumbnail(in, out, 128), "");
    const Png png = readPng(out, dir);
    EXPECT_EQ(png.width, 128);
    EXPECT_EQ(png.height, 20);
    expectHalves(png, kWhite, Rgb8{0, 0, 255});
}

TEST(ThumbnailFile, AFileOfPlainFramesShowsItsFirst) {
    TempDir dir;
    const fs::path in = dir.path() / "plain.qmz";
    const fs::path out = dir.path() / "thumb.png";
    writeQmz(in, 255, {{0, 0}, {kRed, kRed}, {kBlue15, kBlue15}});
    ASSERT_EQ(qmz::conv::writeThumbnail(in, out, 256), "");
    const Png png = readPng(out, dir);
    EXPECT_EQ(png.width, 256);
    EXPECT_EQ(png.height, 255);
    expectHalves(png, kBlack, kBlack);
}

TEST(ThumbnailFile, AFileThePlayerRefusesGivesNoPictureAndLeavesOutAlone) {
    TempDir dir;
    const fs::path short1023 = dir.path() / "short.qmz";
    std::ofstream(short1023, std::ios::binary) << std::string(1023, '\0');
    const fs::path noFrame = dir.path() / "noframe.qmz";
    writeQmz(noFrame, 192, {});
    std::ofstream(noFrame, std::ios::binary | std::ios::app) << std::string(2000, 'x');
    const fs::path noRows = dir.path() / "norows.qmz";
    writeQmz(noRows, 0, {{kRed, kRed}, {kRed, kRed}, {kRed, kRed}});
    // The header puts the first record past the end: the frame count comes out large, but no
    // record can be read.
    const fs::path pastEnd = dir.path() / "pastend.qmz";
    writeQmz(pastEnd, 10, {{kRed, kWhite15}});
    {
        std::fstream file(pastEnd, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(qmz::kExtraBlocksOffset);
        file.put(static_cast<char>(0xFF)).put(static_cast<char>(0xFF));
    }
    const fs::path fifo = dir.path() / "fifo.qmz";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    const fs::path out = dir.path() / "out.png";
    std::ofstream(out) << "kept";
    for (const fs::path& in :
         {dir.path() / "missing.qmz", short1023, noFrame, noRows, pastEnd, fifo, dir.path()}) {
        const std::string error = qmz::conv::writeThumbnail(in, out, 128);
        EXPECT_EQ(error.rfind(in.string() + ": ", 0), 0u) << in << ": " << error;
        std::ifstream kept(out);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept") << in;
    }
    // Nothing else appeared beside it.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fifo.qmz", "noframe.qmz", "norows.qmz",
                                                       "out.png", "pastend.qmz", "short.qmz"}));
}

TEST(ThumbnailFile, AHugeFileIsReadOnlyWhereItIsSampled) {
    TempDir dir;
    const fs::path in = dir.path() / "huge.qmz";
    writeQmz(in, 255, {{kWhite15, kRed}});
    // 6 GiB, nearly all a hole: reading it whole would take a while and show as zeros.
    fs::resize_file(in, std::uint64_t{6} << 30);
    const fs::path out = dir.path() / "thumb.png";
    ASSERT_EQ(qmz::conv::writeThumbnail(in, out, 128), "");
    const Png png = readPng(out, dir);
    EXPECT_EQ(png.width, 128);
    EXPECT_EQ(png.height, 128);
    expectHalves(png, kWhite, Rgb8{255, 0, 0});
}

}  // namespace

namespace {

std::uintmax_t inodeOf(const fs::path& file) {
    struct stat info {};
    return stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

bool isPng(const std::string& bytes) {
    return bytes.rfind("\x89PNG", 0) == 0;
}

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// How each kind of output is written: a handed-over file (empty, ours, one name) in place, so a
// service holding it open reads the picture; anything else replaced whole by a new file, so
// nothing can be left half-written and a second name of an empty file stays empty.
TEST(ThumbnailFile, WritesInPlaceOnlyAFileHandedOverEmpty) {
    const struct {
        const char* name;
        const char* contents;  // of the output before the run
        bool secondName;       // a hard link to it is made first
        bool inPlace;
    } cases[] = {
        {"handed over", "", false, true},
        {"an earlier picture", "earlier picture", false, false},
        {"empty with a second name", "", true, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path in = dir.path() / "in.qmz";
        const fs::path out = dir.path() / "out.png";
        writeQmz(in, 8, {{kRed, kBlue15}});
        std::ofstream(out, std::ios::binary) << c.contents;
        if (c.secondName) {
            fs::create_hard_link(out, dir.path() / "second.png");
        }
        const std::uintmax_t before = inodeOf(out);
        std::ifstream held(out, std::ios::binary);  // as the service holds it
        ASSERT_EQ(qmz::conv::writeThumbnail(in, out, 128), "") << c.name;
        EXPECT_EQ(inodeOf(out) == before, c.inPlace) << c.name;
        const std::string seen{std::istreambuf_iterator<char>(held), {}};
        EXPECT_EQ(isPng(seen), c.inPlace) << c.name << ": read through the held file";
        EXPECT_TRUE(isPng(contentsOf(out))) << c.name;
        if (c.secondName) {
            EXPECT_EQ(contentsOf(dir.path() / "second.png"), "") << c.name;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                  c.secondName ? 3 : 2)
            << c.name << ": a temporary left behind";
    }
}

}  // namespace
