#include "video/enlarge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qmz {
namespace {

// Each pixel `times` times over, in order, and nothing written past count x times: for the fixed
// factors, the general loop beyond them, and both pixel sizes the callers use.
template <class Pixel>
void checkRepeats(int count, int times) {
    constexpr Pixel kGuard = static_cast<Pixel>(0xA5A5A5A5u);
    std::vector<Pixel> in(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        in[static_cast<std::size_t>(i)] = static_cast<Pixel>(0x01020304u * (i + 1) + i);
    }
    std::vector<Pixel> out(static_cast<std::size_t>(count * times + 4), kGuard);
    repeatEachPixel(in.data(), count, times, out.data());
    for (int i = 0; i < count * times; ++i) {
        ASSERT_EQ(out[static_cast<std::size_t>(i)], in[static_cast<std::size_t>(i / times)])
            << "pixel " << i << " at " << times << "x";
    }
    for (std::size_t i = static_cast<std::size_t>(count * times); i < out.size(); ++i) {
        ASSERT_EQ(out[i], kGuard) << "written past the row at " << times << "x";
    }
}

TEST(Enlarge, RepeatsEachPixelInOrder) {
    for (const int times : {1, 2, 3, 4, 5, 6, 7, 12, 16}) {
        for (const int count : {0, 1, 3, 256}) {
            checkRepeats<std::uint32_t>(count, times);
            checkRepeats<std::uint8_t>(count, times);
        }
    }
}

}  // namespace
}  // namespace qmz
