// The generator is checked through the player's own reading code, so a file that passes here is
// one the player will see the way the generator meant it.
#include "generator/qmz_generator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "video/file_reader.h"
#include "video/frame_decoder.h"
#include "video/memory_source.h"
#include "video/video_file.h"

namespace qmz::gen {
namespace {

namespace fs = std::filesystem;

// Every suite name starts with "tools" so that `ctest -R tools` picks out these tests among
// those of the whole project.
using Bytes = std::vector<std::uint8_t>;
using qmz::test::TempDir;
using ::testing::HasSubstr;

// Sizes are worked out here from the layout rather than through the generator's own helpers, so
// a mistake shared by both cannot hide.
std::uint64_t expectedFileSize(int height, std::uint64_t frames, std::uint64_t extraBlocks,
                               std::uint64_t tail) {
    // For example, height 192 with 2 frames, 3 extra blocks and a tail of 10 gives 512 + 1536 + 2
    // * 49664 + 10 = 101386. The arithmetic is 64-bit throughout, as the height is widened before
    // it is multiplied.
    return 512 + extraBlocks * 512 + frames * (512 + 256 * static_cast<std::uint64_t>(height)) +
           tail;
}

Bytes readAt(ByteSource& source, std::uint64_t offset, std::size_t count) {
    Bytes bytes(count);
    if (!source.seek(offset)) {
        ADD_FAILURE() << "seek to " << offset << " failed";
        return {};
    }
    const std::int64_t got = source.read(bytes);
    // A short read shrinks the result and a negative return empties it, so either shows up as a
    // mismatch when the caller compares bytes.
    bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    return bytes;
}

// The span points into `record`, so the record must outlive it; callers keep it in a named
// variable. A record of height 0 is all palette and gives an empty span.
std::span<const std::uint8_t> indicesOf(const Bytes& record) {
    return std::span(record).subspan(kPaletteSize);
}

std::span<const std::uint8_t> paletteOf(const Bytes& record) {
    return std::span(record).first(kPaletteSize);
}

// Entries are stored low byte first: bytes 0x10, 0x42 read as 0x4210. `entry` must be 0 to 255.
// Bit 15 is kept, which the random pattern's test relies on.
std::uint16_t paletteEntry(const Bytes& record, int entry) {
    return static_cast<std::uint16_t>(record[static_cast<std::size_t>(2 * entry)] |
                                      (record[static_cast<std::size_t>(2 * entry + 1)] << 8));
}

std::vector<std::uint16_t> decode(const Bytes& record, int height) {
    std::vector<std::uint16_t> image(static_cast<std::size_t>(kFrameWidth * height));
    // decodeFrame asks the callback where each row goes. Rows are packed without gaps, so row 3
    // starts at element 768 and pixel (x, y) is image[y * 256 + x].
    decodeFrame(record, height,
                [&](int row) { return image.data() + static_cast<std::ptrdiff_t>(row) * 256; });
    return image;
}

// Fields other than these two keep the defaults of Options.
Options optionsFor(Pattern pattern, int height) {
    Options options;
    options.pattern = pattern;
    options.frameHeight = height;
    return options;
}

// Kept by hand: a pattern added to the enum but not here is skipped by the common content tests
// and the name round trip.
constexpr Pattern kAllPatterns[] = {Pattern::TestCard, Pattern::Random, Pattern::Gradient,
                                    Pattern::Solid};

// ---------------------------------------------------------------------------------------------
// Layout: header, extra blocks, records and tail as the player reads them.

struct LayoutCase {
    // Becomes part of the GoogleTest test name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    int height;
    std::int32_t frames;
    std::uint16_t extraBlocks;
    // Must be shorter than one record, or the reader would count it as a further frame.
    std::uint64_t tail;
    Pattern pattern;
};

// GoogleTest finds this by argument-dependent lookup and prints the name on failure; without it
// the struct would appear as a dump of its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Compares three accounts of one file: the layout worked out by hand in this test, the header and
// geometry as the player's code reads them, and the records makeRecord gives one at a time. An
// agreement between makeFile and fileSize alone would not show that the player can find the
// frames.
TEST_P(LayoutTest, PlayerReaderSeesRequestedHeaderGeometryAndRecords) {
    const LayoutCase& c = GetParam();
    Options options = optionsFor(c.pattern, c.height);
    options.frames = c.frames;
    options.extraBlocks = c.extraBlocks;
    options.tailBytes = c.tail;

    MemorySource source(makeFile(options));
    const std::uint64_t size = source.size();
    // Fatal, because the geometry and the reads below make sense only for a file of the right
    // length.
    ASSERT_EQ(size, expectedFileSize(c.height, static_cast<std::uint64_t>(c.frames), c.extraBlocks,
                                     c.tail));
    EXPECT_EQ(fileSize(options), size);

    HeaderBytes headerBytes{};
    // Reads without a seek, so it has to come before the readAt calls, which move the position.
    ASSERT_EQ(source.read(headerBytes), kFileHeaderSize);
    const FileHeader header = parseHeader(headerBytes);
    EXPECT_EQ(header.extraBlocks, c.extraBlocks);
    EXPECT_EQ(header.frameHeight, c.height);

    // Everything before the first record other than the two fields must be zero.
    const std::uint64_t dataStart = 512 + std::uint64_t{c.extraBlocks} * 512;
    const Bytes prefix = readAt(source, 0, static_cast<std::size_t>(dataStart));
    // Strays are counted and checked once, as the prefix grows to 65536 * 512 bytes, or 32 MiB,
    // with the most extra blocks.
    std::size_t strayBytes = 0;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const bool field =
            i == kExtraBlocksOffset || i == kExtraBlocksOffset + 1 || i == kFrameHeightOffset;
        strayBytes += (!field && prefix[i] != 0) ? 1 : 0;
    }
    EXPECT_EQ(strayBytes, 0u);

    const FrameGeometry geometry = computeGeometry(header, size);
    EXPECT_EQ(geometry.frameWidth, 256);
    EXPECT_EQ(geometry.frameHeight, c.height);
    EXPECT_EQ(static_cast<std::uint64_t>(geometry.dataOffset), dataStart);
    EXPECT_EQ(geometry.frameSize, 512 + 256 * c.height);
    // The tail must not count as a frame. At height 255 a record is 65792 bytes and the longest
    // tail 65791, so two frames stay two; one more byte would make three.
    EXPECT_EQ(geometry.frameCount, c.frames);

    for (std::int32_t n = 0; n < c.frames; ++n) {
        const Bytes stored = readAt(source, static_cast<std::uint64_t>(frameOffset(geometry, n)),
                                    static_cast<std::size_t>(geometry.frameSize));
        // makeRecord is called with the same options as makeFile, so a record stored in the wrong
        // place or order differs here.
        EXPECT_EQ(stored, makeRecord(options, n)) << "record " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LayoutTest,
    ::testing::Values(LayoutCase{"NoFrames", 192, 0, 0, 0, Pattern::TestCard},
                      LayoutCase{"Height0", 0, 5, 0, 0, Pattern::TestCard},
                      LayoutCase{"Height0LongestTail", 0, 3, 1, 511, Pattern::Random},
                      LayoutCase{"Height1ExtrasAndTail", 1, 4, 3, 100, Pattern::Gradient},
                      LayoutCase{"Height192", 192, 3, 0, 0, Pattern::TestCard},
                      LayoutCase{"Height192ExtrasAndTail", 192, 2, 3, 10, Pattern::Solid},
                      LayoutCase{"Height255LongestTail", 255, 2, 0, 512 + 256 * 255 - 1,
                                 Pattern::Random},
                      LayoutCase{"MostExtraBlocks", 192, 1, 65535, 7, Pattern::TestCard},
                      LayoutCase{"MostExtraBlocksHeight255", 255, 2, 65535, 0, Pattern::Gradient}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Frame content common to every pattern.

struct PatternHeight {
    Pattern pattern;
    int height;
};

void PrintTo(const PatternHeight& c, std::ostream* os) {
    *os << patternName(c.pattern) << " at height " << c.height;
}

// The pattern and height together keep the names unique. patternName's text goes in unchanged, so
// it may not contain spaces or hyphens, which GoogleTest refuses in test names.
std::string nameOf(const ::testing::TestParamInfo<PatternHeight>& info) {
    return std::string(patternName(info.param.pattern)) + "Height" +
           std::to_string(info.param.height);
}

// Crosses every listed pattern with every height: the four heights given below make 16 cases.
std::vector<PatternHeight> everyPatternAt(std::initializer_list<int> heights) {
    std::vector<PatternHeight> cases;
    for (const Pattern pattern : kAllPatterns) {
        for (const int height : heights) {
            cases.push_back({pattern, height});
        }
    }
    return cases;
}

class EveryPatternTest : public ::testing::TestWithParam<PatternHeight> {};

// Long enough to pass every period in the patterns (hue turns, the moving block, the gradient's
// blue wave), where a wrap-around could repeat a frame.
constexpr std::int32_t kFramesToCompare = 200;

// Also run at height 0, where a record is nothing but its palette, so every pattern has to change
// its palette from one frame to the next, not just its picture. Only neighbours are compared;
// frames further apart may be equal.
TEST_P(EveryPatternTest, ConsecutiveFramesDiffer) {
    const Options options = optionsFor(GetParam().pattern, GetParam().height);
    Bytes previous = makeRecord(options, 0);
    for (std::int32_t n = 1; n < kFramesToCompare; ++n) {
        Bytes current = makeRecord(options, n);
        ASSERT_NE(current, previous) << "frames " << n - 1 << " and " << n;
        // `current` is not used again in this pass, so its buffer is handed over instead of
        // copied.
        previous = std::move(current);
    }
}

// Makes frame 37 once, then frames 0 to 4, then frame 37 again. A generator that carried a random
// stream or a block position from call to call would give a different second result.
TEST_P(EveryPatternTest, RecordDependsOnlyOnOptionsAndFrameNumber) {
    const Options options = optionsFor(GetParam().pattern, GetParam().height);
    const Bytes first = makeRecord(options, 37);
    // Making other frames in between must not disturb the result: no hidden state.
    for (std::int32_t n = 0; n < 5; ++n) {
        static_cast<void>(makeRecord(options, n));
    }
    EXPECT_EQ(makeRecord(options, 37), first);
    EXPECT_EQ(first.size(), static_cast<std::size_t>(512 + 256 * GetParam().height));
}

INSTANTIATE_TEST_SUITE_P(Patterns, EveryPatternTest,
                         ::testing::ValuesIn(everyPatternAt({0, 1, 192, 255})), nameOf);

// ---------------------------------------------------------------------------------------------
// Test card.

class TestCardHeightTest : public ::testing::TestWithParam<int> {};

// The heights start at 1 because a record of height 0 has no indices to search. At height 1 the
// single row has to hold index 255 in each of the 70 frames.
TEST_P(TestCardHeightTest, EveryFrameUsesIndex255) {
    const Options options = optionsFor(Pattern::TestCard, GetParam());
    for (std::int32_t n = 0; n < 70; ++n) {
        const Bytes record = makeRecord(options, n);
        const auto indices = indicesOf(record);
        ASSERT_NE(std::find(indices.begin(), indices.end(), 255), indices.end()) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Heights, TestCardHeightTest,
                         ::testing::Values(1, 2, 7, 31, 32, 33, 100, 192, 255),
                         [](const auto& info) { return "Height" + std::to_string(info.param); });

TEST(TestCard, PicturesOfDifferentFramesAreAllDistinct) {
    // Compared on indices alone, so the palette's hue turn cannot make frames look different:
    // the moving block repeats its place, so only the drawn frame number keeps these apart.
    const Options options = optionsFor(Pattern::TestCard, 192);
    // A set drops duplicates, so its size reaches 200 only if every pair of frames differs, not
    // just neighbours.
    std::set<Bytes> pictures;
    for (std::int32_t n = 0; n < kFramesToCompare; ++n) {
        const Bytes record = makeRecord(options, n);
        const auto indices = indicesOf(record);
        pictures.emplace(indices.begin(), indices.end());
    }
    EXPECT_EQ(pictures.size(), static_cast<std::size_t>(kFramesToCompare));
}

TEST(TestCard, DecodedPictureShowsManyColours) {
    // A palette left unfilled would decode to a black frame however the indices were drawn.
    const Options options = optionsFor(Pattern::TestCard, 192);
    const auto image = decode(makeRecord(options, 3), 192);
    const std::set<std::uint16_t> colours(image.begin(), image.end());
    // Counts distinct decoded colours, so it needs both a filled palette and indices that make use
    // of it.
    EXPECT_GE(colours.size(), 16u);
}

TEST(TestCard, PaletteChangesBetweenFrames) {
    const Options options = optionsFor(Pattern::TestCard, 192);
    const Bytes a = makeRecord(options, 10);
    const Bytes b = makeRecord(options, 11);
    // Only the palettes are compared, since whole records would differ through the drawn picture
    // alone. std::ranges::equal is used because std::span has no equality operator.
    EXPECT_FALSE(std::ranges::equal(paletteOf(a), paletteOf(b)));
}

// ---------------------------------------------------------------------------------------------
// Random.

TEST(RandomPattern, SeedSelectsTheStream) {
    Options options = optionsFor(Pattern::Random, 64);
    options.seed = 7;
    const Bytes seven = makeRecord(options, 4);
    options.seed = 8;
    const Bytes eight = makeRecord(options, 4);
    EXPECT_NE(seven, eight);
    // Going back to seed 7 after using 8 shows that the seed alone picks the stream and nothing is
    // left over from the previous call.
    options.seed = 7;
    EXPECT_EQ(makeRecord(options, 4), seven);
}

TEST(RandomPattern, NeighbouringFramesAreNotShiftedCopies) {
    // A stream keyed carelessly on seed + frame would make frame n+1 a slice of frame n.
    const Options options = optionsFor(Pattern::Random, 16);
    const Bytes a = makeRecord(options, 5);
    const Bytes b = makeRecord(options, 6);
    // The window is the first 32 palette entries of frame 6, looked for at every byte offset of
    // frame 5. std::search returns the end iterator when there is no match, which is the passing
    // result.
    const auto window = std::span(b).first(64);
    EXPECT_EQ(std::search(a.begin(), a.end(), window.begin(), window.end()), a.end());
}

TEST(RandomPattern, CoversEveryByteValueAndColourBit15) {
    const Options options = optionsFor(Pattern::Random, 255);
    const Bytes record = makeRecord(options, 0);
    const auto indices = indicesOf(record);
    const std::set<std::uint8_t> values(indices.begin(), indices.end());
    // 255 rows hold 65280 indices, about 255 for each value, so an even random stream has
    // practically no chance of missing one.
    EXPECT_EQ(values.size(), 256u);
    int withBit15 = 0;
    for (int entry = 0; entry < kPaletteEntries; ++entry) {
        withBit15 += (paletteEntry(record, entry) & 0x8000) != 0 ? 1 : 0;
    }
    // Bit 15 lies above the three five-bit channels. With random entries about 128 of the 256 have
    // it set; the wide bounds catch a bit that is stuck or masked off without depending on the
    // exact stream.
    EXPECT_GT(withBit15, 64);
    EXPECT_LT(withBit15, 192);
}

// ---------------------------------------------------------------------------------------------
// Gradient and solid.

TEST(GradientPattern, ColumnShowsItsPaletteEntry) {
    const Options options = optionsFor(Pattern::Gradient, 100);
    const Bytes record = makeRecord(options, 9);
    const auto image = decode(record, 100);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 256; ++x) {
            // The decoded pixel in column x must equal palette entry x on every row, so a picture
            // drawn sideways or a row written at the wrong offset fails.
            ASSERT_EQ(image[static_cast<std::size_t>(y * 256 + x)], paletteEntry(record, x))
                << "x " << x << " y " << y;
        }
    }
}

TEST(GradientPattern, PaletteIsASmoothRamp) {
    // Height 0 leaves only the palette, which is all that is examined here.
    const Options options = optionsFor(Pattern::Gradient, 0);
    for (const std::int32_t frame : {0, 31, 62, 1000}) {
        const Bytes record = makeRecord(options, frame);
        // A palette of one colour would pass the step check below, so the two ends must differ
        // too.
        EXPECT_NE(paletteEntry(record, 0), paletteEntry(record, 255)) << "frame " << frame;
        for (int entry = 1; entry < kPaletteEntries; ++entry) {
            const int before = paletteEntry(record, entry - 1);
            const int after = paletteEntry(record, entry);
            for (const int shift : {0, 5, 10}) {
                // Channels are compared separately because neighbouring numbers need not be
                // neighbouring colours: 0x001F to 0x0020 is a step of 1 as a number, but drops the
                // lowest channel from 31 to 0.
                const int step = std::abs(((after >> shift) & 31) - ((before >> shift) & 31));
                ASSERT_LE(step, 1) << "frame " << frame << " entry " << entry;
            }
        }
    }
}

TEST(SolidPattern, EveryPixelIsEntryZero) {
    const Options options = optionsFor(Pattern::Solid, 192);
    for (const std::int32_t frame : {0, 1, 95, 96, 500}) {
        const Bytes record = makeRecord(options, frame);
        const auto indices = indicesOf(record);
        // std::all_of is true for an empty range, so the height must not be 0 for this to mean
        // anything.
        EXPECT_TRUE(std::all_of(indices.begin(), indices.end(), [](auto i) { return i == 0; }))
            << "frame " << frame;
    }
    // With every pixel on entry 0, that entry is the only visible colour, so it is the one that
    // has to change between frames.
    EXPECT_NE(paletteEntry(makeRecord(options, 0), 0), paletteEntry(makeRecord(options, 1), 0));
}

// ---------------------------------------------------------------------------------------------
// Names and option checks.

TEST(PatternNames, EveryPatternRoundTripsThroughItsName) {
    for (const Pattern pattern : kAllPatterns) {
        EXPECT_EQ(parsePattern(patternName(pattern)), pattern) << patternName(pattern);
    }
    // The round trip would still pass if a name were changed on both sides; these lines fix the
    // actual spellings.
    EXPECT_EQ(parsePattern("testcard"), Pattern::TestCard);
    EXPECT_EQ(parsePattern("random"), Pattern::Random);
    EXPECT_EQ(parsePattern("gradient"), Pattern::Gradient);
    EXPECT_EQ(parsePattern("solid"), Pattern::Solid);
}

// Matching is exact: case, inner and leading spaces, extra letters and shortened names all count
// as unknown and give nullopt.
TEST(PatternNames, RejectsAnythingElse) {
    for (const char* name : {"", "TestCard", "SOLID", "test card", "randomx", " solid", "grad"}) {
        EXPECT_EQ(parsePattern(name), std::nullopt) << "'" << name << "'";
    }
}

struct InvalidCase {
    const char* name;
    int height;
    std::int32_t frames;
    std::uint64_t tail;
};

void PrintTo(const InvalidCase& c, std::ostream* os) {
    *os << c.name;
}

class InvalidOptionsTest : public ::testing::TestWithParam<InvalidCase> {};

// Each entry point must check for itself. validate returns a message, makeRecord and makeFile
// throw, and writeFile returns text naming the path and leaves the folder empty. Frame 0 is a
// valid number, so makeRecord's exception comes from the options, even when only the tail or frame
// count is bad.
TEST_P(InvalidOptionsTest, AreRefusedEverywhere) {
    const InvalidCase& c = GetParam();
    Options options;
    options.frameHeight = c.height;
    options.frames = c.frames;
    options.tailBytes = c.tail;

    EXPECT_FALSE(validate(options).empty());
    EXPECT_THROW(static_cast<void>(makeRecord(options, 0)), std::invalid_argument);
    EXPECT_THROW(static_cast<void>(makeFile(options)), std::invalid_argument);

    TempDir dir;
    const std::string path = (dir.path() / "out.qmz").string();
    EXPECT_THAT(writeFile(path, options), HasSubstr(path));
    EXPECT_TRUE(dir.entries().empty());
}

// The tail cases sit one byte past the longest allowed: 512 at height 0, where LayoutTest accepts
// 511. The huge tail would wrap a 64-bit total: 512 + 3072 + (2^64 - 1) comes out as 3583, which
// looks like an ordinary size.
INSTANTIATE_TEST_SUITE_P(
    BadOptions, InvalidOptionsTest,
    ::testing::Values(InvalidCase{"NegativeHeight", -1, 1, 0},
                      InvalidCase{"HeightAbove255", 256, 1, 0},
                      InvalidCase{"NegativeFrames", 192, -1, 0},
                      // A tail of a whole record would be read back as one more frame.
                      InvalidCase{"TailOfAWholeRecord", 192, 1, 512 + 256 * 192},
                      InvalidCase{"TailOfAWholeBarePalette", 0, 1, 512},
                      InvalidCase{"HugeTail", 10, 1, ~std::uint64_t{0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MakeRecord, RefusesNegativeFrameNumber) {
    // Options{} has to be valid for this to test the frame number, as bad options raise the same
    // exception type.
    EXPECT_THROW(static_cast<void>(makeRecord(Options{}, -1)), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------
// Writing to disk.

Bytes readFileWithPlayerReader(const std::string& path) {
    // On failure the caller gets empty bytes, which cannot equal a generated file, since even one
    // with no frames has its 512-byte header.
    FileOpenResult opened = FileReader::open(path);
    if (!opened.file) {
        ADD_FAILURE() << "cannot open " << path << ": " << opened.error;
        return {};
    }
    return readAt(*opened.file, 0, static_cast<std::size_t>(opened.file->size()));
}

struct WriteCase {
    const char* name;
    Options options;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

Options writeOptions(int height, std::int32_t frames, std::uint16_t extra, std::uint64_t tail,
                     Pattern pattern) {
    Options options = optionsFor(pattern, height);
    options.frames = frames;
    options.extraBlocks = extra;
    options.tailBytes = tail;
    // A fixed seed in the shared options lets writeFile and makeFile be compared byte for byte for
    // the random pattern.
    options.seed = 99;
    return options;
}

class WriteFileTest : public ::testing::TestWithParam<WriteCase> {};

// LayoutTest ties makeFile to the layout, so equality with it is enough to check the file on disk.
// The folder listing shows that no temporary outlives a successful write.
TEST_P(WriteFileTest, FileOnDiskMatchesMakeFileAndNothingElseIsLeft) {
    const Options& options = GetParam().options;
    TempDir dir;
    const std::string path = (dir.path() / "clip.qmz").string();

    ASSERT_EQ(writeFile(path, options), "");

    EXPECT_EQ(readFileWithPlayerReader(path), makeFile(options));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.qmz"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, WriteFileTest,
    ::testing::Values(
        WriteCase{"Empty", writeOptions(192, 0, 0, 0, Pattern::TestCard)},
        WriteCase{"BarePalettes", writeOptions(0, 9, 0, 0, Pattern::TestCard)},
        WriteCase{"TestCardWithExtrasAndTail", writeOptions(192, 12, 3, 10, Pattern::TestCard)},
        WriteCase{"RandomTallest", writeOptions(255, 5, 1, 65000, Pattern::Random)},
        WriteCase{"SolidWithMostExtraBlocks", writeOptions(8, 2, 65535, 0, Pattern::Solid)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteFile, ReplacesALongerExistingFileCompletely) {
    TempDir dir;
    const std::string path = (dir.path() / "clip.qmz").string();
    {
        // The inner scope closes the stream, so all the old bytes are on disk before writeFile
        // runs.
        std::ofstream old(path, std::ios::binary);
        old << std::string(200000, 'x');
    }
    // The new file is 512 + 3 * 4608 = 14336 bytes, far below the old 200000, so writing over the
    // old file without cutting it would leave a run of x at the end.
    const Options options = writeOptions(16, 3, 0, 0, Pattern::Gradient);

    ASSERT_EQ(writeFile(path, options), "");

    EXPECT_EQ(readFileWithPlayerReader(path), makeFile(options));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.qmz"});
}

TEST(WriteFile, MissingFolderGivesPathAndReasonAndCreatesNothing) {
    TempDir dir;
    const fs::path missing = dir.path() / "no-such-folder";
    const std::string path = (missing / "clip.qmz").string();

    const std::string error = writeFile(path, writeOptions(16, 3, 0, 0, Pattern::TestCard));

    EXPECT_THAT(error, HasSubstr(path));
    // The expected reason is taken from strerror, not spelled out, so it follows the system's own
    // wording.
    EXPECT_THAT(error, HasSubstr(std::strerror(ENOENT)));
    // writeFile must not create parent folders on its own.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(dir.entries().empty());
}

TEST(WriteFile, FailedRenameRemovesTheTemporaryAndKeepsWhatWasThere) {
    // A folder where the file should go makes the final rename fail after all data is written,
    // the latest point at which a temporary could be left behind.
    TempDir dir;
    const fs::path target = dir.path() / "clip.qmz";
    fs::create_directory(target);
    // The unnamed stream closes at the end of the statement. The file inside would reveal a
    // writeFile that cleared the folder away to make room for its output.
    std::ofstream(target / "keep.txt") << "kept";

    const std::string error =
        writeFile(target.string(), writeOptions(16, 3, 0, 0, Pattern::TestCard));

    EXPECT_THAT(error, HasSubstr(target.string()));
    // The folder itself is the one entry expected; a leftover temporary beside it would be a
    // second.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.qmz"});
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(fs::exists(target / "keep.txt"));
}

TEST(WriteFile, EmptyPathIsRefused) {
    // Only a non-empty message is required, as there is no path for it to name.
    EXPECT_FALSE(writeFile("", Options{}).empty());
}

}  // namespace
}  // namespace qmz::gen
