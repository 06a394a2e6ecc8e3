// How the player reads its command line on every system: one file at most, named by a word of its
// own, and no option beyond those each face lets through. The desktop window (with Qt's own
// options) and the Windows window share these rules and their words.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kPlayerProgramName = "qmzplayer";

// `text` in single quotes, as the player's usage messages name an argument.
[[nodiscard]] std::string quotedArgument(std::string_view text);

// Takes `arg` as the file to play into `file`, which holds the one taken before (empty if none).
// A lone "-" is a file of that name: the player reads only files, never its input. Throws
// qmz::cli::UsageError for an empty name or a second file.
void takeFileOperand(std::string& file, std::string_view arg);

// Throws qmz::cli::UsageError naming the option as it was written.
[[noreturn]] void refuseOption(std::string_view written);
