// The temporary folders of the output gate, the one home (output/) of the rules qmzmake and
// qmzconv both follow before a file appears where a person will find it:
//
//  - A target is checked before any work (target_check.h): it may not be the input itself
//    (whatever name, link or hard link reaches it), a folder, a device or a FIFO, a file that is
//    read-only to us, another user's file in a folder where only its owner may replace it (the
//    sticky bit, as in /tmp), nor a name too long for the temporary files written beside it.
//  - A file is built in a private temporary folder beside its target, flushed to the disk, and
//    renamed onto the target in one step, then the folder holding the target is flushed too, so
//    that after a power cut the target holds either what it held before or the whole new file.
//  - Several files move out as one: every target is checked again before the first move, and
//    when a move fails the files already moved are taken back and what stood at their names put
//    back. The files are named by their number, not listed, so a set of any size takes the same
//    memory.
//  - A temporary folder holds a lock for as long as the run that made it lives; a later run
//    removes the folders whose lock nobody holds (abandoned_folders.h), which only a killed run
//    leaves behind.
//  - SIGINT, SIGTERM, SIGHUP and SIGQUIT ask the run to stop (stop_signals.h); it removes what it
//    wrote and then ends by that signal. A write past the file size limit (ulimit -f) fails like
//    a full disk.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "output/stop_signals.h"

namespace qmz {

// A folder of our own beside a target, removed with everything still in it when this object
// goes. Files made inside it are moved out with moveOut once they are complete.
//
// Two writers in one folder must never share a temporary. fopen's "x" (fail if the file exists)
// would see to that, and is C11, but the msvcrt.dll that MinGW-w64 programs use by default does not
// know it: there (under wine, at least) "wbx" quietly opens and empties an existing file. Making a
// folder, though, is atomic and fails when the name is taken on every system, so a folder we have
// just made is ours alone and nobody else can be writing a file inside it.
class TemporaryFolder {
public:
    // The longest program name and file name inside the folder its users may pick: checkTarget
    // makes sure a target leaves room for them in a path.
    static constexpr std::size_t kMaxProgramName = 7;
    static constexpr std::size_t kMaxFileName = 16;

    TemporaryFolder() = default;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    // Makes ".<program>-<8 hex digits>.tmp" in the folder that holds `target`, picking names afresh
    // until one is free, and takes its lock. Abandoned folders of the same kind found there are
    // removed first.
    [[nodiscard]] std::error_code create(const std::filesystem::path& target,
                                         std::string_view program);

    [[nodiscard]] const std::filesystem::path& path() const { return folder_; }

    // Flushes `name` (inside the folder) to the disk, renames it onto `target`, replacing any
    // file there, and flushes the target's folder. std::rename would replace on POSIX but
    // refuses an existing target on Windows; std::filesystem::rename replaces on both.
    [[nodiscard]] std::error_code moveOut(const std::filesystem::path& name,
                                          const std::filesystem::path& target) const;

    // One file to move out: its name inside the folder and its target.
    using Move = std::pair<std::filesystem::path, std::filesystem::path>;
    // Moves `count` files out as one; `moveAt(i)`, for i from 0, names the i-th, the same each
    // time it is asked. Every target is checked (as checkTarget does, against `input`) before
    // anything moves. An earlier file at a target is first given a second name in the folder,
    // "kept/<its own name>", so it survives whatever happens; when a move fails, or `stop` is
    // set, the files already moved are taken back and the kept ones put back where they were.
    // No two targets may share a name. Returns an empty string, or one line naming the file at
    // fault and the reason.
    [[nodiscard]] std::string moveAllOut(std::int64_t count,
                                         const std::function<Move(std::int64_t)>& moveAt,
                                         const std::filesystem::path& input,
                                         const std::atomic<bool>& stop = StopSignals::flag());
    [[nodiscard]] std::string moveAllOut(const std::vector<Move>& moves,
                                         const std::filesystem::path& input);

    // Whether earlier files that a move of several could not put back are left in the folder,
    // which then stays (moveAllOut's message says where).
    [[nodiscard]] bool holdsOnlyCopies() const { return holdsOnlyCopies_; }

private:
    // Takes back the `made` moves before move `made`, and puts back the earlier file of that
    // move, which was not made, when `setAside`; false when something could not be put back,
    // whose earlier copy then stays in the folder.
    [[nodiscard]] bool undo(std::int64_t made, bool setAside,
                            const std::function<Move(std::int64_t)>& moveAt) const;

    std::filesystem::path folder_;
    int lock_ = -1;  // the open lock file, held while this object lives
    // Set when earlier files could not all be put back: the folder then stays, holding them.
    bool holdsOnlyCopies_ = false;
};

// Opens `file`, new, inside a temporary folder, for writing: by its name in the system's own
// characters (UTF-16 on Windows, so a folder of any name reaches it whole), failing if it exists
// where the C library knows "x" (see TemporaryFolder for where it does not).
[[nodiscard]] std::FILE* openNewFile(const std::filesystem::path& file);

}  // namespace qmz
