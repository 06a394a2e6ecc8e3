/*
 * Shared steps for temporary folders: recognising them by name, flushing files and folders to the
 * disk, and taking a folder apart. The flushes report failures as error codes, while the removal
 * ignores them and does what it can. The lock and the mark inside a folder carry its state from
 * one run to the next, so the order in which they come and go matters.
 */
#include "output/folder_layout.h"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qmz::detail {

namespace fs = std::filesystem;

std::error_code lastError() {
    return {errno != 0 ? errno : EIO, std::generic_category()};
}

fs::path folderOf(const fs::path& target) {
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

// Appended piece by piece: g++ 12 takes a chain of + on a temporary string for copies that may
// overlap (-Wrestrict) once it inlines them.
std::string folderPrefix(std::string_view program) {
    std::string prefix = ".";
    return prefix.append(program).append("-");
}

#ifndef _WIN32
bool isTemporaryName(const std::string& name, std::string_view program) {
    const std::string prefix = folderPrefix(program);
    // For a program named abc the prefix takes 5 characters, so the name must have 5 + 8 + 4 = 17.
    // Checking the length first also keeps the subtraction below from wrapping on short names.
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
#endif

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
    // Cleared so that a failure that sets no errno is not reported with the reason of an earlier
    // one.
    errno = 0;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    const int synced = fsync(fd);
    // The reason is taken before close, which may change errno.
    const std::error_code error = synced != 0 ? lastError() : std::error_code();
    close(fd);
    return error;
#endif
}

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

bool holdsEarlierFiles(const fs::path& folder) {
    std::error_code error;
    // The mark outweighs whatever is left in the kept folder, since it is written only after all
    // the moves were made. When the kept folder cannot be listed, is_empty gives false, so it
    // counts as holding files and the sweep leaves it.
    return !fs::exists(folder / kReplacedMark, error) &&
           fs::is_directory(folder / kKeptFolder, error) &&
           !fs::is_empty(folder / kKeptFolder, error);
}

}  // namespace qmz::detail
