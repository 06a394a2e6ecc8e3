// The files tests play and refuse: the options of those most tests play (a random picture in every
// record, the same for the same seed, so each frame differs from its neighbours and a wrong record
// shows at once), the bytes of files cut short or holding nothing but a header, and the table of
// files the player refuses, which every face's tests open.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generator/qmz_generator.h"
#include "tests/support/temp_dir.h"
#include "video/open_check.h"
#include "video/video_file.h"

namespace qmz::test {

inline gen::Options randomFile(int height, int frames, std::uint32_t seed = 7) {
    gen::Options o;
    o.frameHeight = height;
    o.frames = frames;
    o.pattern = gen::Pattern::Random;
    o.seed = seed;
    return o;
}

// A file of `size` bytes: `header`, then `fill` in every byte after it. Made at its full size and
// the header copied in, rather than grown from the header, which g++ 12's optimiser takes for a
// copy past the header's end (-Warray-bounds).
inline std::vector<std::uint8_t> headerThen(const FileHeader& header, std::size_t size,
                                            std::uint8_t fill = 0) {
    std::vector<std::uint8_t> bytes(size, fill);
    const HeaderBytes h = encodeHeader(header);
    std::copy_n(h.begin(), std::min(size, h.size()), bytes.begin());
    return bytes;
}

// Writes the generator's file for `options` as `name` in `dir` and gives its path.
inline std::string makeFile(const TempDir& dir, const std::string& name,
                            const gen::Options& options) {
    const std::string path = dir.file(name);
    EXPECT_EQ(gen::writeFile(path, options), "") << path;
    return path;
}

// Opens `path` in `player` (the core, or the Qt adapter over it) and checks that it plays.
template <class Player>
void openPlaying(Player& player, const std::string& path) {
    const OpenOutcome outcome = player.open(path);
    ASSERT_EQ(outcome.status, OpenStatus::Playing) << outcome.reason;
}

// The files the player refuses, by the names their tests give them: "missing", "directory",
// "fifo", "device", "unreadable" (a good clip that nobody may read), "empty", "1023_bytes",
// "no_whole_frame", "data_offset_past_end" and "no_rows". Made under a .qmz name in `dir`, or
// found outside it (a device); gives the path to open.
inline std::string makeRefusedFile(const TempDir& dir, const std::string& kind) {
    const std::string path = dir.file("bad.qmz");
    if (kind == "missing") {
        return path;
    }
    if (kind == "directory") {
        return dir.path().string();
    }
    if (kind == "fifo") {
        ::mkfifo(path.c_str(), 0600);
        return path;
    }
    if (kind == "device") {
        return "/dev/zero";
    }
    constexpr int kClipHeight = 4;
    constexpr int kClipFrames = 2;
    constexpr std::size_t kShortOfAFrame = 1024 + 49'000;  // a 192-row record needs 49,664
    std::vector<std::uint8_t> bytes;
    if (kind == "unreadable") {
        bytes = gen::makeFile(randomFile(kClipHeight, kClipFrames));
    } else if (kind == "1023_bytes") {
        bytes.assign(kMinPlayableSize - 1, 0);
    } else if (kind == "no_whole_frame") {
        bytes = headerThen({0, 192}, kShortOfAFrame, 1);
    } else if (kind == "data_offset_past_end") {
        bytes = headerThen({65535, 10}, 4096, 3);
    } else if (kind == "no_rows") {
        bytes = gen::makeFile(randomFile(0, 3));
    } else {
        EXPECT_EQ(kind, "empty") << "no such kind of refused file";
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (kind == "unreadable") {
        std::filesystem::permissions(path, std::filesystem::perms::none);
    }
    return path;
}

}  // namespace qmz::test
