// The frame image a generated record must decode to, worked out from the record's bytes apart
// from the decoder, for tests that compare what the player shows with what it should.
#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

#include "generator/qmz_generator.h"

namespace qmz::test {

inline QImage expectedImage(const gen::Options& options, int record) {
    const std::vector<std::uint8_t> bytes = gen::makeRecord(options, record);
    QImage image(256, options.frameHeight, QImage::Format_RGB555);
    for (int r = 0; r < options.frameHeight; ++r) {
        auto* row = reinterpret_cast<std::uint16_t*>(image.scanLine(r));
        for (int x = 0; x < 256; ++x) {
            const int index = bytes[512 + 256 * r + x];
            row[x] = static_cast<std::uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
        }
    }
    return image;
}

}  // namespace qmz::test
