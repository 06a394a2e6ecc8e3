/*
 * Checks the arithmetic that keeps parallel exports within the machine's memory. The tests follow
 * the figures in turn: the estimate for one export, the free memory parsed from meminfo text, the
 * number of jobs that fit, and the text that reports a size. Inputs are fixed numbers and strings,
 * so the results do not depend on the machine running them.
 */
#include "conv/ffmpeg/job_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using qmz::conv::ExportFormat;
using qmz::conv::kMebibyte;

constexpr std::uint64_t kGiB = 1024 * kMebibyte;

TEST(JobMemory, EstimatesLieAtOrAboveTheMeasuredPeaks) {
    // Whole-process peaks measured on 2 cores for 255 rows (bench/conv_memory.sh), against
    // which the estimate may be up to a third higher, never lower.
    struct Case {
        ExportFormat format;
        int zoom;
        std::uint64_t measured;
    };
    const Case cases[] = {
        {ExportFormat::Mp4, 2, 59 * kMebibyte},    {ExportFormat::Mp4, 4, 207 * kMebibyte},
        {ExportFormat::Mp4, 8, 633 * kMebibyte},   {ExportFormat::Mp4, 12, 1358 * kMebibyte},
        {ExportFormat::Mkv, 4, 199 * kMebibyte},   {ExportFormat::Mkv, 8, 694 * kMebibyte},
        {ExportFormat::Mkv, 16, 2212 * kMebibyte}, {ExportFormat::Gif, 16, 113 * kMebibyte},
        {ExportFormat::Png, 16, 111 * kMebibyte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(static_cast<int>(c.format)) + " zoom " +
                     std::to_string(c.zoom));
        const std::uint64_t estimate = qmz::conv::exportMemory(c.format, c.zoom, 255, 2);
        EXPECT_GE(estimate, c.measured);
        // The flat 64 MiB gives small exports room that a third alone would not: a measured 59 MiB
        // may be estimated at up to about 142 MiB, and 2212 MiB at up to about 3013.
        EXPECT_LE(estimate, c.measured + c.measured / 3 + 64 * kMebibyte);
    }
    // x264's threads, and so its memory, grow with the cores; the others' do not.
    EXPECT_GT(qmz::conv::exportMemory(ExportFormat::Mp4, 8, 255, 64),
              qmz::conv::exportMemory(ExportFormat::Mp4, 8, 255, 2));
    EXPECT_EQ(qmz::conv::exportMemory(ExportFormat::Mkv, 8, 255, 64),
              qmz::conv::exportMemory(ExportFormat::Mkv, 8, 255, 2));
    // Fewer rows, less memory.
    EXPECT_LT(qmz::conv::exportMemory(ExportFormat::Mkv, 16, 16, 2),
              qmz::conv::exportMemory(ExportFormat::Mkv, 16, 255, 2));
}

TEST(JobMemory, ReadsMemAvailableOrNothing) {
    struct Case {
        std::string meminfo;
        std::optional<std::uint64_t> bytes;
    };
    // Zero is a real answer and differs from nothing: jobsFor cuts to one job on 0 but leaves the
    // request alone on nullopt. The name must match from the start of its line, the kB unit is
    // required, and a number too big for 64 bits gives nothing rather than a wrapped value.
    const Case cases[] = {
        {"MemTotal:       24576000 kB\nMemFree:         1000 kB\nMemAvailable:   20000000 kB\n",
         std::uint64_t{20000000} * 1024},
        {"MemAvailable: 0 kB\n", 0},
        {"MemAvailable:   512 kB", 512 * 1024},
        {"MemTotal:       24576000 kB\n", std::nullopt},
        {"MemAvailable:   12x kB\n", std::nullopt},
        {"MemAvailable:   12\n", std::nullopt},
        {"MemAvailable:   99999999999999999999 kB\n", std::nullopt},
        {"XMemAvailable:  100 kB\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meminfo);
        EXPECT_EQ(qmz::conv::memAvailableIn(c.meminfo), c.bytes);
    }
}

// The count is 7/8 of the free memory divided by the need, rounded down, then held between one and
// the request. With 8 GiB free and 3 GiB a job, 7 / 3 gives 2; with 30 GiB a job it gives 0,
// raised to 1.
TEST(JobMemory, LowersTheJobsOnlyWhenTheirMemoryPassesWhatIsFree) {
    struct Case {
        int requested;
        std::uint64_t need;
        std::optional<std::uint64_t> available;
        int jobs;
        // True only when jobs ends below requested, so a single job that is too big still reports
        // false.
        bool lowered;
    };
    const Case cases[] = {
        // 64 MP4s at zoom 8 with 20 GiB free: 7/8 of it holds 26 of 0.66 GiB.
        {64, 680 * kMebibyte, 20 * kGiB, 26, true},
        {8, 680 * kMebibyte, 20 * kGiB, 8, false},
        {4, 3 * kGiB, 8 * kGiB, 2, true},
        // One job runs whatever it needs.
        {4, 30 * kGiB, 8 * kGiB, 1, true},
        {1, 30 * kGiB, 8 * kGiB, 1, false},
        {4, 1 * kGiB, 0, 1, true},
        // Nothing known: as asked.
        {64, 3 * kGiB, std::nullopt, 64, false},
        {64, 0, 1 * kGiB, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.requested) + " jobs of " + std::to_string(c.need));
        const qmz::conv::JobLimit limit = qmz::conv::jobsFor(c.requested, c.need, c.available);
        EXPECT_EQ(limit.jobs, c.jobs);
        EXPECT_EQ(limit.lowered, c.lowered);
    }
}

TEST(JobMemory, SaysSizesInMebibytesOrGibibytes) {
    EXPECT_EQ(qmz::conv::memoryText(1), "1 MiB");
    EXPECT_EQ(qmz::conv::memoryText(680 * kMebibyte), "680 MiB");
    // Sizes round up to whole MiB, but the unit is chosen from the bytes before rounding, hence
    // 1024 MiB and not 1.0 GiB.
    EXPECT_EQ(qmz::conv::memoryText(1023 * kMebibyte + 1), "1024 MiB");
    EXPECT_EQ(qmz::conv::memoryText(kGiB), "1.0 GiB");
    EXPECT_EQ(qmz::conv::memoryText(20 * kGiB + 300 * kMebibyte), "20.3 GiB");
}

}  // namespace
