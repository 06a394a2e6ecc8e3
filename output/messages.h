// The words the tools' messages are given in: one line naming the file at fault and the reason,
// sizes a person reads at a glance, and names as a person would type them into a shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace qmz {

// The reason a run stopped by a signal gives, after the name of what it was writing.
inline constexpr const char* kInterrupted = "interrupted; nothing written";

// The one-line failure every tool gives: the file at fault, then the reason.
[[nodiscard]] std::string fault(const std::filesystem::path& file, std::string_view reason);

// The message every writer failure gives: the target and the system's reason.
[[nodiscard]] std::string writeFailure(const std::filesystem::path& target,
                                       const std::error_code& error);

// "843 MB", "65.5 kB", "1.2 GB": decimal units, three figures at most.
[[nodiscard]] std::string sizeInWords(std::uint64_t bytes);

// A name as a person would type it into a shell: as it is when that is safe, else in single
// quotes.
[[nodiscard]] std::string quotedForShell(const std::string& name);

}  // namespace qmz
