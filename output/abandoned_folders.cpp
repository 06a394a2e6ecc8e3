/*
 * Narrows the entries of one folder down by name, type, owner and lock until only those of dead
 * runs remain. The lock decides: a live run holds it, so getting it shows that the owner is gone.
 * What is then found inside settles whether the folder is deleted or only reported.
 */
#include "output/abandoned_folders.h"

#include <iostream>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "output/folder_layout.h"

namespace qmz {

namespace fs = std::filesystem;
using namespace detail;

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
        // LOCK_NB makes a lock held by a live run fail at once instead of stalling the sweep until
        // that run ends.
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
        // Closing also gives up the lock, so it comes after the removal: until then no second
        // sweep can take the same folder.
        close(lock);
    }
    return removed;
#endif
}

}  // namespace qmz
