// Decoding of one frame record (palette + indices) into a 15-bit image, or in one pass into
// 32-bit colour.
//
// The 15-bit image is reached only through a row accessor, `std::uint16_t* rowOf(int row)`, fetched
// once per row with nothing assumed about the distance between rows, so the caller can decode
// straight into a toolkit's image without this code knowing the toolkit. Palette entries are stored
// as they are: no colour conversion, bit 15 carried along.
#pragma once

#include <array>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

#include "video/video_file.h"

namespace qmz {

template <class RowAccess>
requires std::invocable<RowAccess&, int> &&
    std::same_as<std::invoke_result_t<RowAccess&, int>, std::uint16_t*> void
    decodeFrame(std::span<const std::uint8_t> record, std::int32_t frameHeight, RowAccess&& rowOf) {
    assert(frameHeight >= 0 && frameHeight <= kMaxFrameHeight);
    assert(record.size() >= static_cast<std::size_t>(frameSizeOf(frameHeight)));

    // The palette is little-endian on disk; gather it once so the pixel loop is one look-up each.
    std::array<std::uint16_t, kPaletteEntries> palette;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = paletteEntry(record, i);
    }

    const std::uint8_t* index = record.data() + kPaletteSize;
    for (std::int32_t row = 0; row < frameHeight; ++row) {
        std::uint16_t* out = rowOf(row);
        for (std::int32_t x = 0; x < kFrameWidth; ++x) {
            out[x] = palette[*index++];
        }
    }
}

// A record's palette in 32-bit colour (rgb32Of), widened once so that each pixel is then one
// look-up.
using WidePalette = std::array<std::uint32_t, kPaletteEntries>;
[[nodiscard]] WidePalette widePaletteOf(std::span<const std::uint8_t> record);

// The record in 32-bit colour, one look-up per pixel through its wide palette, written straight
// into the caller's rows: row r's kFrameWidth words start `strideBytes` bytes after row r-1's (a
// toolkit's bytes per line, a multiple of 4 and at least a row's width; negative for bottom-up
// images). In a little-endian machine's memory each word is the bytes B, G, R, 0xFF, what
// GStreamer calls BGRx, VLC RV32 and Qt RGB32; the colours are exactly decodeFrame's widened by
// widenRow.
void decodeFrameRgb32(std::span<const std::uint8_t> record, std::int32_t frameHeight,
                      std::uint32_t* firstRow, std::ptrdiff_t strideBytes);

}  // namespace qmz
