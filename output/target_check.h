// Whether a target may be written: checked before any work, so nothing is converted only to be
// refused, and what is already there is never harmed.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "output/stop_signals.h"

namespace qmz {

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

}  // namespace qmz
