// Where the tools' outputs go, safely. One home for the rules qmzmake and qmzconv both follow
// before a file appears where a person will find it:
//
//  - A target is checked before any work: it may not be the input itself (whatever name, link or
//    hard link reaches it), a folder, a device or a FIFO, a file that is read-only to us, another
//    user's file in a folder where only its owner may replace it (the sticky bit, as in /tmp),
//    nor a name too long for the temporary files written beside it.
//  - A file is built in a private temporary folder beside its target, flushed to the disk, and
//    renamed onto the target in one step, then the folder holding the target is flushed too, so
//    that after a power cut the target holds either what it held before or the whole new file.
//  - Several files move out as one: every target is checked again before the first move, and
//    when a move fails the files already moved are taken back and what stood at their names put
//    back. The files are named by their number, not listed, so a set of any size takes the same
//    memory.
//  - A temporary folder holds a lock for as long as the run that made it lives; a later run
//    removes the folders whose lock nobody holds, which only a killed run leaves behind.
//  - SIGINT, SIGTERM, SIGHUP and SIGQUIT ask the run to stop; it removes what it wrote and then
//    ends by that signal. A write past the file size limit (ulimit -f) fails like a full disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace qmz {

// The reason a run stopped by a signal gives, after the name of what it was writing.
inline constexpr const char* kInterrupted = "interrupted; nothing written";

// The one-line failure every tool gives: the file at fault, then the reason.
[[nodiscard]] std::string fault(const std::filesystem::path& file, std::string_view reason);

// The message every writer failure gives: the target and the system's reason.
[[nodiscard]] std::string writeFailure(const std::filesystem::path& target,
                                       const std::error_code& error);

// The signals that ask a run to stop: SIGINT (Ctrl+C), SIGTERM (kill, timeout), SIGHUP (the
// terminal closed) and SIGQUIT (Ctrl+\). A handler only notes the first one, so a repeated
// signal (timeout sends one to the process and one to its group) cannot cut the clean-up short.
// The flag they set is the one every run looks at to stop (see conv::Job).
class StopSignals {
public:
    // Installs the handlers. A signal that was ignored when the program started stays ignored:
    // a shell starts a script's background jobs with SIGINT and SIGQUIT ignored so that Ctrl+C
    // reaches only the foreground, and nohup ignores SIGHUP; both mean it. SIGXFSZ is ignored,
    // so that a write past the file size limit fails with EFBIG, which the run reports and
    // cleans up after as it does a full disk, rather than killing it with its files left.
    static void install();
    [[nodiscard]] static const std::atomic<bool>& flag();
    [[nodiscard]] static bool requested();
    // Ends the program as the received signal would have, once everything is cleaned up, so a
    // shell running it sees how it ended (bash stops a loop on a child ended by SIGINT). SIGQUIT
    // ends with its exit status only, without the core dump its default action would leave.
    [[noreturn]] static void endProgram();
};

// Checks that `target` may be written by a run that reads `input` (empty when it reads none).
// Returns an empty string, or one line naming the target and the reason it is refused.
[[nodiscard]] std::string checkTarget(const std::filesystem::path& target,
                                      const std::filesystem::path& input);

// Checks, as checkTarget does, every entry of `folder` (empty for the current one) whose name
// `isTarget` picks: a set of targets too large to list one by one (the frames of a PNG export) is
// checked in one pass over the folder, since only names that exist can be refused. Their files
// come from a temporary folder in `folder`, so a link leading to another file system is refused
// too. Stops early, with kInterrupted, when `stop` is set.
[[nodiscard]] std::string checkTargetsIn(
    const std::filesystem::path& folder,
    const std::function<bool(const std::filesystem::path& name)>& isTarget,
    const std::filesystem::path& input, const std::atomic<bool>& stop = StopSignals::flag());

// Where a file meant for `target` is put: the target itself, or the file a symbolic link there
// leads to, so that the link stays a link.
[[nodiscard]] std::filesystem::path resolvedTarget(const std::filesystem::path& target);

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

// Removes the abandoned temporary folders of `program` in `folder`: those whose lock nobody
// holds. A folder still holding earlier files set aside by a run killed while it replaced several
// files is left alone (it holds the only copy of them) and named on standard error. Returns how
// many were removed.
int removeAbandonedFolders(const std::filesystem::path& folder, std::string_view program);

}  // namespace qmz
