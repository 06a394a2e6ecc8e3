/*
 * Checks the arithmetic that turns a QMZ header and a file size into a layout: where the records
 * start, how long each is and how many fit. The header supplies only a count of extra blocks and a
 * frame height, which parseHeader and encodeHeader convert from and to bytes. computeGeometry
 * combines them with the size, and frameOffset locates a record from the result. Many sizes sit on
 * a boundary or beyond 32 bits, where narrower or signed arithmetic would go wrong.
 */
#include "video/video_file.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qmz {
namespace {

// The header fields and file size are the input; the last three members are the expected results.
// In the worked example the offset is 512 + 3 * 512 = 2048 and the record 512 + 256 * 192 = 49,664
// bytes.
struct GeometryCase {
    const char* name;
    std::uint16_t extraBlocks;
    std::uint8_t frameHeight;
    std::uint64_t fileSize;
    std::int32_t dataOffset;
    std::int32_t frameSize;
    std::int32_t frameCount;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace; a
// failure then prints the case's name.
void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << c.name;
}

class GeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryTest, DerivesOffsetsAndCountFromHeaderAndSize) {
    const GeometryCase& c = GetParam();
    const FrameGeometry g = computeGeometry(FileHeader{c.extraBlocks, c.frameHeight}, c.fileSize);
    EXPECT_EQ(g.frameWidth, 256);
    EXPECT_EQ(g.frameHeight, c.frameHeight);
    EXPECT_EQ(g.dataOffset, c.dataOffset);
    EXPECT_EQ(g.frameSize, c.frameSize);
    EXPECT_EQ(g.frameCount, c.frameCount);
}

// Unsigned 64-bit, so that products such as 2048 * GiB are computed without overflow.
constexpr std::uint64_t GiB = 1ULL << 30;

// In the capped case (2^41 - 512) / 512 is 4,294,967,295 records, more than a signed 32-bit count
// can hold. The case names become test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeometryTest,
    ::testing::Values(
        // 997,952 bytes after the data offset hold 20 records; 4,672 bytes are tail.
        GeometryCase{"worked_example", 3, 192, 1'000'000, 2048, 49'664, 20},
        GeometryCase{"no_extra_blocks_starts_after_header", 0, 1, 512 + 768 * 4, 512, 768, 4},
        GeometryCase{"max_extra_blocks", 65535, 0, 33'554'432 + 512 * 7, 33'554'432, 512, 7},
        GeometryCase{"height_zero_is_bare_palettes", 0, 0, 1024, 512, 512, 1},
        GeometryCase{"height_255", 0, 255, 512 + 65'792 * 2, 512, 65'792, 2},
        GeometryCase{"less_than_a_record_gives_zero", 0, 192, 1024, 512, 49'664, 0},
        GeometryCase{"one_byte_short_of_second_record", 0, 1, 512 + 768 * 2 - 1, 512, 768, 1},
        GeometryCase{"tail_is_ignored", 1, 10, 1024 + 3072 * 5 + 3071, 1024, 3072, 5},
        GeometryCase{"data_offset_exactly_at_end", 2, 0, 1536, 1536, 512, 0},
        // Unsigned 32-bit subtraction would wrap here and claim millions of records.
        GeometryCase{"data_offset_past_end", 65535, 192, 1024, 33'554'432, 49'664, 0},
        // Taking the size modulo 2^32 would give 0 records for exactly 4 GiB.
        GeometryCase{"four_gib_is_not_taken_modulo", 0, 0, 4 * GiB, 512, 512,
                     static_cast<std::int32_t>((4 * GiB - 512) / 512)},
        GeometryCase{"two_gib", 0, 255, 2 * GiB, 512, 65'792,
                     static_cast<std::int32_t>((2 * GiB - 512) / 65'792)},
        GeometryCase{"count_capped_at_int32_max", 0, 0, 2048 * GiB, 512, 512, kMaxFrameCount}),
    [](const auto& info) { return std::string(info.param.name); });

// Size alone decides here. A playable file may still hold no whole record, as the 1024-byte case
// of height 192 above shows.
TEST(PlayableSize, StartsAtExactly1024Bytes) {
    EXPECT_FALSE(isPlayable(0));
    EXPECT_FALSE(isPlayable(1023));
    EXPECT_TRUE(isPlayable(1024));
    EXPECT_TRUE(isPlayable(5 * GiB));
}

TEST(Header, ReadsOnlyTheTwoFieldsLittleEndian) {
    HeaderBytes bytes{};
    bytes.fill(0xEE);  // every byte the player must ignore is noise
    bytes[16] = 0x34;
    bytes[17] = 0x12;
    bytes[32] = 200;
    const FileHeader h = parseHeader(bytes);
    EXPECT_EQ(h.extraBlocks, 0x1234);
    EXPECT_EQ(h.frameHeight, 200);
}

TEST(Header, WidthNeverComesFromTheFile) {
    HeaderBytes bytes{};
    bytes.fill(0x7F);
    EXPECT_EQ(computeGeometry(parseHeader(bytes), 1 << 20).frameWidth, 256);
}

TEST(Header, EncodeRoundTripsAndLeavesOtherBytesZero) {
    const FileHeader h{65535, 255};
    const HeaderBytes bytes = encodeHeader(h);
    const FileHeader back = parseHeader(bytes);
    EXPECT_EQ(back.extraBlocks, h.extraBlocks);
    EXPECT_EQ(back.frameHeight, h.frameHeight);
    int nonZero = 0;
    for (std::uint8_t b : bytes) {
        nonZero += b != 0;
    }
    // Extra blocks of 65535 fill two bytes and height 255 one. Values with a zero byte would make
    // this count smaller.
    EXPECT_EQ(nonZero, 3);
}

TEST(FrameOffset, IsDataOffsetPlusRecordTimesSizeIn64Bits) {
    const FrameGeometry g = computeGeometry(FileHeader{3, 192}, 1'000'000);
    EXPECT_EQ(frameOffset(g, 0), 2048);
    EXPECT_EQ(frameOffset(g, 19), 2048 + 19 * 49'664);
    const FrameGeometry big = computeGeometry(FileHeader{0, 255}, 8 * GiB);
    // Held in 64 bits so that the expected product below is too; last * 65,792 would overflow a
    // 32-bit int.
    const std::int64_t last = big.frameCount - 1;
    EXPECT_EQ(frameOffset(big, last), 512 + last * 65'792);
    EXPECT_GT(frameOffset(big, last), std::int64_t{4} * static_cast<std::int64_t>(GiB));
}

}  // namespace
}  // namespace qmz
