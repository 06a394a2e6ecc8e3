// The colours a frame shows: 15-bit 5-5-5 entries with bit 15 ignored, each 5-bit channel widened
// to 8 bits by repeating its top bits, as Qt converts the desktop window's 15-bit image. Every
// place that turns a frame into 8-bit colour (the web page, qmzconv, the tests) widens with this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qmz {

inline constexpr int kChannelBits = 5;
inline constexpr std::uint16_t kChannelMask = 0x1F;
inline constexpr int kRedShift = 10;
inline constexpr int kGreenShift = 5;

[[nodiscard]] constexpr std::uint8_t widen5(unsigned five) {
    return static_cast<std::uint8_t>((five << 3) | (five >> 2));
}

// Opaque RGBA as one word whose bytes, in little-endian memory, are R, G, B, A: what a browser
// canvas's ImageData holds.
[[nodiscard]] constexpr std::uint32_t rgbaOf(std::uint16_t colour) {
    return 0xFF000000u | std::uint32_t{widen5(colour & kChannelMask)} << 16 |
           std::uint32_t{widen5((colour >> kGreenShift) & kChannelMask)} << 8 |
           widen5((colour >> kRedShift) & kChannelMask);
}

// Opaque 0xAARRGGBB (Qt's RGB32) by masks and shifts on the whole word: the same widening as
// widen5, in a form the compiler turns into vector code across a row.
[[nodiscard]] constexpr std::uint32_t rgb32Of(std::uint32_t colour) {
    return 0xFF000000u | (colour & 0x7C00u) << 9 | (colour & 0x7000u) << 4 |
           (colour & 0x03E0u) << 6 | (colour & 0x0380u) << 1 | (colour & 0x001Fu) << 3 |
           (colour & 0x001Cu) >> 2;
}

// A decoded row widened word by word with rgb32Of into `out`, which holds at least as many words.
// In a little-endian machine's memory each word is the bytes B, G, R, 0xFF: what GStreamer calls
// BGRx and Qt calls RGB32.
inline void widenRow(std::span<const std::uint16_t> in, std::span<std::uint32_t> out) {
    const std::size_t count = in.size() < out.size() ? in.size() : out.size();
    // Whole blocks of a fixed count are what an -O2 build turns into vector code (it leaves a loop
    // of unknown count scalar, four times slower); the few pixels past the last block go singly.
    constexpr std::size_t kBlock = 16;
    const std::size_t whole = count / kBlock * kBlock;
    const std::uint16_t* from = in.data();
    std::uint32_t* to = out.data();
    for (std::size_t i = 0; i < whole; i += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k) {
            to[i + k] = rgb32Of(from[i + k]);
        }
    }
    for (std::size_t i = whole; i < count; ++i) {
        to[i] = rgb32Of(from[i]);
    }
}

}  // namespace qmz
