// The options of the files most tests play: a random picture in every record, the same for the same
// seed, so each frame differs from its neighbours and a wrong record shows at once.
#pragma once

#include <cstdint>

#include "tools/qmz_generator.h"

namespace qmz::test {

inline gen::Options randomFile(int height, int frames, std::uint32_t seed = 7) {
    gen::Options o;
    o.frameHeight = height;
    o.frames = frames;
    o.pattern = gen::Pattern::Random;
    o.seed = seed;
    return o;
}

}  // namespace qmz::test
