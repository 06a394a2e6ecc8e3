// Which decoded picture shows at each of the player's ticks (0, 78, 156, ... ms), from the time
// stamps a file gives, which may be missing, repeated, running backwards, leaping hours ahead
// (two recordings joined, a damaged stamp, a 33-bit wrap) or near the ends of 64 bits.
//
// The rules, so that the output is bounded by what the file really holds:
//  - a picture without a stamp follows the one before by one frame step;
//  - a stamp before the previous one, or more than kLongestStill after it, is a discontinuity:
//    the picture follows the one before by one frame step, and later stamps keep that shift;
//  - the last picture shows for its own length, one frame step if it states none or more than
//    kLongestStill;
//  - where the container states its duration exactly, nothing is sampled beyond it plus slack;
//  - the ticks may begin later than the first picture and stop after a length (a part of a video
//    imported by time), and a lone picture may be asked to last longer than one tick;
//  - every sum and product is checked, and an instant beyond 64 bits ends the sampling.
// Plain C++, no FFmpeg, so that tests and the fuzzer can feed it any stamps at all.
#pragma once

#include <cstdint>
#include <optional>

#include "video/video_file.h"

namespace qmz::conv {

struct ClockSettings {
    // Seconds per stamp unit, num / den: both from 1 to 2^31 - 1 and at most a second (others
    // are taken as 1/1000).
    std::int64_t timeBaseNum = 1;
    std::int64_t timeBaseDen = 1000;
    // A picture's length in stamp units where stamps leave it open; 25 a second if not positive.
    std::int64_t frameStep = 0;
    // The container's exact duration in stamp units, when it states one.
    std::optional<std::int64_t> statedDuration;
    // The stamp time is counted from; the first picture's stamp when absent. Given when reading
    // starts part of the way in, so that the first picture read is not taken for the start.
    std::optional<std::int64_t> origin;
    // Milliseconds from the origin to the first tick, and how long the ticks go on (no end when
    // absent): the part imported.
    std::int64_t startMilliseconds = 0;
    std::optional<std::int64_t> lengthMilliseconds;
    // How long, in milliseconds, a picture that turns out to be the only one shows; its own
    // length when absent. It may be longer than kLongestStill: a person asked for it.
    std::optional<std::int64_t> loneStillMilliseconds;
    // Longest a picture may show before the next one's stamp counts as a jump, in milliseconds;
    // never less than kLongestStill. Raised where the stamps are import's own (a folder's
    // pictures, each shown as long as asked).
    std::int64_t longestStillMilliseconds = 0;
};

class PictureClock {
public:
    // Longest a picture may show before the next one's stamp counts as a jump, in milliseconds.
    static constexpr std::int64_t kLongestStill = 10'000;

    enum class Step {
        Show,         // picture() shows at this tick
        NeedPicture,  // call add() or endOfPictures() first
        End,
    };

    explicit PictureClock(const ClockSettings& settings);

    // The next picture in presentation order, with its stamp and stated length (stamp units;
    // 0 or less when unknown).
    void add(std::optional<std::int64_t> stamp, std::int64_t length);
    void endOfPictures();
    [[nodiscard]] Step next();

    // The number (from 0, in the order added) of the picture shown at the last Show.
    [[nodiscard]] std::int64_t picture() const { return heldNumber_; }
    [[nodiscard]] std::int64_t ticks() const { return tick_; }
    // Stamps treated as discontinuities so far.
    [[nodiscard]] std::int64_t jumps() const { return jumps_; }
    // True when the sampling ended at the stated duration with pictures still to come.
    [[nodiscard]] bool cutAtStatedDuration() const { return cut_; }
    // The tick count the stated duration gives (within the part asked for), or 0.
    [[nodiscard]] std::int64_t expectedTicks() const { return expected_; }
    // True when the ticks were to begin after every picture had ended: nothing was shown.
    [[nodiscard]] bool startedPastTheEnd() const { return pastEnd_; }

private:
    // Tick n's instant in stamp units from the origin, rounded to the nearest unit; empty beyond
    // 64 bits.
    [[nodiscard]] std::optional<std::int64_t> tickTime(std::int64_t n) const;
    [[nodiscard]] std::int64_t fromMilliseconds(std::int64_t ms) const;
    // Ends the ticks, noting whether any was shown.
    Step end();

    std::int64_t num_;
    std::int64_t den_;
    std::int64_t step_;
    std::int64_t longest_;
    std::optional<std::int64_t> limit_;  // no instant at or past this is sampled
    std::int64_t expected_ = 0;
    std::optional<std::int64_t> origin_;  // as set, or the first stamp once it comes
    std::int64_t start_ = 0;              // milliseconds
    std::optional<std::int64_t> tickCount_;
    std::optional<std::int64_t> loneStill_;

    bool started_ = false;
    std::int64_t shift_ = 0;  // added to (stamp - origin) by the discontinuities so far
    std::int64_t lastStart_ = 0;
    std::int64_t added_ = 0;

    bool hasHeld_ = false;
    std::int64_t heldNumber_ = -1;
    std::int64_t heldEnd_ = 0;
    bool hasComing_ = false;
    std::int64_t comingStart_ = 0;
    std::int64_t comingEnd_ = 0;
    bool ended_ = false;
    bool cut_ = false;
    bool pastEnd_ = false;
    std::int64_t tick_ = 0;
    std::int64_t jumps_ = 0;
};

}  // namespace qmz::conv
