// Fuzz target for import's sampling clock: made-up time bases, frame steps, stated durations, and
// pictures with any stamps and lengths, as a hostile or damaged file can give them.
//
// Input: num (4 bytes), den (4), frame step (8), a flag byte (bit 0: a duration is stated), the
// stated duration (8), then pictures of 17 bytes each: a flag byte (bit 0: the picture has a
// stamp), its stamp (8) and its length (8); all little-endian. Missing bytes read as zero.
//
// What must hold for every input: the sampling ends; each picture shows at most as many ticks as
// the longest still allows (so the output is bounded by the pictures, never by the stamps); the
// stated duration with its slack bounds it too; pictures are shown in order, and only those given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "conv/picture_clock.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr std::size_t kPictureBytes = 17;
constexpr std::size_t kMaxPictures = 4096;

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t take(std::size_t n) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < n; ++i, ++at_) {
            const std::uint64_t byte = at_ < size_ ? data_[at_] : 0;
            value |= byte << (8 * i);
        }
        return value;
    }
    [[nodiscard]] std::size_t left() const { return at_ < size_ ? size_ - at_ : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::int64_t signedOf(std::uint64_t v) {
    std::int64_t s = 0;
    std::memcpy(&s, &v, sizeof s);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    qmz::conv::ClockSettings settings;
    settings.timeBaseNum = static_cast<std::int32_t>(in.take(4));
    settings.timeBaseDen = static_cast<std::int32_t>(in.take(4));
    settings.frameStep = signedOf(in.take(8));
    const bool stated = (in.take(1) & 1) != 0;
    const std::int64_t duration = signedOf(in.take(8));
    if (stated) {
        settings.statedDuration = duration;
    }
    const std::size_t pictures = std::min(in.left() / kPictureBytes, kMaxPictures);

    using Clock = qmz::conv::PictureClock;
    Clock clock(settings);
    // A picture lasts less than the longest still plus one unit of stamp, which is at most a
    // second; the first tick always shows.
    constexpr std::int64_t kMostTicksEach =
        (Clock::kLongestStill + 1000) / qmz::kFrameMilliseconds + 2;
    const std::int64_t mostTicks = 1 + static_cast<std::int64_t>(pictures) * kMostTicksEach;

    std::size_t added = 0;
    std::int64_t shows = 0;
    std::int64_t lastShown = -1;
    for (;;) {
        const Clock::Step step = clock.next();
        if (step == Clock::Step::End) {
            break;
        }
        if (step == Clock::Step::NeedPicture) {
            if (added < pictures) {
                const bool stamped = (in.take(1) & 1) != 0;
                const std::int64_t stamp = signedOf(in.take(8));
                const std::int64_t length = signedOf(in.take(8));
                clock.add(stamped ? std::optional(stamp) : std::nullopt, length);
                ++added;
            } else {
                clock.endOfPictures();
            }
            continue;
        }
        ++shows;
        QMZ_FUZZ_CHECK(shows <= mostTicks, "the output is bounded by the pictures given");
        QMZ_FUZZ_CHECK(clock.picture() >= 0 && clock.picture() < static_cast<std::int64_t>(added),
                       "only pictures given are shown");
        QMZ_FUZZ_CHECK(clock.picture() >= lastShown, "pictures are shown in order");
        lastShown = clock.picture();
        QMZ_FUZZ_CHECK(clock.ticks() == shows, "every tick shown is counted");
    }
    if (pictures > 0) {
        QMZ_FUZZ_CHECK(shows >= 1, "a video with pictures gives at least its first");
    } else {
        QMZ_FUZZ_CHECK(shows == 0, "no pictures, nothing shown");
    }
    if (stated && duration > 0) {
        // The stated duration plus its slack (2 s, or an eighth), in ticks, bounds the output.
        const std::int64_t expected = std::min(clock.expectedTicks(), mostTicks);
        QMZ_FUZZ_CHECK(shows <= expected + expected / 8 + 2000 / qmz::kFrameMilliseconds + 2,
                       "the stated duration bounds the output");
    }
    return 0;
}
