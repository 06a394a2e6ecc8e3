#include "output/temporary_folder.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "output/abandoned_folders.h"
#include "output/folder_layout.h"
#include "output/splitmix.h"

namespace qmz {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// Enough tries that a clash of names, each already unlikely, cannot stop a run.
constexpr int kFolderAttempts = 100;

}  // namespace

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
        std::string name = folderPrefix(program);
        name.append(suffix.data()).append(kFolderSuffix);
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

std::FILE* openNewFile(const fs::path& file) {
#ifdef _WIN32
    return _wfopen(file.c_str(), L"wb");
#else
    return std::fopen(file.c_str(), "wbx");
#endif
}

}  // namespace qmz
