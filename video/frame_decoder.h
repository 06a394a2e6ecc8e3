// Decoding of one frame record (palette + indices) into a 15-bit image.
//
// The image is reached only through a row accessor, `std::uint16_t* rowOf(int row)`, fetched once
// per row with nothing assumed about the distance between rows, so the caller can decode straight
// into a toolkit's image without this code knowing the toolkit. Palette entries are stored as
// they are: no colour conversion, bit 15 carried along.
#pragma once

#include <array>
#include <cassert>
#include <concepts>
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

}  // namespace qmz
