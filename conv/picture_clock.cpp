#include "conv/picture_clock.h"

#include <algorithm>
#include <limits>

namespace qmz::conv {

namespace {

// Wide enough for a 64-bit stamp times a 64-bit time base; GCC and Clang both have it.
__extension__ using Wide = __int128;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMillisecondsPerSecond = 1000;
constexpr std::int64_t kDefaultFrameMilliseconds = 40;  // 25 a second, FFmpeg's own guess
// Slack beyond a stated duration: stamps and durations are rounded, and the last picture's
// length is often left out of it.
constexpr std::int64_t kSlackMilliseconds = 2'000;
constexpr std::int64_t kSlackFraction = 8;
// Far beyond any real video (2^40 ticks is some 2,700 years), and small enough that the tick
// instant's product stays inside 128 bits.
constexpr std::int64_t kLastTick = std::int64_t{1} << 40;
// The latest start a part may have, as many milliseconds as there are ticks: the instant's
// product stays inside 128 bits.
constexpr std::int64_t kLatestStart = kLastTick;

// The ticks that begin within `ms` milliseconds.
std::int64_t ticksIn(std::int64_t ms) {
    return ms / kFrameMilliseconds + (ms % kFrameMilliseconds != 0 ? 1 : 0);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? kInt64Max : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

}  // namespace

PictureClock::PictureClock(const ClockSettings& settings)
    : num_(settings.timeBaseNum), den_(settings.timeBaseDen) {
    // A time base is a ratio of two 32-bit numbers, as FFmpeg keeps it; that keeps every
    // product below within 128 bits. One coarser than a second would let a single unit of
    // stamp outlast the longest still.
    constexpr std::int64_t kLargestTerm = std::numeric_limits<std::int32_t>::max();
    if (num_ <= 0 || den_ <= 0 || num_ > kLargestTerm || den_ > kLargestTerm || num_ > den_) {
        num_ = 1;
        den_ = kMillisecondsPerSecond;
    }
    longest_ = std::max<std::int64_t>(
        1, fromMilliseconds(std::max(kLongestStill, settings.longestStillMilliseconds)));
    origin_ = settings.origin;
    start_ = std::clamp<std::int64_t>(settings.startMilliseconds, 0, kLatestStart);
    if (settings.lengthMilliseconds) {
        tickCount_ = ticksIn(std::max<std::int64_t>(*settings.lengthMilliseconds, 1));
    }
    if (settings.loneStillMilliseconds && *settings.loneStillMilliseconds > 0) {
        loneStill_ = settings.loneStillMilliseconds;
    }
    // A guessed frame rate may be absurd too; a frame step is never longer than a still.
    step_ = std::min(longest_,
                     settings.frameStep > 0
                         ? settings.frameStep
                         : std::max<std::int64_t>(1, fromMilliseconds(kDefaultFrameMilliseconds)));
    if (settings.statedDuration && *settings.statedDuration > 0) {
        const std::int64_t stated = *settings.statedDuration;
        const std::int64_t slack =
            std::max(fromMilliseconds(kSlackMilliseconds), stated / kSlackFraction);
        limit_ = saturatingAdd(stated, slack);
        // The ticks from the start to the stated end, with stated ms = stated * num * 1000 / den.
        const Wide ms = static_cast<Wide>(stated) * num_ * kMillisecondsPerSecond / den_ - start_;
        const Wide ticks = ms > 0 ? (ms + kFrameMilliseconds - 1) / kFrameMilliseconds : 0;
        expected_ = static_cast<std::int64_t>(std::min<Wide>(ticks, kInt64Max));
        if (tickCount_) {
            expected_ = std::min(expected_, *tickCount_);
        }
    }
}

std::int64_t PictureClock::fromMilliseconds(std::int64_t ms) const {
    // Saturated to a quarter of the range so that a sum of two stays representable.
    constexpr std::int64_t kCeiling = kInt64Max / 4;
    const Wide units =
        static_cast<Wide>(ms) * den_ / (static_cast<Wide>(num_) * kMillisecondsPerSecond);
    return static_cast<std::int64_t>(std::min<Wide>(units, kCeiling));
}

std::optional<std::int64_t> PictureClock::tickTime(std::int64_t n) const {
    if (n > kLastTick) {
        return std::nullopt;
    }
    // start + n * 78 ms in stamp units: (start + n * 78) * den / (1000 * num), all below 2^127.
    const Wide numerator = (static_cast<Wide>(n) * kFrameMilliseconds + start_) * den_;
    const Wide denominator = static_cast<Wide>(num_) * kMillisecondsPerSecond;
    const Wide result = (numerator + denominator / 2) / denominator;
    if (result > kInt64Max) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(result);
}

void PictureClock::add(std::optional<std::int64_t> stamp, std::int64_t length) {
    std::int64_t start = 0;
    if (!started_) {
        started_ = true;
        if (!origin_) {
            origin_ = stamp.value_or(0);
        } else if (stamp && __builtin_sub_overflow(*stamp, *origin_, &start)) {
            start = 0;
        }
    } else {
        const std::int64_t follow = saturatingAdd(lastStart_, step_);
        std::int64_t sinceOrigin = 0;
        std::int64_t placed = 0;
        const bool representable = stamp &&
                                   !__builtin_sub_overflow(*stamp, *origin_, &sinceOrigin) &&
                                   !__builtin_add_overflow(sinceOrigin, shift_, &placed);
        if (!stamp) {
            start = follow;
        } else if (!representable || placed < lastStart_ || placed - lastStart_ > longest_) {
            start = follow;
            ++jumps_;
            std::int64_t shift = 0;
            if (representable && !__builtin_sub_overflow(start, sinceOrigin, &shift)) {
                shift_ = shift;
            }
        } else {
            start = placed;
        }
    }
    lastStart_ = start;
    const std::int64_t end =
        saturatingAdd(start, length > 0 && length <= longest_ ? length : step_);
    const std::int64_t number = added_++;
    if (!hasHeld_) {
        hasHeld_ = true;
        heldNumber_ = number;
        heldEnd_ = end;
        return;
    }
    if (hasComing_) {  // added without asking: the one waiting never shows
        heldNumber_ = number - 1;
        heldEnd_ = comingEnd_;
    }
    hasComing_ = true;
    comingStart_ = start;
    comingEnd_ = end;
}

void PictureClock::endOfPictures() {
    ended_ = true;
}

PictureClock::Step PictureClock::next() {
    for (;;) {
        if (!hasHeld_) {
            return ended_ ? Step::End : Step::NeedPicture;
        }
        if (tickCount_ && tick_ >= *tickCount_) {
            return Step::End;
        }
        if (ended_ && added_ == 1 && loneStill_) {
            if (start_ + tick_ * kFrameMilliseconds < *loneStill_) {
                ++tick_;
                return Step::Show;
            }
            return end();
        }
        const std::optional<std::int64_t> instant = tickTime(tick_);
        if (!instant) {
            return end();
        }
        if (limit_ && *instant >= *limit_) {
            cut_ = hasComing_ || !ended_ || *instant < heldEnd_;
            return end();
        }
        if (hasComing_) {
            if (*instant < comingStart_) {
                ++tick_;
                return Step::Show;
            }
            ++heldNumber_;
            heldEnd_ = comingEnd_;
            hasComing_ = false;
            continue;
        }
        if (!ended_) {
            return Step::NeedPicture;
        }
        // A video shorter than a tick still gives its first picture; a part that starts
        // after the end gives nothing.
        if (*instant < heldEnd_ || (tick_ == 0 && start_ == 0)) {
            ++tick_;
            return Step::Show;
        }
        return end();
    }
}

PictureClock::Step PictureClock::end() {
    pastEnd_ = tick_ == 0;
    return Step::End;
}

}  // namespace qmz::conv
