// Fuzz target for the GIF palette rule: each palette entry is replaced by the first entry of the
// same colour, so the GIF encoder never sees two entries of one colour in use.
//
// Input: a QMZ palette, 256 little-endian 16-bit entries (missing bytes read as zero), widened
// to the player's colours as export widens them.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "conv/colour.h"
#include "fuzz/fuzz_check.h"
#include "video/frame_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, qmz::kPaletteSize> palette{};
    std::copy_n(data, std::min(size, palette.size()), palette.begin());
    const qmz::WidePalette colours = qmz::widePaletteOf(palette);
    const std::array<std::uint8_t, 256> first = qmz::conv::firstOfEachColour(colours);
    std::array<bool, 256> used{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::size_t to = first[i];
        QMZ_FUZZ_CHECK(to <= i, "an entry is replaced by one at or before it");
        QMZ_FUZZ_CHECK(colours[to] == colours[i], "the replacement has the same colour");
        QMZ_FUZZ_CHECK(first[to] == to, "a replacement is the first of its colour");
        used[to] = true;
    }
    for (std::size_t a = 0; a < colours.size(); ++a) {
        for (std::size_t b = a + 1; b < colours.size(); ++b) {
            QMZ_FUZZ_CHECK(!(used[a] && used[b] && colours[a] == colours[b]),
                           "no two entries in use share a colour");
        }
    }
    return 0;
}
