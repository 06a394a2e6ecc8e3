// The player's colours in the forms FFmpeg takes, and back: 15-bit 5-5-5 entries, bit 15 ignored,
// each 5-bit channel widened to 8 bits as the player widens it (video/colour.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "video/colour.h"

namespace qmz::conv {

// widen5, the channel masks and shifts are the player's own, from video/colour.h, and so is the
// 32-bit word FFmpeg's PAL8 palettes and RGB32 formats hold (rgb32Of).

struct Rgb8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

[[nodiscard]] constexpr Rgb8 rgb8Of(std::uint16_t colour) {
    return {widen5((colour >> kRedShift) & kChannelMask),
            widen5((colour >> kGreenShift) & kChannelMask), widen5(colour & kChannelMask)};
}

// The 5-bit value whose widening is nearest to `value`. The top five bits alone are not always
// it (7 is nearer 8, the widening of 1, than 0; 248 is nearer 247 than 255), so the neighbours are
// tried too; a value that already is a widening maps back to its own five bits.
[[nodiscard]] constexpr unsigned nearest5(std::uint8_t value) {
    const auto distance = [value](unsigned five) {
        const int d = int{widen5(five)} - int{value};
        return d < 0 ? -d : d;
    };
    unsigned best = value >> (8 - kChannelBits);
    if (best < kChannelMask && distance(best + 1) < distance(best)) {
        return best + 1;
    }
    if (best > 0 && distance(best - 1) < distance(best)) {
        return best - 1;
    }
    return best;
}

// The 15-bit colour (bit 15 clear) nearest to an 8-bit one, channel by channel.
[[nodiscard]] constexpr std::uint16_t rgb15Of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint16_t>((nearest5(r) << kRedShift) | (nearest5(g) << kGreenShift) |
                                      nearest5(b));
}

// For each entry of a 256-colour palette, the first entry of the same colour. Duplicate colours
// (bit 15 aside, or simply repeated) are common in QMZ palettes; FFmpeg 5.1's GIF encoder merges
// equal palette entries but then maps some pixels of the merged ones to the wrong colour, so GIF
// pixels only ever use the first of each.
[[nodiscard]] inline std::array<std::uint8_t, 256> firstOfEachColour(
    const std::array<std::uint32_t, 256>& colours) {
    std::array<std::uint8_t, 256> first{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        first[i] = static_cast<std::uint8_t>(
            std::find(colours.begin(), colours.begin() + static_cast<std::ptrdiff_t>(i),
                      colours[i]) -
            colours.begin());
    }
    return first;
}

}  // namespace qmz::conv
