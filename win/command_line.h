// What qmzplayer.exe's arguments ask for: a file to play, or the help or version text, which a
// program without a console shows in a box.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

enum class CommandAction { Run, ShowHelp, ShowVersion, Refuse };

struct CommandLine {
    CommandAction action = CommandAction::Run;
    std::optional<std::filesystem::path> file;  // absolute, when one was named
    std::string text;                           // the help, the version or what is wrong (UTF-8)
};

// The exit status for arguments that do not make sense, as every program of the project has it.
inline constexpr int kUsageExitCode = 2;

[[nodiscard]] CommandLine parseCommandLine(const std::vector<std::wstring>& arguments);

// Help and version, in an information box titled as the error box is.
void showInformation(const std::string& text);
