/*
 * Drives WindowedSource, which serves reads from a loaded part of a file, the way a page would.
 * The caller asks missing() what to fetch for the next read, delivers it through prepareLoad() and
 * loaded(), or reports loadFailed(), and then reads. The source keeps a position that seek() sets
 * and reads advance, and missing() answers for that position. An empty range means there is
 * nothing to fetch, which covers data already held, the end of the file and a failed place alike.
 */
#include "web/windowed_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using qmz::web::ByteRange;
using qmz::web::WindowedSource;

// Bytes 0, 1, 2, ... wrapping at 256: any byte tells where it came from.
std::vector<std::uint8_t> fileBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

// As the page loads: `bytes` found at `offset` when `requested` were asked for.
void load(WindowedSource& source, std::uint64_t offset, std::uint64_t requested,
          std::span<const std::uint8_t> bytes) {
    // prepareLoad() gives the place to write, sized for the bytes really found, so it comes first
    // and the copy must finish before loaded(). Passing the requested count there lets the source
    // notice a short load.
    std::copy(bytes.begin(), bytes.end(), source.prepareLoad(offset, bytes.size()));
    source.loaded(requested);
}

// The range must lie inside the file, as subspan() does not check it; missing() cuts its ranges at
// the file's end.
void loadFrom(WindowedSource& source, const std::vector<std::uint8_t>& file, ByteRange range) {
    load(source, range.offset, range.length,
         std::span(file).subspan(static_cast<std::size_t>(range.offset),
                                 static_cast<std::size_t>(range.length)));
}

TEST(WindowedSource, ReadsOnlyWhatWasLoadedAndAsksForTheRestWithReadAhead) {
    const auto file = fileBytes(1000);
    WindowedSource source(file.size());
    std::array<std::uint8_t, 100> out{};

    // -1 means the bytes are not available, unlike 0, which means the end of the file.
    EXPECT_EQ(source.read(out), -1) << "nothing loaded yet";
    const ByteRange first = source.missing(100, 300);
    EXPECT_EQ(first.offset, 0u);
    EXPECT_EQ(first.length, 300u);
    loadFrom(source, file, first);
    for (int record = 0; record < 3; ++record) {
        // Each record needs 100 bytes and the window holds 300, so nothing is asked for until the
        // third read has used it up.
        EXPECT_EQ(source.missing(100, 300).length, 0u);
        ASSERT_EQ(source.read(out), 100);
        EXPECT_EQ(out[0], static_cast<std::uint8_t>(100 * record));
    }
    const ByteRange next = source.missing(100, 300);
    EXPECT_EQ(next.offset, 300u);
    EXPECT_EQ(next.length, 300u);
}

TEST(WindowedSource, SeekingOutsideTheWindowAsksForThatPlace) {
    const auto file = fileBytes(1000);
    WindowedSource source(file.size());
    loadFrom(source, file, source.missing(100, 100));
    source.seek(850);
    const ByteRange range = source.missing(100, 400);
    EXPECT_EQ(range.offset, 850u);
    EXPECT_EQ(range.length, 150u) << "cut at the end of the file";
    loadFrom(source, file, range);
    std::array<std::uint8_t, 100> out{};
    ASSERT_EQ(source.read(out), 100);
    // The pattern wraps, so byte 850 holds 850 - 3 * 256 = 82.
    EXPECT_EQ(out[0], static_cast<std::uint8_t>(850));
    EXPECT_EQ(source.read(out), 50) << "the tail comes back short";
    EXPECT_EQ(source.read(out), 0);
    EXPECT_EQ(source.missing(100, 400).length, 0u) << "nothing left to load at the end";
}

TEST(WindowedSource, AFailedLoadFailsTheReadThereUntilReloaded) {
    const auto file = fileBytes(1000);
    WindowedSource source(file.size());
    source.seek(200);
    // The failure is remembered for this offset: missing() stops asking, so a caller that loads
    // until nothing is missing does not loop, and read() reports the error. A later successful
    // load clears it.
    source.loadFailed(200);
    EXPECT_EQ(source.missing(100, 100).length, 0u) << "not asked for again";
    std::array<std::uint8_t, 100> out{};
    EXPECT_EQ(source.read(out), -1);
    loadFrom(source, file, {200, 100});
    EXPECT_EQ(source.read(out), 100);
}

TEST(WindowedSource, ALoadShorterThanAskedMeansTheFileShrank) {
    const auto file = fileBytes(1000);
    WindowedSource source(file.size());
    load(source, 0, 400, std::span(file).first(250));
    // 400 bytes were asked for from offset 0 and 250 came, so the file now ends at 250. The reads
    // then give 200, 50 and nothing more to fetch.
    EXPECT_EQ(source.size(), 250u);
    std::array<std::uint8_t, 200> out{};
    EXPECT_EQ(source.read(out), 200);
    EXPECT_EQ(source.read(out), 50);
    EXPECT_EQ(source.missing(200, 200).length, 0u);
}

TEST(WindowedSource, HoldsOffsetsBeyondFourGibibytes) {
    constexpr std::uint64_t kSize = std::uint64_t{5} << 30;
    WindowedSource source(kSize);
    // This position is 5,368,709,110; kept in 32 bits it would become 1,073,741,814 and the range
    // would start there.
    source.seek(kSize - 10);
    const ByteRange range = source.missing(100, 100);
    EXPECT_EQ(range.offset, kSize - 10);
    EXPECT_EQ(range.length, 10u);
    const std::array<std::uint8_t, 10> tail{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Only the ten tail bytes are supplied, so the test needs no buffer anywhere near the file's
    // size.
    load(source, range.offset, range.length, tail);
    std::array<std::uint8_t, 100> out{};
    EXPECT_EQ(source.read(out), 10);
    EXPECT_EQ(out[9], 10);
}

}  // namespace
