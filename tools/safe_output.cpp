#include "tools/safe_output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tools/splitmix.h"

namespace qmz {

namespace fs = std::filesystem;

namespace {

// Enough tries that a clash of names, each already unlikely, cannot stop a run.
constexpr int kFolderAttempts = 100;
// Few, so that the temporary folder adds little to a path: a clash only costs another try.
constexpr std::size_t kSuffixDigits = 8;
constexpr std::uint64_t kSuffixMask = 0xFFFFFFFFu;
constexpr std::string_view kFolderSuffix = ".tmp";
// ".", the program, "-", the digits and the suffix.
constexpr std::size_t kLongestFolderName =
    1 + TemporaryFolder::kMaxProgramName + 1 + kSuffixDigits + kFolderSuffix.size();
// Inside a temporary folder: the lock its owner holds, the earlier files at the targets of a
// move of several files, kept under their own names until the move is done or undone, and the
// mark that the move was done, after which those earlier files are no longer needed.
constexpr const char* kLockName = "lock";
constexpr const char* kNewLockName = "lock.new";
constexpr const char* kKeptFolder = "kept";
constexpr const char* kReplacedMark = "replaced";
// How a shell reports a program ended by a signal: 128 plus its number.
constexpr int kSignalStatusBase = 128;

std::error_code lastError() {
    return {errno != 0 ? errno : EIO, std::generic_category()};
}

fs::path folderOf(const fs::path& target) {
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

#ifndef _WIN32
// ".<program>-<8 hex digits>.tmp", as TemporaryFolder::create names its folders.
bool isTemporaryName(const std::string& name, std::string_view program) {
    const std::string prefix = "." + std::string(program) + "-";
    if (name.size() != prefix.size() + kSuffixDigits + kFolderSuffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - kFolderSuffix.size(), kFolderSuffix.size(), kFolderSuffix) !=
            0) {
        return false;
    }
    const auto digits = name.begin() + static_cast<std::ptrdiff_t>(prefix.size());
    return std::all_of(digits, digits + kSuffixDigits,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The longest name and path the system takes in `folder`, without the terminating zero.
std::pair<std::size_t, std::size_t> nameAndPathLimits(const fs::path& folder) {
    const long name = pathconf(folder.c_str(), _PC_NAME_MAX);
    const long path = pathconf(folder.c_str(), _PC_PATH_MAX);
    return {name > 0 ? static_cast<std::size_t>(name) : std::size_t{NAME_MAX},
            static_cast<std::size_t>(path > 0 ? path : PATH_MAX) - 1};
}
#endif

// Whether `target`'s name, and the paths of the temporary files written beside it (the new file
// in the temporary folder, and the earlier one kept there under its own name), fit what the
// system takes. Said before any work, rather than as "File name too long" at the end of it.
std::string checkLength(const fs::path& target) {
#ifdef _WIN32
    (void)target;
    return {};
#else
    const auto [nameMax, pathMax] = nameAndPathLimits(folderOf(target));
    const std::size_t name = target.filename().native().size();
    if (name > nameMax) {
        return fault(target, "its name is " + std::to_string(name) + " bytes long, more than the " +
                                 std::to_string(nameMax) + " a file name may have here");
    }
    const std::size_t folder = target.parent_path().native().size() + 1 + kLongestFolderName;
    const std::size_t longest =
        folder + 1 +
        std::max(TemporaryFolder::kMaxFileName, std::string(kKeptFolder).size() + 1 + name);
    if (longest > pathMax) {
        return fault(target, "its path is " + std::to_string(target.native().size()) +
                                 " bytes long; the temporary files written beside it need " +
                                 std::to_string(longest - target.native().size()) +
                                 " more, past the " + std::to_string(pathMax) +
                                 " a path may have here: give a shorter path");
    }
    return {};
#endif
}

// Read-only to its owner and everyone (chmod 444), which is refused whoever runs the program,
// root included, or simply not writable by us.
bool readOnly(const fs::path& file, const fs::file_status& status) {
    constexpr fs::perms kAnyWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((status.permissions() & kAnyWrite) == fs::perms::none) {
        return true;
    }
#ifdef _WIN32
    (void)file;
    return false;
#else
    return access(file.c_str(), W_OK) != 0;
#endif
}

// In a folder with the sticky bit (as /tmp), only a file's owner, the folder's owner or root may
// rename over it: anyone else's rename fails, which would be found out only at the end.
bool ownedByAnotherInStickyFolder(const fs::path& file) {
#ifdef _WIN32
    (void)file;
    return false;
#else
    struct stat folder {};
    struct stat info {};
    const uid_t us = geteuid();
    return us != 0 && stat(folderOf(file).c_str(), &folder) == 0 &&
           (folder.st_mode & S_ISVTX) != 0 && lstat(file.c_str(), &info) == 0 &&
           info.st_uid != us && folder.st_uid != us;
#endif
}

// Whether a rename can move a file from one folder to the other.
bool onOneFileSystem(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
    (void)a;
    (void)b;
    return true;
#else
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0 ||
           first.st_dev == second.st_dev;
#endif
}

// Makes what was written to `file` reach the disk before anything depends on it.
std::error_code syncFile(const fs::path& file) {
#ifdef _WIN32
    const int fd = _wopen(file.c_str(), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        return lastError();
    }
    const int synced = _commit(fd);
    const std::error_code error = synced != 0 ? lastError() : std::error_code();
    _close(fd);
    return error;
#else
    errno = 0;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    const int synced = fsync(fd);
    const std::error_code error = synced != 0 ? lastError() : std::error_code();
    close(fd);
    return error;
#endif
}

// Makes a rename in `folder` reach the disk. Windows has no way to flush a folder, and some
// file systems refuse it as meaningless (EINVAL): neither is a failure.
std::error_code syncFolder(const fs::path& folder) {
#ifdef _WIN32
    (void)folder;
    return {};
#else
    errno = 0;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    std::error_code error;
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        error = lastError();
    }
    close(fd);
    return error;
#endif
}

// Removes a temporary folder, its lock last: a run killed half-way through leaves a folder that
// still has its lock, which the next run can prove abandoned, never one without. Entries are
// removed as they are listed, so a folder of any size costs no memory.
void removeFolder(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename() != kLockName) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
    fs::remove(folder / kLockName, error);
    // Whatever the listing missed goes with the folder.
    fs::remove_all(folder, error);
}

// True when a killed run's folder holds earlier files it had set aside and had not yet put back
// or given up: the only copies of them. Only the sweep for abandoned folders asks, which the
// Windows build leaves out.
[[maybe_unused]] bool holdsEarlierFiles(const fs::path& folder) {
    std::error_code error;
    return !fs::exists(folder / kReplacedMark, error) &&
           fs::is_directory(folder / kKeptFolder, error) &&
           !fs::is_empty(folder / kKeptFolder, error);
}

std::atomic<bool> stopRequested{false};
std::atomic<int> firstSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

extern "C" void onStopSignal(int signal) {
    int none = 0;
    firstSignal.compare_exchange_strong(none, signal);
    stopRequested.store(true);
}

#ifdef _WIN32
constexpr std::array<int, 2> kStopSignals{SIGINT, SIGTERM};
#else
constexpr std::array<int, 4> kStopSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
#endif

}  // namespace

std::string fault(const fs::path& file, std::string_view reason) {
    return file.string() + ": " + std::string(reason);
}

std::string writeFailure(const fs::path& target, const std::error_code& error) {
    return "cannot write '" + target.string() + "': " + (error ? error.message() : "unknown error");
}

fs::path resolvedTarget(const fs::path& target) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(target, error))) {
        return target;
    }
    fs::path resolved = fs::canonical(target, error);
    return error ? target : resolved;
}

std::string checkTarget(const fs::path& target, const fs::path& input) {
    std::error_code error;
    const fs::file_status folder = fs::status(folderOf(target), error);
    if (!fs::exists(folder)) {
        return writeFailure(target, std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (!fs::is_directory(folder)) {
        return writeFailure(target, std::make_error_code(std::errc::not_a_directory));
    }
    if (std::string tooLong = checkLength(target); !tooLong.empty()) {
        return tooLong;
    }
    const fs::file_status named = fs::symlink_status(target, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return writeFailure(target, error);
    }
    if (!fs::exists(named)) {
        return {};  // a new file
    }
    const fs::file_status status = fs::status(target, error);
    if (!fs::exists(status)) {
        return fault(target, "it is a symbolic link to a file that does not exist");
    }
    if (!input.empty() && fs::equivalent(input, target, error)) {
        return fault(target, (target == input
                                  ? std::string("it is the input file")
                                  : "it is the same file as the input '" + input.string() + "'") +
                                 "; give the output another name");
    }
    if (fs::is_directory(status)) {
        return fault(target, "it is a directory");
    }
    if (!fs::is_regular_file(status)) {
        return fault(target, "it is not a regular file, so it is not replaced");
    }
    const fs::path real = resolvedTarget(target);
    if (readOnly(real, status)) {
        return fault(target, "it is read-only; make it writable or remove it to replace it");
    }
    if (ownedByAnotherInStickyFolder(real)) {
        return fault(target,
                     "it belongs to another user, and in this folder (sticky, as /tmp is) only "
                     "its owner may replace it");
    }
    if (real != target) {
        return checkLength(real);
    }
    return {};
}

std::string checkTargetsIn(const fs::path& folder,
                           const std::function<bool(const fs::path& name)>& isTarget,
                           const fs::path& input, const std::atomic<bool>& stop) {
    std::error_code error;
    for (fs::directory_iterator it(folderOf(folder / "x"), error), end; !error && it != end;
         it.increment(error)) {
        if (stop.load()) {
            return fault(folder, kInterrupted);
        }
        const fs::path name = it->path().filename();
        if (!isTarget(name)) {
            continue;
        }
        // Named as the caller names the folder, "" for the current one, as its targets are.
        const fs::path target = folder / name;
        if (std::string refused = checkTarget(target, input); !refused.empty()) {
            return refused;
        }
        if (!onOneFileSystem(folderOf(target), folderOf(resolvedTarget(target)))) {
            return fault(target,
                         "it is a symbolic link to another file system, where a file cannot be "
                         "put in one step from this folder");
        }
    }
    return error ? writeFailure(folder, error) : std::string();
}

TemporaryFolder::~TemporaryFolder() {
    if (!folder_.empty() && !holdsOnlyCopies_) {
        removeFolder(folder_);
    }
#ifndef _WIN32
    // Let go of the lock only once the folder is gone, so nobody takes it for abandoned.
    if (lock_ >= 0) {
        close(lock_);
    }
#endif
}

std::error_code TemporaryFolder::create(const fs::path& target, std::string_view program) {
    static std::atomic<std::uint64_t> counter{0};
    const fs::path parent = folderOf(target);
    removeAbandonedFolders(parent, program);
    for (int attempt = 0; attempt < kFolderAttempts && folder_.empty(); ++attempt) {
        const auto clock =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        const std::uint64_t salt =
            SplitMix64::mix(clock ^ (++counter << 48) ^ reinterpret_cast<std::uintptr_t>(this));
        std::array<char, kSuffixDigits + 1> suffix{};
        std::snprintf(suffix.data(), suffix.size(), "%08llx",
                      static_cast<unsigned long long>(salt & kSuffixMask));
        // Appended piece by piece: g++ 12 for MinGW takes the chain of + for overlapping copies.
        std::string name = ".";
        name.append(program).append("-").append(suffix.data()).append(kFolderSuffix);
        const fs::path folder = target.parent_path() / name;
        std::error_code error;
        if (fs::create_directory(folder, error)) {
            folder_ = folder;
        } else if (error && error != std::errc::file_exists) {
            return error;
        }
        // Otherwise the name was taken, by a folder or by something else: try another.
    }
    if (folder_.empty()) {
        return std::make_error_code(std::errc::file_exists);
    }
#ifndef _WIN32
    // The lock is taken under another name and only then given its own, so a run looking for
    // abandoned folders never finds a lock file that nobody holds yet.
    errno = 0;
    lock_ = open((folder_ / kNewLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (lock_ < 0 || flock(lock_, LOCK_EX | LOCK_NB) != 0 ||
        std::rename((folder_ / kNewLockName).c_str(), (folder_ / kLockName).c_str()) != 0) {
        return lastError();
    }
#endif
    return {};
}

std::error_code TemporaryFolder::moveOut(const fs::path& name, const fs::path& target) const {
    if (const std::error_code error = syncFile(folder_ / name); error) {
        return error;
    }
    std::error_code error;
    fs::rename(folder_ / name, target, error);
    if (error) {
        return error;
    }
    return syncFolder(folderOf(target));
}

bool TemporaryFolder::undo(std::int64_t failed,
                           const std::function<Move(std::int64_t)>& moveAt) const {
    bool whole = true;
    for (std::int64_t i = failed; i >= 0; --i) {
        const auto [name, given] = moveAt(i);
        const fs::path target = resolvedTarget(given);
        const fs::path kept = folder_ / kKeptFolder / given.filename();
        std::error_code error;
        if (fs::exists(fs::symlink_status(kept, error))) {
            // Kept by a second name, renaming it back is a no-op for a move never made; kept by
            // moving it aside, it goes back where it was.
            fs::rename(kept, target, error);
        } else if (i < failed) {
            fs::remove(target, error);
        }
        whole = whole && !error;
    }
    return whole;
}

std::string TemporaryFolder::moveAllOut(std::int64_t count,
                                        const std::function<Move(std::int64_t)>& moveAt,
                                        const fs::path& input, const std::atomic<bool>& stop) {
    for (std::int64_t i = 0; i < count; ++i) {
        const fs::path target = moveAt(i).second;
        if (stop.load()) {
            return fault(target, kInterrupted);
        }
        if (std::string refused = checkTarget(target, input); !refused.empty()) {
            return refused;
        }
    }
    for (std::int64_t i = 0; i < count; ++i) {
        const auto [name, target] = moveAt(i);
        if (stop.load()) {
            return fault(target, kInterrupted);
        }
        if (const std::error_code error = syncFile(folder_ / name); error) {
            return writeFailure(target, error);
        }
    }
    // A single file needs nothing kept: its one rename either happens or changes nothing.
    const bool several = count > 1;
    if (std::error_code error; several && !fs::create_directory(folder_ / kKeptFolder, error)) {
        return writeFailure(folder_ / kKeptFolder,
                            error ? error : std::make_error_code(std::errc::file_exists));
    }
    // Gives up at move `i`, which was not made; `kept` when its earlier file was set aside.
    const auto giveUp = [&](std::int64_t i, bool kept, std::string message) {
        if (!undo(kept ? i : i - 1, moveAt)) {
            holdsOnlyCopies_ = true;
            message += "; earlier files that could not be put back are in '" +
                       (folder_ / kKeptFolder).string() + "'";
        }
        return message;
    };
    for (std::int64_t i = 0; i < count; ++i) {
        const auto [name, given] = moveAt(i);
        if (stop.load()) {
            return giveUp(i, false, fault(given, kInterrupted));
        }
        const fs::path target = resolvedTarget(given);
        std::error_code error;
        bool kept = false;
        if (several && fs::exists(fs::symlink_status(target, error))) {
            // A second name for the earlier file keeps it whole while the new one takes its
            // place in one rename; where hard links cannot be made, a file (never a link's,
            // whose way back would be lost with it) is moved aside instead.
            const fs::path keptName = folder_ / kKeptFolder / given.filename();
            fs::create_hard_link(target, keptName, error);
            if (error == std::errc::file_exists) {
                return giveUp(i, false, fault(given, "another file of this run has the same name"));
            }
            if (error && target == given) {
                error.clear();
                fs::rename(target, keptName, error);
            }
            if (error) {
                return giveUp(i, false, writeFailure(target, error));
            }
            kept = true;
        }
        fs::rename(folder_ / name, target, error);
        if (error) {
            return giveUp(i, kept, writeFailure(target, error));
        }
    }
    // Flushed once per folder in a row of targets: a set in one folder costs one flush.
    fs::path flushed;
    for (std::int64_t i = 0; i < count; ++i) {
        const fs::path folder = folderOf(resolvedTarget(moveAt(i).second));
        if (folder == flushed) {
            continue;
        }
        if (const std::error_code error = syncFolder(folder); error) {
            return writeFailure(folder, error);
        }
        flushed = folder;
    }
    if (several) {
        // Marked done before the earlier files go, so a run killed in between leaves a folder the
        // next run knows it may remove.
        std::FILE* mark = std::fopen((folder_ / kReplacedMark).string().c_str(), "wb");
        if (mark != nullptr) {
            std::fclose(mark);
        }
        std::error_code ignored;
        fs::remove_all(folder_ / kKeptFolder, ignored);
    }
    return {};
}

std::string TemporaryFolder::moveAllOut(const std::vector<Move>& moves, const fs::path& input) {
    return moveAllOut(
        static_cast<std::int64_t>(moves.size()),
        [&moves](std::int64_t i) { return moves[static_cast<std::size_t>(i)]; }, input);
}

int removeAbandonedFolders(const fs::path& folder, std::string_view program) {
#ifdef _WIN32
    (void)folder;
    (void)program;
    return 0;
#else
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        struct stat info {};
        // Only folders of our own making (not a link to one, nor another user's) are candidates.
        if (!isTemporaryName(path.filename().string(), program) ||
            lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
            continue;
        }
        const int lock = open((path / kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (lock < 0) {
            continue;  // no lock: it cannot be told from a folder being made this moment
        }
        if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
            if (holdsEarlierFiles(path)) {
                std::cerr << program << ": '" << path.string()
                          << "' was left by a run stopped while replacing files; the earlier "
                             "files it had set aside are in '"
                          << (path / kKeptFolder).string()
                          << "' under their own names, left for you\n";
            } else {
                removeFolder(path);
                std::cerr << program << ": removed '" << path.string()
                          << "', left behind by a run that was killed\n";
                ++removed;
            }
        }
        close(lock);
    }
    return removed;
#endif
}

void StopSignals::install() {
    for (const int signal : kStopSignals) {
#ifdef _WIN32
        std::signal(signal, onStopSignal);
#else
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) {
            continue;
        }
        action = {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted reads and writes go on: the run looks at the flag between frames.
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
#endif
    }
#ifndef _WIN32
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

const std::atomic<bool>& StopSignals::flag() {
    return stopRequested;
}

bool StopSignals::requested() {
    return stopRequested.load();
}

void StopSignals::endProgram() {
    const int signal = firstSignal.load();
    if (signal == 0) {
        std::_Exit(EXIT_FAILURE);
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#ifndef _WIN32
    if (signal != SIGQUIT) {
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        std::raise(signal);
    }
#else
    std::signal(signal, SIG_DFL);
    std::raise(signal);
#endif
    std::_Exit(kSignalStatusBase + signal);
}

}  // namespace qmz
