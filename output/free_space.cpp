/*
 * Compares a wanted size first with the free space at the resolved target, then, outside Windows,
 * with the process's file size limit; the first that is too small gives the answer.
 */
#include "output/free_space.h"

#include <system_error>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "output/folder_layout.h"
#include "output/messages.h"
#include "output/target_check.h"

namespace qmz {

namespace fs = std::filesystem;

std::string roomShortfall(const fs::path& output, std::uint64_t bytes) {
    std::error_code error;
    const fs::space_info space = fs::space(detail::folderOf(resolvedTarget(output)), error);
    // A size equal to the free space still fits; if the space cannot be read, the limit is still
    // checked.
    if (!error && bytes > space.available) {
        return " and " + sizeInWords(space.available) + " are free there";
    }
#ifndef _WIN32
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        bytes > limit.rlim_cur) {
        return " and this run may write files of at most " + sizeInWords(limit.rlim_cur) +
               " (ulimit -f)";
    }
#endif
    return {};
}

}  // namespace qmz
