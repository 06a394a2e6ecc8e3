// Peak memory of the player playing a 1 MiB file and a sparse file of over 4 GiB. The player holds
// one record and one picture at a time, so both peaks should be the same: a difference means
// something grows with the file's size or with the number of frames played.
//
// Each case runs in a process of its own (this program starts itself again with --case), since a
// peak can only be read for a whole process and one case's peak would hide the other's.
//
// The sparse file is a real header followed by a hole: its frames read back as zeros (black,
// with an all-black palette), which costs the player the same per frame as any picture. By
// default the player plays its first 1,000 frames, then seeks to 3,000 frames before the end and
// plays to the end: that covers reading from the start, a seek to a 64-bit offset past 4 GiB, and
// the end of the file, in a few seconds. --whole plays every one of its ~86,000 frames instead,
// about a minute here, for the same peak, as a check on that claim.
//
// Usage: memory_bench [--whole]. Exits 1 when the peaks differ by more than 2 MiB.
#include <QApplication>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "ui/image_view.h"

extern char** environ;

namespace {

constexpr const char* kTool = "memory_bench";
constexpr int kFrameHeight = 192;
constexpr std::uint64_t kSmallSize = 1ull << 20;
constexpr std::uint64_t kSparseSize = (4ull << 30) + (1ull << 20);
constexpr std::int32_t kFramesFromStart = 1'000;
constexpr std::int32_t kFramesAtEnd = 3'000;
constexpr long kGoalKiB = 2 * 1024;
constexpr int kTicksPerRateReadout = 13;  // one second at 78 ms a tick

struct CaseResult {
    long peakKiB = -1;    // VmHWM
    long maxrssKiB = -1;  // getrusage's view of the same peak
    long startKiB = -1;   // VmRSS once Qt and the window are up, before the file is opened
    long frames = -1;
    double seconds = -1;
};

// Plays the file like the window would, with the picture on screen, one tick after another.
int runCase(const std::string& path, bool whole) {
    qmz::bench::useOffscreenPlatform();
    int argc = 1;
    char name[] = "memory_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    qmz::bench::PlayerRig rig;
    const long startKiB = qmz::bench::statusKiB("VmRSS");

    const auto began = std::chrono::steady_clock::now();
    const OpenOutcome outcome = rig.player.open(path);
    if (outcome.status != OpenStatus::Playing) {
        qmz::bench::die(kTool, "cannot play " + path + ": " + outcome.reason);
    }
    const std::int32_t count = rig.player.frameGeometry().frameCount;
    long shown = 0;
    long ticks = 0;
    const auto tick = [&] {
        rig.player.tick();
        QApplication::processEvents();
        shown += rig.player.isPlaying() ? 1 : 0;
        if (++ticks % kTicksPerRateReadout == 0) {
            rig.player.rateTick();
        }
    };
    if (!whole && count > kFramesFromStart + kFramesAtEnd) {
        while (rig.player.isPlaying() && rig.player.currentFrameIndex() < kFramesFromStart) {
            tick();
        }
        rig.sbSeek->setValue(count - kFramesAtEnd);
        if (rig.player.currentFrameIndex() != count - kFramesAtEnd) {
            qmz::bench::die(kTool, "the seek near the end did not take");
        }
    }
    while (rig.player.isPlaying()) {
        tick();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld %ld %ld %ld %.3f\n", qmz::bench::statusKiB("VmHWM"), usage.ru_maxrss, startKiB,
                shown, seconds);
    return 0;
}

CaseResult spawnCase(const std::string& path, bool whole) {
    int out[2];
    if (pipe(out) != 0) {
        qmz::bench::die(kTool, std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> words = {"memory_bench", "--case", path};
    if (whole) {
        words.emplace_back("--whole");
    }
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        qmz::bench::die(kTool, std::string("cannot start a case: ") + std::strerror(spawned));
    }
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    CaseResult r;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%ld %ld %ld %ld %lf", &r.peakKiB, &r.maxrssKiB, &r.startKiB,
                    &r.frames, &r.seconds) != 5) {
        qmz::bench::die(kTool, "the case for " + path + " failed");
    }
    return r;
}

void printCase(const char* label, const CaseResult& r) {
    std::printf(
        "  %-44s peak %7ld KiB (ru_maxrss %ld KiB), at start %ld KiB, %ld frames in "
        "%.1f s\n",
        label, r.peakKiB, r.maxrssKiB, r.startKiB, r.frames, r.seconds);
}

}  // namespace

int main(int argc, char* argv[]) {
    bool whole = false;
    std::string casePath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--whole") {
            whole = true;
        } else if (arg == "--case" && i + 1 < argc) {
            casePath = argv[++i];
        } else {
            qmz::bench::die(kTool, "usage: memory_bench [--whole]");
        }
    }
    if (!casePath.empty()) {
        return runCase(casePath, whole);
    }

    qmz::bench::ScratchDir dir;
    // 21 records of 49,664 bytes and a tail make exactly 1 MiB.
    qmz::gen::Options small;
    small.frameHeight = kFrameHeight;
    small.pattern = qmz::gen::Pattern::Random;
    const std::uint64_t record = qmz::gen::recordSize(small);
    small.frames = static_cast<std::int32_t>((kSmallSize - qmz::kFileHeaderSize) / record);
    small.tailBytes = kSmallSize - qmz::kFileHeaderSize - record * small.frames;
    const std::string smallPath = qmz::bench::makeSample(kTool, dir, "small.qmz", small);

    qmz::gen::Options header;
    header.frameHeight = kFrameHeight;
    header.frames = 0;
    const std::string sparsePath = qmz::bench::makeSample(kTool, dir, "sparse.qmz", header);
    std::filesystem::resize_file(sparsePath, kSparseSize);

    const CaseResult a = spawnCase(smallPath, whole);
    const CaseResult b = spawnCase(sparsePath, whole);
    const long difference = b.peakKiB - a.peakKiB;
    std::printf("memory_bench: peak resident memory (VmHWM) of the player, 256x%d frames, zoom 2\n",
                kFrameHeight);
    printCase(
        ("(a) " + std::to_string(std::filesystem::file_size(smallPath)) + "-byte file").c_str(), a);
    printCase(("(b) sparse " + std::to_string(kSparseSize) + "-byte file" +
               (whole ? ", whole" : ", start+end"))
                  .c_str(),
              b);
    std::printf("  difference (b) - (a): %+ld KiB\n", difference);
    const bool met = std::labs(difference) <= kGoalKiB;
    std::printf("goal: peaks equal within 2 MiB: %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
