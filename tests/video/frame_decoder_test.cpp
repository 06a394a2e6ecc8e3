/*
 * Feeds decodeFrame records built in memory and checks the 16-bit pixels it writes. A record is a
 * 512-byte palette of 256 little-endian entries, followed by one index byte per pixel, 256 to a
 * row. The decoder asks a callback for each row's address, and here the callback hands out rows of
 * a GuardedImage, which counts the requests and surrounds the pixels with known words. Tests set
 * palette and indices first, decode, then look at pixels, guards and the count.
 */
#include "video/frame_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qmz {
namespace {

// A frame image whose rows sit apart, with guard words between them, so a decoder that assumed
// contiguous rows or wrote past a row's end would be caught.
class GuardedImage {
public:
    static constexpr std::uint16_t kGuard = 0xDEAD;
    // Four guard words on each side of a row: in a stride of 264, words 4 to 259 are pixels.
    static constexpr int kStride = kFrameWidth + 8;

    // The extra row is all guard, so writing one row too many lands in owned memory and is
    // noticed, and height 0 still has words to check. Pixels start as the guard value too, so one
    // never written reads 0xDEAD.
    explicit GuardedImage(int height)
        : height_(height), words_(static_cast<std::size_t>(kStride) * (height + 1), kGuard) {}

    std::uint16_t* row(int r) {
        ++rowFetches;
        return words_.data() + static_cast<std::ptrdiff_t>(r) * kStride + 4;
    }
    std::uint16_t at(int x, int r) const { return words_[r * kStride + 4 + x]; }
    bool guardsIntact() const {
        for (int r = 0; r < height_ + 1; ++r) {
            for (int i = 0; i < kStride; ++i) {
                const bool inRow = r < height_ && i >= 4 && i < 4 + kFrameWidth;
                if (!inRow && words_[r * kStride + i] != kGuard) {
                    return false;
                }
            }
        }
        return true;
    }

    int rowFetches = 0;

private:
    int height_;
    std::vector<std::uint16_t> words_;
};

std::vector<std::uint8_t> makeRecord(int height) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(frameSizeOf(height)), 0);
}

void setEntry(std::vector<std::uint8_t>& rec, int index, std::uint16_t value) {
    rec[2 * index] = static_cast<std::uint8_t>(value & 0xFF);
    rec[2 * index + 1] = static_cast<std::uint8_t>(value >> 8);
}

void decode(const std::vector<std::uint8_t>& rec, int height, GuardedImage& image) {
    decodeFrame(rec, height, [&](int r) { return image.row(r); });
}

TEST(FrameDecoder, Index255ReadsTheLastTwoPaletteBytes) {
    auto rec = makeRecord(1);
    rec[510] = 0x21;
    rec[511] = 0x43;
    // Index 255 selects the palette bytes at 2 * 255 = 510 and 511, low byte first, giving 0x4321.
    // Pixel 6 keeps index 0 and must become entry 0, which is zero.
    rec[512 + 7] = 255;
    GuardedImage image(1);
    decode(rec, 1, image);
    EXPECT_EQ(image.at(7, 0), 0x4321);
    EXPECT_EQ(image.at(6, 0), 0x0000);
}

TEST(FrameDecoder, CarriesBit15AsStored) {
    auto rec = makeRecord(1);
    // The two entries differ only in bit 15, so a decoder that masked it off would make both
    // pixels 0x7C00.
    setEntry(rec, 1, 0xFC00);
    setEntry(rec, 2, 0x7C00);
    rec[512] = 1;
    rec[513] = 2;
    GuardedImage image(1);
    decode(rec, 1, image);
    EXPECT_EQ(image.at(0, 0), 0xFC00);
    EXPECT_EQ(image.at(1, 0), 0x7C00);
}

TEST(FrameDecoder, AllZeroIndicesPaintEntryZeroEverywhere) {
    const int height = 255;
    auto rec = makeRecord(height);
    setEntry(rec, 0, 0x1234);
    setEntry(rec, 1, 0x7FFF);
    GuardedImage image(height);
    decode(rec, height, image);
    for (int r = 0; r < height; ++r) {
        for (int x = 0; x < kFrameWidth; ++x) {
            ASSERT_EQ(image.at(x, r), 0x1234) << "pixel " << x << "," << r;
        }
    }
    EXPECT_TRUE(image.guardsIntact());
}

TEST(FrameDecoder, RowZeroIsTopAndEveryPixelComesFromItsOwnIndexByte) {
    const int height = 3;
    auto rec = makeRecord(height);
    for (int i = 0; i < 256; ++i) {
        // The largest product, 255 * 97 = 24,735, stays below 0x8000, so all 256 entries are
        // distinct and a wrong index cannot pass unnoticed.
        setEntry(rec, i, static_cast<std::uint16_t>(0x8000 | (i * 97)));
    }
    for (int r = 0; r < height; ++r) {
        for (int x = 0; x < kFrameWidth; ++x) {
            // The sum wraps at 256, as the expected index below does: x = 100 in row 2 gives 400,
            // stored as 144. The 50 per row makes swapped rows visible.
            rec[512 + 256 * r + x] = static_cast<std::uint8_t>(x * 3 + r * 50);
        }
    }
    GuardedImage image(height);
    decode(rec, height, image);
    for (int r = 0; r < height; ++r) {
        for (int x = 0; x < kFrameWidth; ++x) {
            const int index = (x * 3 + r * 50) & 0xFF;
            ASSERT_EQ(image.at(x, r), static_cast<std::uint16_t>(0x8000 | (index * 97)))
                << "pixel " << x << "," << r;
        }
    }
    EXPECT_EQ(image.rowFetches, height);
    EXPECT_TRUE(image.guardsIntact());
}

TEST(FrameDecoder, HeightZeroTouchesNoRow) {
    auto rec = makeRecord(0);
    // A record of height 0 is a bare palette; filling it with noise gives the decoder something to
    // write if it wrongly touched a row.
    rec.assign(rec.size(), 0xAB);
    GuardedImage image(0);
    decode(rec, 0, image);
    EXPECT_EQ(image.rowFetches, 0);
    EXPECT_TRUE(image.guardsIntact());
}

}  // namespace
}  // namespace qmz
