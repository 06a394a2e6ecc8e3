// Where the tools' outputs go, safely. One home for the rules qmzmake and qmzconv both follow
// before a file appears where a person will find it:
//
//  - A target is checked before any work: it may not be the input itself (whatever name, link or
//    hard link reaches it), a folder, a device or a FIFO, nor a file that is read-only to us.
//  - A file is built in a private temporary folder beside its target, flushed to the disk, and
//    renamed onto the target in one step, then the folder holding the target is flushed too, so
//    that after a power cut the target holds either what it held before or the whole new file.
//  - Several files move out as one: every target is checked before the first move, and when a
//    move fails the files already moved are taken back and what stood at their names put back.
//  - A temporary folder holds a lock for as long as the run that made it lives; a later run
//    removes the folders whose lock nobody holds, which only a killed run leaves behind.
//  - SIGINT, SIGTERM, SIGHUP and SIGQUIT ask the run to stop; it removes what it wrote and then
//    ends by that signal.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace qmz {

// The reason a run stopped by a signal gives, after the name of what it was writing.
inline constexpr const char* kInterrupted = "interrupted; nothing written";

// Checks that `target` may be written by a run that reads `input` (empty when it reads none).
// Returns an empty string, or one line naming the target and the reason it is refused.
[[nodiscard]] std::string checkTarget(const std::filesystem::path& target,
                                      const std::filesystem::path& input);

// Where a file meant for `target` is put: the target itself, or the file a symbolic link there
// leads to, so that the link stays a link (as cp treats it).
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
    TemporaryFolder() = default;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    // Makes ".<program>-<random>.tmp" in the folder that holds `target`, picking names afresh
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
    // Moves several files out as one. Every target is checked (as checkTarget does, against
    // `input`) before anything moves; when a move fails, the files already moved are taken back
    // and the files that stood at their targets are put back where they were. Returns an empty
    // string, or one line naming the file at fault and the reason.
    [[nodiscard]] std::string moveAllOut(const std::vector<Move>& moves,
                                         const std::filesystem::path& input) const;

private:
    std::filesystem::path folder_;
    int lock_ = -1;  // the open lock file, held while this object lives
};

// The message every writer failure gives: the target and the system's reason.
[[nodiscard]] std::string writeFailure(const std::filesystem::path& target,
                                       const std::error_code& error);

// Removes the abandoned temporary folders of `program` in `folder`: those whose lock nobody
// holds. A folder that holds files saved aside while several files moved out is left alone (it is
// all that is left of them) and named on standard error. Returns how many were removed.
int removeAbandonedFolders(const std::filesystem::path& folder, std::string_view program);

// The signals that ask a run to stop: SIGINT (Ctrl+C), SIGTERM (kill, timeout), SIGHUP (the
// terminal closed) and SIGQUIT (Ctrl+\). A handler only notes the first one, so a repeated
// signal (timeout sends one to the process and one to its group) cannot cut the clean-up short.
class StopSignals {
public:
    // Installs the handlers. A signal that was ignored when the program started stays ignored:
    // a shell starts a script's background jobs with SIGINT and SIGQUIT ignored so that Ctrl+C
    // reaches only the foreground, and nohup ignores SIGHUP; both mean it.
    static void install();
    [[nodiscard]] static const std::atomic<bool>& flag();
    [[nodiscard]] static bool requested();
    // The first signal received, or 0.
    [[nodiscard]] static int received();
    // Ends the program as the received signal would have, once everything is cleaned up, so a
    // shell running it sees how it ended (bash stops a loop on a child ended by SIGINT). SIGQUIT
    // ends with its exit status only, without the core dump its default action would leave.
    [[noreturn]] static void endProgram();
};

}  // namespace qmz
