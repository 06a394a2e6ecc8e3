#include "tools/safe_output.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>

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
constexpr std::size_t kSuffixDigits = 16;
#ifndef _WIN32
// Inside a temporary folder: the lock its owner holds, and the earlier files at the targets of a
// move of several files, kept until the move is done or undone.
constexpr const char* kLockName = "lock";
constexpr const char* kNewLockName = "lock.new";
#endif
constexpr std::string_view kKeptPrefix = "kept-";
// How a shell reports a program ended by a signal: 128 plus its number.
constexpr int kSignalStatusBase = 128;

std::error_code lastError() {
    return {errno != 0 ? errno : EIO, std::generic_category()};
}

fs::path folderOf(const fs::path& target) {
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

std::string refusal(const fs::path& target, std::string_view reason) {
    return target.string() + ": " + std::string(reason);
}

#ifndef _WIN32
// ".<program>-<16 hex digits>.tmp", as TemporaryFolder::create names its folders.
bool isTemporaryName(const std::string& name, std::string_view program) {
    const std::string prefix = "." + std::string(program) + "-";
    const std::string suffix = ".tmp";
    if (name.size() != prefix.size() + kSuffixDigits + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < prefix.size() + kSuffixDigits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}
#endif

// Read-only to its owner and everyone (chmod 444), which even root is held to here as cp -i and
// mv ask about it, or simply not writable by us.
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
    if (!fs::exists(fs::symlink_status(target, error))) {
        return {};  // a new file
    }
    const fs::file_status status = fs::status(target, error);
    if (!fs::exists(status)) {
        return refusal(target, "it is a symbolic link to a file that does not exist");
    }
    if (!input.empty() && fs::equivalent(input, target, error)) {
        return refusal(target, (target == input
                                    ? std::string("it is the input file")
                                    : "it is the same file as the input '" + input.string() + "'") +
                                   "; give the output another name");
    }
    if (fs::is_directory(status)) {
        return refusal(target, "it is a directory");
    }
    if (!fs::is_regular_file(status)) {
        return refusal(target, "it is not a regular file, so it is not replaced");
    }
    if (readOnly(resolvedTarget(target), status)) {
        return refusal(target, "it is read-only; make it writable or remove it to replace it");
    }
    return {};
}

TemporaryFolder::~TemporaryFolder() {
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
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
        std::snprintf(suffix.data(), suffix.size(), "%016llx",
                      static_cast<unsigned long long>(salt));
        // Appended piece by piece: g++ 12 for MinGW takes the chain of + for overlapping copies.
        std::string name = ".";
        name.append(program).append("-").append(suffix.data()).append(".tmp");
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

std::string TemporaryFolder::moveAllOut(const std::vector<Move>& moves,
                                        const fs::path& input) const {
    struct Step {
        fs::path from;
        fs::path target;
        fs::path kept;            // what stood at the target, saved aside; empty when nothing
        bool keptByMove = false;  // saved by moving it (the target was empty for a moment)
        bool placed = false;
    };
    std::vector<Step> steps;
    steps.reserve(moves.size());
    for (const auto& [name, target] : moves) {
        if (std::string refused = checkTarget(target, input); !refused.empty()) {
            return refused;
        }
        steps.push_back({folder_ / name, resolvedTarget(target), {}, false, false});
    }
    for (const Step& step : steps) {
        if (const std::error_code error = syncFile(step.from); error) {
            return writeFailure(step.target, error);
        }
    }
    // Undoes every step taken, latest first.
    const auto undo = [&steps] {
        for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
            std::error_code ignored;
            if (!step->kept.empty() && (step->placed || step->keptByMove)) {
                fs::rename(step->kept, step->target, ignored);
            } else if (step->placed) {
                fs::remove(step->target, ignored);
            }
        }
    };
    std::size_t index = 0;
    for (Step& step : steps) {
        std::error_code error;
        // A single file needs nothing saved: its one rename either happens or changes nothing.
        if (steps.size() > 1 && fs::exists(fs::symlink_status(step.target, error))) {
            // A second name for the earlier file keeps it whole while the new one takes its
            // place in one rename; where hard links cannot be made, it is moved aside instead.
            step.kept = folder_ / (std::string(kKeptPrefix) + std::to_string(index));
            fs::create_hard_link(step.target, step.kept, error);
            if (error) {
                error.clear();
                fs::rename(step.target, step.kept, error);
                if (error) {
                    step.kept.clear();
                    undo();
                    return writeFailure(step.target, error);
                }
                step.keptByMove = true;
            }
        }
        fs::rename(step.from, step.target, error);
        if (error) {
            undo();
            return writeFailure(step.target, error);
        }
        step.placed = true;
        ++index;
    }
    std::set<fs::path> folders;
    for (const Step& step : steps) {
        folders.insert(folderOf(step.target));
    }
    for (const fs::path& folder : folders) {
        if (const std::error_code error = syncFolder(folder); error) {
            return writeFailure(folder, error);
        }
    }
    return {};
}

int removeAbandonedFolders(const fs::path& folder, std::string_view program) {
#ifdef _WIN32
    (void)folder;
    (void)program;
    return 0;
#else
    int removed = 0;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        return 0;
    }
    for (const fs::directory_entry& entry : entries) {
        const fs::path path = entry.path();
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
            bool holdsKeptFiles = false;
            for (const fs::directory_entry& inside : fs::directory_iterator(path, error)) {
                holdsKeptFiles =
                    holdsKeptFiles || inside.path().filename().string().rfind(kKeptPrefix, 0) == 0;
            }
            if (holdsKeptFiles) {
                std::cerr << program << ": '" << path.string()
                          << "' was left by a run stopped while replacing files; the "
                             "earlier files it holds (kept-*) are left for you\n";
            } else if (fs::remove_all(path, error) != static_cast<std::uintmax_t>(-1) && !error) {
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
}

const std::atomic<bool>& StopSignals::flag() {
    return stopRequested;
}

bool StopSignals::requested() {
    return stopRequested.load();
}

int StopSignals::received() {
    return firstSignal.load();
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
