// Sweeping what killed runs left: temporary folders whose lock nobody holds.
#pragma once

#include <filesystem>
#include <string_view>

namespace qmz {

// Removes the abandoned temporary folders of `program` in `folder`: those whose lock nobody
// holds. A folder still holding earlier files set aside by a run killed while it replaced several
// files is left alone (it holds the only copy of them) and named on standard error. Returns how
// many were removed.
int removeAbandonedFolders(const std::filesystem::path& folder, std::string_view program);

}  // namespace qmz
