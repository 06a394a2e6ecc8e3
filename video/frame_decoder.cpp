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

    const WidePalette palette = widePaletteOf(record);
    const std::ptrdiff_t strideWords =
        strideBytes / static_cast<std::ptrdiff_t>(sizeof(std::uint32_t));
    const std::uint8_t* index = record.data() + kPaletteSize;
    for (std::int32_t row = 0; row < frameHeight; ++row) {
        std::uint32_t* out = firstRow + row * strideWords;
        for (std::int32_t x = 0; x < kFrameWidth; ++x) {
            out[x] = palette[index[x]];
        }
        index += kFrameWidth;
    }
}

}  // namespace qmz
