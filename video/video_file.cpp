/*
 * Converts between the header's raw bytes and its two fields, and derives the frame layout from
 * them and the file size.
 */
#include "video/video_file.h"

#include <algorithm>

namespace qmz {

FileHeader parseHeader(const HeaderBytes& bytes) {
    FileHeader header;
    header.extraBlocks = static_cast<std::uint16_t>(bytes[kExtraBlocksOffset] |
                                                    (bytes[kExtraBlocksOffset + 1] << 8));
    header.frameHeight = bytes[kFrameHeightOffset];
    return header;
}

HeaderBytes encodeHeader(const FileHeader& header) {
    HeaderBytes bytes{};
    bytes[kExtraBlocksOffset] = static_cast<std::uint8_t>(header.extraBlocks & 0xFF);
    bytes[kExtraBlocksOffset + 1] = static_cast<std::uint8_t>(header.extraBlocks >> 8);
    bytes[kFrameHeightOffset] = header.frameHeight;
    return bytes;
}

FrameGeometry computeGeometry(const FileHeader& header, std::uint64_t fileSize) {
    FrameGeometry g;
    g.frameWidth = kFrameWidth;
    g.frameHeight = header.frameHeight;
    g.dataOffset = dataOffsetOf(header);
    g.frameSize = frameSizeOf(g.frameHeight);
    // recordSpanOf reads dataOffset and frameSize, so they are set first. The cap comes before the
    // cast, which could otherwise truncate. With no extra blocks, height 100 and 60000 bytes,
    // 59488 / 26112 gives 2 records.
    g.frameCount = static_cast<std::int32_t>(std::min<std::uint64_t>(
        recordSpanOf(g, fileSize).wholeRecords, static_cast<std::uint64_t>(kMaxFrameCount)));
    return g;
}

}  // namespace qmz
