// What qmzplayer's arguments ask for, worked out before Qt starts: help and version need no
// display, and a mistake is reported before any window appears.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "player/player_arguments.h"

enum class CommandAction {
    Run,          // open the window, and `file` in it if one was named
    ShowHelp,     // print helpText() and exit 0
    ShowVersion,  // print versionText() and exit 0
    Refuse,       // print `problem` and exit qmz::cli::kExitUsage
};

struct CommandLine {
    CommandAction action = CommandAction::Run;
    std::string file;     // as given, in the system's encoding; empty when none was named
    std::string problem;  // one line naming what is wrong, without the program's name
};

inline constexpr std::string_view kProgramName = kPlayerProgramName;

// `args` without the program's own name. Qt's own options (-platform NAME, -style NAME, ...) are
// let through with their values: QApplication takes them from argv afterwards.
[[nodiscard]] CommandLine parseCommandLine(const std::vector<std::string_view>& args);

[[nodiscard]] std::string_view helpText();
[[nodiscard]] std::string versionText();
