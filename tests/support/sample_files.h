// The files tests play and refuse: the options of those most tests play (a random picture in every
// record, the same for the same seed, so each frame differs from its neighbours and a wrong record
// shows at once), and the bytes of files cut short or holding nothing but a header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "generator/qmz_generator.h"
#include "video/video_file.h"

namespace qmz::test {

inline gen::Options randomFile(int height, int frames, std::uint32_t seed = 7) {
    gen::Options o;
    o.frameHeight = height;
    o.frames = frames;
    o.pattern = gen::Pattern::Random;
    o.seed = seed;
    return o;
}

// A file of `size` bytes: `header`, then `fill` in every byte after it. Made at its full size and
// the header copied in, rather than grown from the header, which g++ 12's optimiser takes for a
// copy past the header's end (-Warray-bounds).
inline std::vector<std::uint8_t> headerThen(const FileHeader& header, std::size_t size,
                                            std::uint8_t fill = 0) {
    std::vector<std::uint8_t> bytes(size, fill);
    const HeaderBytes h = encodeHeader(header);
    std::copy_n(h.begin(), std::min(size, h.size()), bytes.begin());
    return bytes;
}

}  // namespace qmz::test
