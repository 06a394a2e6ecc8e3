// The sampler's clock fed made-up time stamps: which picture shows at each 78 ms tick, and that
// no stamp a file can hold makes the output unbounded, drops the rest, or overflows.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "conv/picture_clock.h"
#include "tests/support/case_name.h"

namespace qmz::conv {
namespace {

using qmz::test::PrintTo;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// Safety net for a clock that never ends: far more ticks than any case here should give.
constexpr std::int64_t kRunaway = 1'000'000;

struct Picture {
    std::optional<std::int64_t> stamp;
    std::int64_t length = 0;
};

// The picture number shown at each tick, feeding pictures whenever the clock asks.
std::vector<std::int64_t> run(const ClockSettings& settings, const std::vector<Picture>& pictures,
                              PictureClock* out = nullptr) {
    PictureClock clock(settings);
    std::vector<std::int64_t> shown;
    std::size_t next = 0;
    while (static_cast<std::int64_t>(shown.size()) < kRunaway) {
        const PictureClock::Step step = clock.next();
        if (step == PictureClock::Step::End) {
            break;
        }
        if (step == PictureClock::Step::NeedPicture) {
            if (next < pictures.size()) {
                clock.add(pictures[next].stamp, pictures[next].length);
                ++next;
            } else {
                clock.endOfPictures();
            }
            continue;
        }
        shown.push_back(clock.picture());
    }
    if (out != nullptr) {
        *out = clock;
    }
    return shown;
}

// Milliseconds throughout unless a case says otherwise.
ClockSettings ms(std::int64_t frameStep = 40, std::optional<std::int64_t> stated = std::nullopt) {
    ClockSettings s;
    s.timeBaseNum = 1;
    s.timeBaseDen = 1000;
    s.frameStep = frameStep;
    s.statedDuration = stated;
    return s;
}

// 25 pictures a second from `first`, `count` of them.
std::vector<Picture> steady(std::int64_t first, int count, std::int64_t step = 40) {
    std::vector<Picture> pictures;
    for (int i = 0; i < count; ++i) {
        pictures.push_back({first + i * step, step});
    }
    return pictures;
}

TEST(PictureClock, ShowsThePictureShowingAtEachTick) {
    // 1 s at 25 a second: at tick n (78 n ms) picture floor(78 n / 40) shows; 13 ticks.
    const std::vector<std::int64_t> shown = run(ms(), steady(0, 25));
    ASSERT_EQ(shown.size(), 13u);
    for (std::size_t n = 0; n < shown.size(); ++n) {
        EXPECT_EQ(shown[n], static_cast<std::int64_t>(78 * n / 40)) << "tick " << n;
    }
}

TEST(PictureClock, StartsAtTheFirstStampWhateverItIs) {
    EXPECT_EQ(run(ms(), steady(5'000'000, 25)), run(ms(), steady(0, 25)));
    EXPECT_EQ(run(ms(), steady(-7'000, 25)), run(ms(), steady(0, 25)));
    EXPECT_EQ(run(ms(), steady(kMax - 2'000, 25)), run(ms(), steady(0, 25)))
        << "stamps near the top of 64 bits";
}

TEST(PictureClock, AShortVideoStillGivesItsFirstPicture) {
    EXPECT_EQ(run(ms(), {{0, 10}}), std::vector<std::int64_t>{0});
    EXPECT_TRUE(run(ms(), {}).empty());
}

TEST(PictureClock, PicturesWithoutStampsFollowByOneFrameStep) {
    std::vector<Picture> pictures(25, Picture{std::nullopt, 0});
    EXPECT_EQ(run(ms(), pictures), run(ms(), steady(0, 25)));
}

// Each case: pictures whose stamps jump, and how many ticks the output may have at most. A jump
// forward or backward joins the pictures after it on at once, so the output is what the
// pictures themselves hold, never the length of the gap.
struct JumpCase {
    std::string name;
    ClockSettings settings;
    std::vector<Picture> pictures;
    std::int64_t mostTicks;
    std::int64_t jumps;
    std::int64_t lastShown;  // the last picture to show: nothing after a jump is lost
};

std::vector<Picture> joined(std::int64_t secondStart) {
    std::vector<Picture> pictures = steady(0, 50);  // 2 s
    for (const Picture& p : steady(secondStart, 50)) {
        pictures.push_back(p);
    }
    return pictures;
}

std::vector<JumpCase> jumpCases() {
    // 4 s of pictures: 52 ticks, and a few more for the joins.
    constexpr std::int64_t kFourSeconds = 4000 / 78 + 2;
    ClockSettings ts;  // MPEG-TS: 90 kHz stamps, 33 bits that wrap
    ts.timeBaseNum = 1;
    ts.timeBaseDen = 90'000;
    ts.frameStep = 3600;
    std::vector<Picture> wrapped;
    for (int i = 0; i < 50; ++i) {
        wrapped.push_back({126'000 + i * 3600, 3600});
    }
    for (int i = 0; i < 50; ++i) {  // the second clip, taken as wrapped: 2^33 ahead
        wrapped.push_back({(std::int64_t{1} << 33) + 126'000 + i * 3600, 3600});
    }
    std::vector<Picture> lastTooLong = steady(0, 25);
    lastTooLong.back().length = kMax;
    std::vector<Picture> edges = {{0, 40}, {kMax, 40}, {kMin, 40}, {kMax - 1, kMax}, {-1, -1}};
    return {
        {"one hour ahead", ms(), joined(3'600'000), kFourSeconds, 1, 99},
        {"10^12 ms ahead", ms(), joined(1'000'000'000'000), kFourSeconds, 1, 99},
        {"backwards to the start", ms(), joined(0), kFourSeconds, 1, 99},
        {"backwards before the start", ms(), joined(-50'000), kFourSeconds, 1, 99},
        {"TS clips joined, read as a 33-bit wrap", ts, wrapped, kFourSeconds, 1, 99},
        // The last picture (960 ms) is taken as one frame step long, so it ends before the
        // tick at 1014 ms.
        {"a huge length on the last picture", ms(), lastTooLong, 1000 / 78 + 1, 0, 23},
        // Each of the four after the first jumps and follows by 40 ms: 0, 40, 80, 120, 160;
        // the ticks at 0, 78 and 156 show pictures 0, 1 and 3.
        {"stamps at the ends of 64 bits", ms(), edges, 3, 4, 3},
    };
}

class PictureClockJumps : public ::testing::TestWithParam<JumpCase> {};

TEST_P(PictureClockJumps, JoinThePicturesOnAndBoundTheOutput) {
    const JumpCase& c = GetParam();
    PictureClock clock(c.settings);
    const std::vector<std::int64_t> shown = run(c.settings, c.pictures, &clock);
    EXPECT_LE(static_cast<std::int64_t>(shown.size()), c.mostTicks);
    EXPECT_EQ(clock.jumps(), c.jumps);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), c.lastShown);
    for (std::size_t n = 1; n < shown.size(); ++n) {
        EXPECT_GE(shown[n], shown[n - 1]) << "tick " << n << " went back";
    }
}

INSTANTIATE_TEST_SUITE_P(Stamps, PictureClockJumps, ::testing::ValuesIn(jumpCases()),
                         [](const ::testing::TestParamInfo<JumpCase>& info) {
                             std::string name;
                             for (const char c : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(PictureClock, APauseUpToTenSecondsIsKept) {
    // A still of 9 s between two pictures is meant: it shows for its 9 s, ticks 0 to 115, and
    // the next picture at tick 116 (9048 ms).
    const std::vector<std::int64_t> shown = run(ms(), {{0, 40}, {9'000, 100}});
    ASSERT_EQ(shown.size(), 117u);
    EXPECT_EQ(shown[115], 0);
    EXPECT_EQ(shown[116], 1);
}

TEST(PictureClock, StopsAtTheStatedDurationWithSlack) {
    // The container says 2 s, but the stamps go on (one picture a second for an hour, each
    // within the jump limit): sampling stops at 2 s plus its slack of 2 s.
    std::vector<Picture> pictures;
    for (int s = 0; s < 3600; ++s) {
        pictures.push_back({s * 1000, 1000});
    }
    PictureClock clock(ms(1000, 2000));
    const std::vector<std::int64_t> shown = run(ms(1000, 2000), pictures, &clock);
    EXPECT_EQ(shown.size(), (4000u + 77) / 78);
    EXPECT_TRUE(clock.cutAtStatedDuration());
    EXPECT_EQ(clock.expectedTicks(), (2000 + 77) / 78);

    PictureClock whole(ms(40, 1000));
    EXPECT_EQ(run(ms(40, 1000), steady(0, 25), &whole).size(), 13u);
    EXPECT_FALSE(whole.cutAtStatedDuration()) << "a file within its duration is not cut";
}

// A part of the input by time, a still asked to last, and a folder's long stills: which picture
// each tick shows.
struct TimingCase {
    std::string name;
    ClockSettings settings;
    std::vector<Picture> pictures;
    std::vector<std::int64_t> shown;  // the picture at each tick
    bool pastTheEnd = false;
};

ClockSettings timed(std::int64_t start, std::optional<std::int64_t> length,
                    std::optional<std::int64_t> origin = std::nullopt) {
    ClockSettings s = ms();
    s.startMilliseconds = start;
    s.lengthMilliseconds = length;
    s.origin = origin;
    return s;
}

ClockSettings lone(std::int64_t still, std::int64_t start = 0) {
    ClockSettings s = timed(start, std::nullopt);
    s.loneStillMilliseconds = still;
    return s;
}

// Picture floor((start + 78 n) / 40) of a steady 25 a second, for `ticks` ticks.
std::vector<std::int64_t> steadyFrom(std::int64_t start, std::int64_t ticks) {
    std::vector<std::int64_t> shown;
    for (std::int64_t n = 0; n < ticks; ++n) {
        shown.push_back((start + 78 * n) / 40);
    }
    return shown;
}

std::vector<TimingCase> timingCases() {
    ClockSettings folder = ms(20'000);
    folder.longestStillMilliseconds = 20'000;
    // Read from a key picture at 1.96 s, as after a seek, with the stamps' origin at 0.
    std::vector<Picture> afterSeek;
    for (const Picture& p : steady(1'960, 50)) {
        afterSeek.push_back(p);
    }
    return {
        // 2 s in, 1 s long: 13 ticks from picture 50.
        {"a part from 2 s for 1 s", timed(2'000, 1'000), steady(0, 250), steadyFrom(2'000, 13)},
        {"a part to the end", timed(9'000, std::nullopt), steady(0, 250), steadyFrom(9'000, 13)},
        {"a part read after a seek", timed(2'000, 1'000, 0), afterSeek,
         [] {
             std::vector<std::int64_t> shown;
             for (const std::int64_t picture : steadyFrom(2'000, 13)) {
                 shown.push_back(picture - 49);  // numbered from the picture at 1.96 s
             }
             return shown;
         }()},
        {"a part after the end", timed(5'000, 1'000), steady(0, 25), {}, true},
        // 5 s of one picture are 65 ticks (the last at 4992 ms).
        {"a lone picture asked to last 5 s",
         lone(5'000),
         {{0, 40}},
         std::vector<std::int64_t>(65, 0)},
        {"a lone picture from 4 s of 5",
         lone(5'000, 4'000),
         {{0, 40}},
         std::vector<std::int64_t>(13, 0)},
        {"a lone picture starting after it", lone(5'000, 6'000), {{0, 40}}, {}, true},
        // The still is for a lone picture only: a video keeps its pictures' lengths.
        {"a video with a still asked", lone(5'000), steady(0, 25), steadyFrom(0, 13)},
        // 20 s each, beyond the 10 s a stamp may leap: no joins, 513 ticks.
        {"a folder's stills of 20 s",
         folder,
         {{0, 20'000}, {20'000, 20'000}},
         [] {
             std::vector<std::int64_t> shown;
             for (std::int64_t n = 0; n < 513; ++n) {
                 shown.push_back(78 * n / 20'000);
             }
             return shown;
         }()},
    };
}

class PictureClockTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(PictureClockTiming, ShowsThePartAskedFor) {
    const TimingCase& c = GetParam();
    PictureClock clock(c.settings);
    EXPECT_EQ(run(c.settings, c.pictures, &clock), c.shown);
    EXPECT_EQ(clock.startedPastTheEnd(), c.pastTheEnd);
    EXPECT_EQ(clock.jumps(), 0);
}

INSTANTIATE_TEST_SUITE_P(Parts, PictureClockTiming, ::testing::ValuesIn(timingCases()),
                         [](const ::testing::TestParamInfo<TimingCase>& info) {
                             std::string name;
                             for (const char c : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(PictureClock, ExpectsTheTicksOfThePartWithinTheStatedDuration) {
    // 10 s stated: from 2 s, 1 s is 13 ticks; from 9 s to the end, 13; from 12 s, none.
    const auto expected = [](std::int64_t start, std::optional<std::int64_t> length) {
        ClockSettings s = timed(start, length);
        s.statedDuration = 10'000;
        return PictureClock(s).expectedTicks();
    };
    EXPECT_EQ(expected(2'000, 1'000), 13);
    EXPECT_EQ(expected(9'000, std::nullopt), 13);
    EXPECT_EQ(expected(12'000, std::nullopt), 0);
    EXPECT_EQ(expected(0, std::nullopt), (10'000 + 77) / 78);
}

TEST(PictureClock, OddTimeBasesAndTicksBeyondSixtyFourBitsEnd) {
    ClockSettings huge;
    huge.timeBaseNum = 1;
    huge.timeBaseDen = std::numeric_limits<std::int32_t>::max();
    huge.frameStep = kMax;
    // Every tick is 78 ms of 2^31 units a second; a last picture of the longest length gives
    // 10 s of ticks at most.
    EXPECT_LE(run(huge, {{0, kMax}}).size(), 10'000u / 78 + 2);

    // Stamps a thousand seconds apart would let one picture outlast the longest still by far.
    ClockSettings coarse;
    coarse.timeBaseNum = 1000;
    coarse.timeBaseDen = 1;
    EXPECT_LE(run(coarse, {{0, 1}, {1, 1}, {2, 1}}).size(), 10'000u / 78 + 2);

    ClockSettings bad;
    bad.timeBaseNum = 0;
    bad.timeBaseDen = -5;
    EXPECT_EQ(run(bad, steady(0, 25)), run(ms(), steady(0, 25)))
        << "an impossible time base is taken as milliseconds";
}

}  // namespace
}  // namespace qmz::conv
