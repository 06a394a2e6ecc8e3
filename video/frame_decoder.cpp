#include "video/frame_decoder.h"

#include <cstdlib>

#include "video/colour.h"

namespace qmz {

WidePalette widePaletteOf(std::span<const std::uint8_t> record) {
    assert(record.size() >= static_cast<std::size_t>(kPaletteSize));
    WidePalette wide;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        wide[i] = rgb32Of(paletteEntry(record, i));
    }
    return wide;
}

void decodeFrameRgb32(std::span<const std::uint8_t> record, std::int32_t frameHeight,
                      std::uint32_t* firstRow, std::ptrdiff_t strideBytes) {
    assert(frameHeight >= 0 && frameHeight <= kMaxFrameHeight);
    assert(record.size() >= static_cast<std::size_t>(frameSizeOf(frameHeight)));
    assert(strideBytes % static_cast<std::ptrdiff_t>(sizeof(std::uint32_t)) == 0);
    assert(std::abs(strideBytes) >=
           static_cast<std::ptrdiff_t>(kFrameWidth * sizeof(std::uint32_t)));

    static_assert(kFrameWidth % 4 == 0);
    const WidePalette palette = widePaletteOf(record);
    const std::ptrdiff_t strideWords =
        strideBytes / static_cast<std::ptrdiff_t>(sizeof(std::uint32_t));
    const std::uint8_t* index = record.data() + kPaletteSize;
    for (std::int32_t row = 0; row < frameHeight; ++row) {
        std::uint32_t* out = firstRow + row * strideWords;
        // Four look-ups, then their four stores: the indices are bytes, which any store may alias
        // as far as the compiler knows, so written a pixel at a time each look-up would have to
        // follow the store before it (a fifth slower).
        for (std::int32_t x = 0; x < kFrameWidth; x += 4) {
            const std::uint32_t first = palette[index[x]];
            const std::uint32_t second = palette[index[x + 1]];
            const std::uint32_t third = palette[index[x + 2]];
            const std::uint32_t fourth = palette[index[x + 3]];
            out[x] = first;
            out[x + 1] = second;
            out[x + 2] = third;
            out[x + 3] = fourth;
        }
        index += kFrameWidth;
    }
}

}  // namespace qmz
