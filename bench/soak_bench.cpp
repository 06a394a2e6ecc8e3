// A long run looking for slow leaks: 100,000 ticks over a looping set of generated files of
// different heights (0 and 255 among them) and zooms, each played to its end before the next is
// opened, with the real ImageView converting and painting every frame in a shown window.
//
// Resident memory is read once the set has been played through once (and at least 1,000 ticks
// have run), so that every size of picture, buffer and cache has been met, then every 10,000
// ticks and at the end. Open descriptors are counted before the first file and after the last
// is closed.
//
// Usage: soak_bench [ticks]   (100000 unless given). Exits 1 if resident memory grew by more
// than 1 MiB after the warm-up or a descriptor leaked.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

constexpr const char* kTool = "soak_bench";
constexpr long kDefaultTicks = 100'000;
constexpr long kMinWarmUpTicks = 1'000;
constexpr long kSampleEvery = 10'000;
constexpr long kGoalGrowthKiB = 1024;
constexpr long kTicksPerRateReadout = 13;  // one second at 78 ms a tick

struct Sample {
    std::string name;
    int zoom;
    qmz::gen::Options options;
};

std::vector<Sample> sampleSet() {
    using qmz::gen::Pattern;
    const auto make = [](int height, std::int32_t frames, Pattern pattern) {
        qmz::gen::Options o;
        o.frameHeight = height;
        o.frames = frames;
        o.pattern = pattern;
        return o;
    };
    qmz::gen::Options odd = make(120, 250, Pattern::Random);
    odd.extraBlocks = 3;
    odd.tailBytes = 100;
    odd.seed = 9;
    return {
        {"h0.qmz", 1, make(0, 500, Pattern::Solid)},
        {"h255.qmz", 6, make(255, 150, Pattern::Random)},
        {"h192.qmz", 2, make(192, 300, Pattern::TestCard)},
        {"h1.qmz", 3, make(1, 400, Pattern::Gradient)},
        {"h120.qmz", 4, odd},
    };
}

}  // namespace

int main(int argc, char* argv[]) {
    qmz::bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    const long total = argc > 1 ? std::atol(argv[1]) : kDefaultTicks;

    qmz::bench::ScratchDir dir;
    std::vector<Sample> set = sampleSet();
    std::vector<std::string> paths;
    for (const Sample& s : set) {
        paths.push_back(qmz::bench::makeSample(kTool, dir, s.name, s.options));
    }

    qmz::bench::PlayerRig rig;
    const int fdBefore = qmz::bench::openDescriptorCount();
    const long rssStart = qmz::bench::statusKiB("VmRSS");

    const auto began = std::chrono::steady_clock::now();
    std::size_t next = 0;
    long opens = 0;
    long shown = 0;
    long warmUpAt = -1;
    long rssWarm = -1;
    std::vector<std::pair<long, long>> samples;
    for (long tick = 1; tick <= total; ++tick) {
        if (!rig.player.isPlaying()) {
            if (warmUpAt < 0 && opens >= static_cast<long>(set.size()) && tick > kMinWarmUpTicks) {
                warmUpAt = tick - 1;
                rssWarm = qmz::bench::statusKiB("VmRSS");
            }
            rig.setZoom(set[next].zoom);
            const OpenOutcome outcome = rig.player.open(paths[next]);
            if (outcome.status != OpenStatus::Playing) {
                qmz::bench::die(kTool, "cannot play " + paths[next] + ": " + outcome.reason);
            }
            ++opens;
            next = (next + 1) % set.size();
        }
        rig.player.tick();
        QApplication::processEvents();
        shown += rig.player.isPlaying() ? 1 : 0;
        if (tick % kTicksPerRateReadout == 0) {
            rig.player.rateTick();
        }
        if (tick % kSampleEvery == 0) {
            samples.emplace_back(tick, qmz::bench::statusKiB("VmRSS"));
        }
    }
    const long rssEnd = qmz::bench::statusKiB("VmRSS");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    rig.player.stop();
    QApplication::processEvents();
    const int fdAfter = qmz::bench::openDescriptorCount();

    std::printf(
        "soak_bench: %ld ticks (%ld frames shown, %ld files opened, set of %zu: heights "
        "0/255/192/1/120 at zooms 1/6/2/3/4) in %.1f s\n",
        total, shown, opens, set.size(), seconds);
    std::printf("  VmRSS: %ld KiB before the first file\n", rssStart);
    if (warmUpAt < 0) {
        qmz::bench::die(kTool, "too few ticks to finish the warm-up");
    }
    std::printf("  VmRSS: %ld KiB after warm-up (tick %ld, one pass over the set)\n", rssWarm,
                warmUpAt);
    for (const auto& [tick, kib] : samples) {
        std::printf("  VmRSS: %ld KiB at tick %ld\n", kib, tick);
    }
    const long growth = rssEnd - rssWarm;
    std::printf("  VmRSS: %ld KiB at the end; growth since warm-up %+ld KiB\n", rssEnd, growth);
    std::printf("  open descriptors: %d before, %d after\n", fdBefore, fdAfter);
    const bool memoryOk = growth <= kGoalGrowthKiB;
    const bool fdsOk = fdAfter <= fdBefore;
    std::printf("goal: growth <= 1 MiB: %s\n", memoryOk ? "met" : "MISSED");
    std::printf("goal: no descriptor leaked: %s\n", fdsOk ? "met" : "MISSED");
    return memoryOk && fdsOk ? 0 : 1;
}
