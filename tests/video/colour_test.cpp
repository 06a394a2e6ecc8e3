#include "video/colour.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "video/video_file.h"

namespace {

struct Channels {
    unsigned red, green, blue;
};

Channels fieldsOf(std::uint32_t colour) {
    return {(colour >> qmz::kRedShift) & qmz::kChannelMask,
            (colour >> qmz::kGreenShift) & qmz::kChannelMask, colour & qmz::kChannelMask};
}

// The word-at-a-time form the window paints with and the RGBA form the page paints with must
// widen every one of the 65,536 codes exactly as widen5 does, bit 15 ignored.
TEST(Colour, EveryCodeWidensAlikeInBothWordForms) {
    for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
        const Channels c = fieldsOf(code);
        const std::uint32_t argb = qmz::rgb32Of(code);
        const std::uint32_t rgba = qmz::rgbaOf(static_cast<std::uint16_t>(code));
        ASSERT_EQ(argb >> 24, 0xFFu) << code;
        ASSERT_EQ((argb >> 16) & 0xFF, qmz::widen5(c.red)) << code;
        ASSERT_EQ((argb >> 8) & 0xFF, qmz::widen5(c.green)) << code;
        ASSERT_EQ(argb & 0xFF, qmz::widen5(c.blue)) << code;
        ASSERT_EQ(rgba & 0xFF, qmz::widen5(c.red)) << code;
        ASSERT_EQ((rgba >> 8) & 0xFF, qmz::widen5(c.green)) << code;
        ASSERT_EQ((rgba >> 16) & 0xFF, qmz::widen5(c.blue)) << code;
        ASSERT_EQ(rgba >> 24, 0xFFu) << code;
    }
}

TEST(Colour, FiveBitChannelsRepeatTheirTopBits) {
    EXPECT_EQ(qmz::widen5(0), 0);
    EXPECT_EQ(qmz::widen5(1), 8);
    EXPECT_EQ(qmz::widen5(16), 132);
    EXPECT_EQ(qmz::widen5(31), 255);
    EXPECT_EQ(qmz::rgb32Of(0xFC00), 0xFFFF0000u);  // bit 15 set: still plain red
}

// A row widens each code as rgb32Of does, in place order, and writes no word past the row.
TEST(Colour, RowWidensEveryCodeInOrderAndStopsAtItsEnd) {
    std::vector<std::uint16_t> row(qmz::kFrameWidth);
    for (std::size_t i = 0; i < row.size(); ++i) {
        row[i] = static_cast<std::uint16_t>(i * 257 + 0x8000 * (i % 2));
    }
    constexpr std::uint32_t kGuard = 0x12345678u;
    std::vector<std::uint32_t> out(row.size() + 1, kGuard);
    qmz::widenRow(row, out);
    for (std::size_t i = 0; i < row.size(); ++i) {
        ASSERT_EQ(out[i], qmz::rgb32Of(row[i])) << i;
    }
    EXPECT_EQ(out.back(), kGuard);

    std::vector<std::uint32_t> shortOut(3, kGuard);
    qmz::widenRow(row, shortOut);  // a shorter output bounds the count
    EXPECT_EQ(shortOut[2], qmz::rgb32Of(row[2]));
}

}  // namespace
