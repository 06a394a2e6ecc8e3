// Many conversions at once (`--to FORMAT -o DIR IN...`): up to a number of workers take the
// planned files in turn, with one progress line for them all, each failure on a line of its own
// and a count of what was done at the end.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "conv/batch_names.h"
#include "conv/job.h"

namespace qmz::conv {

// One conversion: makes `output` from `input`, reporting to `job`. Returns an empty string, or one
// line naming the file at fault and the reason.
using ConvertOne = std::function<std::string(const std::string& input,
                                             const std::filesystem::path& output, const Job& job)>;

// Converts every file of `plan` (those it refused are reported as failed), `jobs` at once; once a
// stop signal has come no more are started. Every message goes to standard error after "<tool>: ",
// the progress line too when `showProgress`. True when none failed.
[[nodiscard]] bool runBatch(std::string_view tool, std::vector<PlannedOutput> plan, int jobs,
                            bool showProgress, const ConvertOne& convert);

}  // namespace qmz::conv
