// Whether an output of a known size fits where it goes, said before any work rather than as a
// full disk at the end of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qmz {

// Why `bytes` do not fit where `output` goes, to follow "it would take about ...": the space left
// there (" and 12 MB are free there") or the largest file this run may write (ulimit -f). Empty
// when they fit or neither can be told.
[[nodiscard]] std::string roomShortfall(const std::filesystem::path& output, std::uint64_t bytes);

}  // namespace qmz
