#include "output/target_check.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "output/folder_layout.h"
#include "output/messages.h"

namespace qmz {

namespace fs = std::filesystem;
using detail::folderOf;

namespace {

#ifndef _WIN32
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
    const std::size_t folder =
        target.parent_path().native().size() + 1 + detail::kLongestFolderName;
    const std::size_t longest =
        folder + 1 +
        std::max(TemporaryFolder::kMaxFileName, std::string(detail::kKeptFolder).size() + 1 + name);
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

}  // namespace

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

}  // namespace qmz
