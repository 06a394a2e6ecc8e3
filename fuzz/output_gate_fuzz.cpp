// Fuzz target for the output gate's handling of names (output/target_check.h, and the naming of a
// PNG export's frames): any name a person or a script may give as an output.
//
// Input: one byte choosing where the name starts (inside a scratch folder set up once, or as it
// stands), one byte of flags, then the name's bytes (a zero byte ends nothing: it is dropped, as
// no system name holds one). The scratch folder holds one of each kind of thing a name can reach:
// the input, a hard and a symbolic link to it, a folder, a FIFO, a read-only file, a link to
// nothing, a loop of links, a link to a folder, frames of an earlier export.
//
// Checked against what stat(2) says of the name, not through the code under test: a name that
// reaches the input, a folder, a FIFO or a read-only file is never accepted; an accepted name is
// a new file in an existing folder or a writable regular file; a FIFO is never opened (the run
// would hang, which libFuzzer reports); a frame's name and its number map one to one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "conv/png_frames.h"
#include "fuzz/fuzz_check.h"
#include "output/messages.h"
#include "output/target_check.h"
#include "output/temporary_folder.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch;

void makeFile(const fs::path& file, const char* text) {
    std::ofstream(file, std::ios::binary) << text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    std::string pattern = (fs::temp_directory_path() / "output_gate_fuzz.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    scratch = pattern;
    makeFile(scratch / "in.qmz", "input");
    makeFile(scratch / "old.png", "earlier");
    makeFile(scratch / "ro.png", "read-only");
    fs::permissions(scratch / "ro.png", fs::perms::owner_read | fs::perms::group_read);
    makeFile(scratch / "out-00001.png", "frame 1");
    makeFile(scratch / "out-00002.png", "frame 2");
    fs::create_hard_link(scratch / "in.qmz", scratch / "hard.png");
    fs::create_symlink("in.qmz", scratch / "soft.png");
    fs::create_symlink("old.png", scratch / "out-00003.png");
    fs::create_symlink("nothing", scratch / "gone.png");
    fs::create_symlink("loop2", scratch / "loop1");
    fs::create_symlink("loop1", scratch / "loop2");
    fs::create_directory(scratch / "dir");
    fs::create_symlink("dir", scratch / "dirlink");
    if (mkfifo((scratch / "fifo").c_str(), 0644) != 0) {
        std::abort();
    }
    // Removed when the run ends, however many inputs it took.
    std::atexit([] {
        std::error_code ignored;
        fs::permissions(scratch / "ro.png", fs::perms::owner_all, ignored);
        fs::remove_all(scratch, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    std::string text;
    for (std::size_t i = 2; i < size; ++i) {
        if (data[i] != 0) {
            text.push_back(static_cast<char>(data[i]));
        }
    }
    const fs::path target = (data[0] & 1) != 0 ? fs::path(text) : scratch / text;
    const fs::path input = scratch / "in.qmz";

    const std::string verdict = qmz::checkTarget(target, input);
    struct stat named {};
    struct stat reached {};
    struct stat original {};
    const bool exists = lstat(target.c_str(), &named) == 0;
    const bool leads = stat(target.c_str(), &reached) == 0;
    QMZ_FUZZ_CHECK(stat(input.c_str(), &original) == 0, "the input is there");
    if (leads && reached.st_dev == original.st_dev && reached.st_ino == original.st_ino) {
        QMZ_FUZZ_CHECK(!verdict.empty(), "the input, under any name, is refused");
    }
    if (leads && !S_ISREG(reached.st_mode)) {
        QMZ_FUZZ_CHECK(!verdict.empty(), "a folder, FIFO or device is refused");
    }
    if (exists && !leads) {
        QMZ_FUZZ_CHECK(!verdict.empty(), "a link that leads nowhere is refused");
    }
    if (verdict.empty() && exists) {
        QMZ_FUZZ_CHECK(leads && S_ISREG(reached.st_mode) && access(target.c_str(), W_OK) == 0 &&
                           (reached.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0,
                       "an accepted name that exists is a writable regular file");
        const fs::path real = qmz::resolvedTarget(target);
        struct stat resolved {};
        QMZ_FUZZ_CHECK(lstat(real.c_str(), &resolved) == 0 && S_ISREG(resolved.st_mode) &&
                           resolved.st_ino == reached.st_ino,
                       "the file is written where the name leads, not over a link");
    }
    if (verdict.empty()) {
        // The longest path written beside it: an earlier file kept under its own name.
        const std::string kept = target.parent_path().string() + "/.qmzconv-00000000.tmp/kept/" +
                                 target.filename().string();
        QMZ_FUZZ_CHECK(kept.size() < PATH_MAX && target.filename().native().size() <= NAME_MAX,
                       "an accepted name leaves room for the temporary files beside it");
    }
    if (verdict.empty() && !exists) {
        struct stat folder {};
        const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        QMZ_FUZZ_CHECK(stat(parent.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode),
                       "a new file is accepted only in a folder that exists");
    }

    // The frames of an export to the name, checked in one pass over the scratch folder.
    const std::int64_t first = 1 + (data[1] >> 4);
    const qmz::conv::PngFrames frames{target, first, 1 + (data[1] & 0x0F)};
    const std::atomic<bool> stop{false};
    const std::string frameVerdict = qmz::checkTargetsIn(
        scratch, [&frames](const fs::path& name) { return frames.holds(name); }, input, stop);
    for (std::int64_t n = 0; n < frames.count; ++n) {
        const fs::path frame = frames.target(n);
        QMZ_FUZZ_CHECK(qmz::conv::pngFrameNumber(target, frame.filename()) == first + n,
                       "a frame's name gives back its number");
        QMZ_FUZZ_CHECK(
            frames.temporaryName(n).native().size() <= qmz::TemporaryFolder::kMaxFileName,
            "a frame's temporary name is short");
    }
    if (const auto number = qmz::conv::pngFrameNumber(target, target.filename()); number) {
        QMZ_FUZZ_CHECK(qmz::conv::pngFrameName(target, *number).filename() == target.filename(),
                       "a name read as a frame's is that frame's name");
    }
    // out-00001.png and out-00002.png are there and writable; the third frame is a link to old.png.
    if (target == scratch / "out.png" && frames.first <= 3 && frames.first + frames.count > 3) {
        QMZ_FUZZ_CHECK(frameVerdict.empty(), "writable frames and a link to a file are accepted");
    }
    return 0;
}
