// Inside the output gate: how its temporary folders are named and laid out, and the steps that
// make their files reach the disk, which making, moving out of and sweeping those folders share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "output/temporary_folder.h"

namespace qmz::detail {

// Few, so that the temporary folder adds little to a path: a clash only costs another try.
inline constexpr std::size_t kSuffixDigits = 8;
inline constexpr std::uint64_t kSuffixMask = 0xFFFFFFFFu;
inline constexpr std::string_view kFolderSuffix = ".tmp";
// ".", the program, "-", the digits and the suffix.
inline constexpr std::size_t kLongestFolderName =
    1 + TemporaryFolder::kMaxProgramName + 1 + kSuffixDigits + kFolderSuffix.size();
// Inside a temporary folder: the lock its owner holds, the earlier files at the targets of a
// move of several files, kept under their own names until the move is done or undone, and the
// mark that the move was done, after which those earlier files are no longer needed.
inline constexpr const char* kLockName = "lock";
inline constexpr const char* kNewLockName = "lock.new";
inline constexpr const char* kKeptFolder = "kept";
inline constexpr const char* kReplacedMark = "replaced";

// The system's reason for the call that just failed (EIO when it gave none).
[[nodiscard]] std::error_code lastError();

// The folder that holds `target`: "." for a bare name.
[[nodiscard]] std::filesystem::path folderOf(const std::filesystem::path& target);

// ".<program>-", how the name of each temporary folder of `program` starts.
[[nodiscard]] std::string folderPrefix(std::string_view program);

#ifndef _WIN32
// ".<program>-<8 hex digits>.tmp", as TemporaryFolder::create names its folders.
[[nodiscard]] bool isTemporaryName(const std::string& name, std::string_view program);
#endif

// Makes what was written to `file` reach the disk before anything depends on it.
[[nodiscard]] std::error_code syncFile(const std::filesystem::path& file);

// Makes a rename in `folder` reach the disk. Windows has no way to flush a folder, and some
// file systems refuse it as meaningless (EINVAL): neither is a failure.
[[nodiscard]] std::error_code syncFolder(const std::filesystem::path& folder);

// Removes a temporary folder, its lock last: a run killed half-way through leaves a folder that
// still has its lock, which the next run can prove abandoned, never one without. Entries are
// removed as they are listed, so a folder of any size costs no memory.
void removeFolder(const std::filesystem::path& folder);

// True when a killed run's folder holds earlier files it had set aside and had not yet put back
// or given up: the only copies of them.
[[nodiscard]] bool holdsEarlierFiles(const std::filesystem::path& folder);

}  // namespace qmz::detail
