// Several files moving out of a temporary folder as one: all of them, or none, with what stood at
// their names put back.
#include <cstdio>

#include "output/folder_layout.h"
#include "output/messages.h"
#include "output/target_check.h"
#include "output/temporary_folder.h"

namespace qmz {

namespace fs = std::filesystem;
using namespace detail;

bool TemporaryFolder::undo(std::int64_t made, bool setAside,
                           const std::function<Move(std::int64_t)>& moveAt) const {
    bool whole = true;
    for (std::int64_t i = setAside ? made : made - 1; i >= 0; --i) {
        const auto [name, given] = moveAt(i);
        const fs::path target = resolvedTarget(given);
        const fs::path kept = folder_ / kKeptFolder / given.filename();
        std::error_code error;
        const fs::file_status keptStatus = fs::symlink_status(kept, error);
        if (error && error != std::errc::no_such_file_or_directory) {
            // Whether the earlier file was set aside is unknown: the target is left as it is.
            whole = false;
            continue;
        }
        error.clear();  // a name that does not exist comes with its reason, which is no failure
        if (fs::exists(keptStatus)) {
            // Kept by a second name, renaming it back is a no-op for a move never made; kept by
            // moving it aside, it goes back where it was.
            fs::rename(kept, target, error);
        } else {
            // Nothing stood at the target before this run's file did.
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
        if (!undo(i, kept, moveAt)) {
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

}  // namespace qmz
