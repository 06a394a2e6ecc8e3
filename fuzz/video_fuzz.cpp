// Fuzz target for the file-format code alone (no Qt): the input is a whole QMZ file in memory.
//
// Memory errors are only half of what it looks for. Every QMZ_FUZZ_CHECK states a property any
// input must have, worked out here from the raw bytes rather than through the code under test, so
// a frame count one too high or too low, or a record counted whole that reads back short, aborts
// the run just as an overflow would.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "video/frame_decoder.h"
#include "video/memory_source.h"
#include "video/video_file.h"

namespace {

// Enough records to reach every path many times; few enough that a large input of 512-byte
// records (frame height 0) still runs in about a millisecond, which keeps the fuzzer fast.
constexpr std::int64_t kMaxRecordsPerInput = 256;

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Reads and decodes record `record`, and compares every pixel with a look-up done here.
void checkRecord(qmz::MemorySource& source, const std::uint8_t* data, std::size_t size,
                 const qmz::FrameGeometry& g, std::int64_t record) {
    const std::int64_t offset = qmz::frameOffset(g, record);
    const auto frameSize = static_cast<std::size_t>(g.frameSize);
    QMZ_FUZZ_CHECK(offset >= 0 && static_cast<std::uint64_t>(offset) + frameSize <= size,
                   "a counted record must lie wholly inside the file");

    // Exactly frameSize bytes on the heap, so a decoder reading past the record trips ASan.
    std::vector<std::uint8_t> bytes(frameSize);
    QMZ_FUZZ_CHECK(source.seek(static_cast<std::uint64_t>(offset)), "seek inside the file");
    const std::int64_t got = source.read(bytes);
    QMZ_FUZZ_CHECK(got == g.frameSize, "a whole record must read back whole");
    QMZ_FUZZ_CHECK(source.position() == static_cast<std::uint64_t>(offset) + frameSize,
                   "a read advances by what it returned");
    QMZ_FUZZ_CHECK(std::memcmp(bytes.data(), data + offset, frameSize) == 0,
                   "a read returns the file's bytes at the position");

    const auto width = static_cast<std::size_t>(qmz::kFrameWidth);
    const auto height = static_cast<std::size_t>(g.frameHeight);
    // Filled rather than left uninitialised, so a pixel the decoder skips is compared as a
    // defined (and most likely wrong) value.
    std::vector<std::uint16_t> image(width * height, 0xA5A5);
    int nextRow = 0;
    qmz::decodeFrame(std::span<const std::uint8_t>(bytes), g.frameHeight, [&](int row) {
        QMZ_FUZZ_CHECK(row == nextRow, "rows are fetched once each, top row first");
        QMZ_FUZZ_CHECK(row >= 0 && row < g.frameHeight, "row inside the frame");
        ++nextRow;
        return image.data() + static_cast<std::size_t>(row) * width;
    });
    QMZ_FUZZ_CHECK(nextRow == g.frameHeight, "every row is fetched");

    const std::uint8_t* palette = data + offset;
    const std::uint8_t* indices = palette + qmz::kPaletteSize;
    for (std::size_t i = 0; i < width * height; ++i) {
        QMZ_FUZZ_CHECK(image[i] == le16(palette + 2 * std::size_t{indices[i]}),
                       "a pixel is its palette entry as stored, bit 15 included");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so a read one byte past the end of the data trips ASan.
    qmz::MemorySource source(std::vector<std::uint8_t>(data, data + size));
    QMZ_FUZZ_CHECK(source.size() == size, "the source reports the data's size");

    const bool playable = qmz::isPlayable(source.size());
    QMZ_FUZZ_CHECK(playable == (size >= 1024), "files of 1024 bytes or more are played");
    if (!playable) {
        return 0;
    }

    qmz::HeaderBytes headerBytes{};
    QMZ_FUZZ_CHECK(source.read(headerBytes) == qmz::kFileHeaderSize,
                   "a playable file holds a whole header");
    const qmz::FileHeader header = qmz::parseHeader(headerBytes);
    QMZ_FUZZ_CHECK(header.extraBlocks == le16(data + 16), "extra blocks: 16-bit LE at byte 16");
    QMZ_FUZZ_CHECK(header.frameHeight == data[32], "frame height: the byte at 32");
    const qmz::FileHeader again = qmz::parseHeader(qmz::encodeHeader(header));
    QMZ_FUZZ_CHECK(
        again.extraBlocks == header.extraBlocks && again.frameHeight == header.frameHeight,
        "encodeHeader is the inverse of parseHeader");

    const qmz::FrameGeometry g = qmz::computeGeometry(header, source.size());
    const std::uint64_t dataOffset = 512 + 512 * std::uint64_t{header.extraBlocks};
    const std::uint64_t frameSize = 512 + 256 * std::uint64_t{header.frameHeight};
    QMZ_FUZZ_CHECK(g.frameWidth == 256, "frames are 256 pixels wide");
    QMZ_FUZZ_CHECK(g.frameHeight == header.frameHeight, "height from the header");
    QMZ_FUZZ_CHECK(static_cast<std::uint64_t>(g.dataOffset) == dataOffset,
                   "records start after the header and the extra blocks");
    QMZ_FUZZ_CHECK(static_cast<std::uint64_t>(g.frameSize) == frameSize,
                   "a record is a palette and one byte per pixel");
    QMZ_FUZZ_CHECK(g.frameCount >= 0, "the frame count is never negative");
    const auto count = static_cast<std::uint64_t>(g.frameCount);
    // Inputs are far below 2 GiB, so the count is never capped and must be exact both ways.
    QMZ_FUZZ_CHECK(count == 0 || count * frameSize + dataOffset <= size,
                   "every counted record fits in the file");
    QMZ_FUZZ_CHECK((count + 1) * frameSize + dataOffset > size,
                   "no whole record is left uncounted");

    const std::int64_t records = std::min<std::int64_t>(g.frameCount, kMaxRecordsPerInput);
    for (std::int64_t record = 0; record < records; ++record) {
        checkRecord(source, data, size, g, record);
    }
    if (g.frameCount > records) {
        // The last record sits nearest the end of the file, where off-by-one faults live.
        checkRecord(source, data, size, g, g.frameCount - 1);
    }

    // Whatever follows the last whole record is a tail, never one more frame.
    const std::int64_t end = qmz::frameOffset(g, g.frameCount);
    const auto endOffset = static_cast<std::uint64_t>(end);
    std::vector<std::uint8_t> beyond(static_cast<std::size_t>(g.frameSize));
    QMZ_FUZZ_CHECK(source.seek(endOffset), "seek to the end of the records");
    const std::int64_t got = source.read(beyond);
    const std::uint64_t left = endOffset < size ? size - endOffset : 0;
    QMZ_FUZZ_CHECK(got >= 0 && static_cast<std::uint64_t>(got) == left && got < g.frameSize,
                   "the read after the last record comes back short, with only the tail");
    return 0;
}
