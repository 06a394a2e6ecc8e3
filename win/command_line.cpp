/*
 * Turns the program's wide arguments into one CommandLine and shows text in a message box. The
 * words are converted to UTF-8 for the shared walk, which reports operands and options through two
 * callbacks and returns which request was made. A usage error thrown on the way becomes a Refuse
 * result carrying its message, so the caller learns the outcome from the action.
 */
#include "win/command_line.h"

#include <windows.h>

#include <string_view>

#include "cli/cli_args.h"
#include "player/player_arguments.h"
#include "qmz/version.h"
#include "win/error_box.h"
#include "win/text.h"

namespace {

constexpr std::string_view kHelp = R"(Usage: qmzplayer.exe [FILE]
Quimzel player: plays QMZ video files in a window.

With FILE, the window opens and plays FILE at once, exactly as if it had been
chosen with "Open QMZ..."; a file that cannot be played gets the same error box,
and the open dialog offers FILE next time. Without FILE the window opens empty.
Files can also be opened with "Open QMZ..." or dropped onto the window.

Options:
  -h, --help     show this help
  --version      show the version
  --             end of options: what follows is the file, even if it starts
                 with '-'
)";

}  // namespace

CommandLine parseCommandLine(const std::vector<std::wstring>& arguments) {
    // The shared walk reads UTF-8; the file itself is taken from the system's own UTF-16 words.
    std::vector<std::string> narrow;
    narrow.reserve(arguments.size());
    for (const std::wstring& argument : arguments) {
        narrow.push_back(utf8OfWide(argument));
    }
    // These views point into the strings of `narrow`, so they are made only once it is full and it
    // must not change afterwards.
    const std::vector<std::string_view> views(narrow.begin(), narrow.end());
    CommandLine command;
    std::string named;
    const auto onOperand = [&](std::string_view arg) {
        takeFileOperand(named, arg);
        for (std::size_t i = 0; i < views.size(); ++i) {
            // Compares addresses, not text: the position found in `views` is also the position of
            // the original UTF-16 word, even when two arguments read the same.
            if (views[i].data() == arg.data()) {
                command.file = std::filesystem::absolute(std::filesystem::path(arguments[i]));
            }
        }
    };
    const auto onOption = [](qmz::cli::Option& option) { refuseOption(option.written()); };
    try {
        switch (qmz::cli::walkArguments(views, onOperand, onOption)) {
            case qmz::cli::Request::Help:
                // A fresh result, so a file already stored in `command` is not passed on with the
                // help.
                return CommandLine{CommandAction::ShowHelp, std::nullopt, std::string(kHelp)};
            case qmz::cli::Request::Version:
                return CommandLine{CommandAction::ShowVersion, std::nullopt,
                                   qmz::versionText(kPlayerProgramName)};
            case qmz::cli::Request::Run:
                break;
        }
    } catch (const qmz::cli::UsageError& error) {
        return CommandLine{CommandAction::Refuse, std::nullopt, error.message};
    }
    if (command.file) {
        // On Windows this turns forward slashes into backslashes: C:/v/a.qmz becomes C:\v\a.qmz.
        command.file->make_preferred();
    }
    return command;
}

void showInformation(const std::string& text) {
    MessageBoxW(nullptr, wideOfUtf8(text).c_str(), applicationTitle().c_str(),
                MB_OK | MB_ICONINFORMATION);
}
