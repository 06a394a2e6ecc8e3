#include "ui/command_line.h"

#include <algorithm>
#include <array>
#include <utility>

#include "cli/cli_args.h"
#include "player/player_arguments.h"
#include "qmz/version.h"

namespace {

// The man page is made from this text by help2man, so its layout follows help2man's rules:
// a usage line, a paragraph, then option lists indented by two spaces.
constexpr std::string_view kHelp = R"(Usage: qmzplayer [OPTION]... [FILE]
Quimzel player: plays QMZ video files in a window.

With FILE, the window opens and plays FILE at once, exactly as if it had been
chosen with "Open QMZ..."; a file that cannot be played gets the same error box,
and the open dialog offers FILE next time. Without FILE the window opens empty.
Files can also be opened with "Open QMZ..." or dropped onto the window.

Options:
  -h, --help     show this help and exit
  --version      show the version and exit
  --             end of options: what follows is the file, even if it starts
                 with '-'

Qt's own options are taken as well, for example -platform NAME, -display NAME,
-style NAME, -reverse or -qwindowgeometry GEOMETRY (see the Qt documentation).
Their values are the next argument ("-platform offscreen"); only -style and
-stylesheet also take the form -style=NAME.

Exit status: 0 when the window is closed or after --help or --version, 1 when
there is no display to show the window on, 2 for bad arguments.
)";

enum class QtValue {
    None,              // a switch
    NextArgument,      // "-platform xcb" only: Qt reads "-platform=xcb" as an unknown word
    NextOrAfterEquals  // "-style fusion" or "-style=fusion"
};

struct QtOption {
    std::string_view name;  // without its leading dash
    QtValue value;
};

// The options QGuiApplication, QApplication and the X11 platform document (Qt 6.4) that matter
// to a widgets program; Qt accepts them with one dash or two. Neither they nor their values are
// the file. Qt passes over a form it does not know without a word, so one of those is refused
// here rather than left to do nothing.
constexpr std::array kQtOptions{
    QtOption{"platform", QtValue::NextArgument},
    QtOption{"platformpluginpath", QtValue::NextArgument},
    QtOption{"platformtheme", QtValue::NextArgument},
    QtOption{"plugin", QtValue::NextArgument},
    QtOption{"qwindowgeometry", QtValue::NextArgument},
    QtOption{"qwindowicon", QtValue::NextArgument},
    QtOption{"qwindowtitle", QtValue::NextArgument},
    QtOption{"session", QtValue::NextArgument},
    QtOption{"display", QtValue::NextArgument},
    QtOption{"geometry", QtValue::NextArgument},
    QtOption{"style", QtValue::NextOrAfterEquals},
    QtOption{"stylesheet", QtValue::NextOrAfterEquals},
    QtOption{"reverse", QtValue::None},
    QtOption{"widgetcount", QtValue::None},
};

CommandLine refuse(std::string problem) {
    return CommandLine{CommandAction::Refuse, {}, std::move(problem)};
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string_view>& args) {
    using qmz::cli::UsageError;
    CommandLine command;
    const auto onOperand = [&command](std::string_view arg) { takeFileOperand(command.file, arg); };
    // Only Qt's own options, which QApplication takes from argv afterwards; Qt accepts them with
    // one dash or two.
    const auto onOption = [](qmz::cli::Option& option) {
        const std::string_view written = option.written();
        const std::string_view name = option.name().substr(option.name().starts_with("--") ? 2 : 1);
        const auto qt = std::find_if(kQtOptions.begin(), kQtOptions.end(),
                                     [name](const QtOption& o) { return o.name == name; });
        if (qt == kQtOptions.end() || (option.hasInlineValue() && qt->value == QtValue::None)) {
            refuseOption(written);
        }
        if (option.hasInlineValue() && qt->value == QtValue::NextArgument) {
            throw UsageError{
                "option " + quotedArgument(written) + " takes its value as the next argument: " +
                quotedArgument(std::string(option.name()) + " " + std::string(option.value()))};
        }
        if (qt->value != QtValue::None) {
            (void)option.value();
        }
    };
    try {
        switch (qmz::cli::walkArguments(args, onOperand, onOption)) {
            case qmz::cli::Request::Help:
                return CommandLine{CommandAction::ShowHelp, {}, {}};
            case qmz::cli::Request::Version:
                return CommandLine{CommandAction::ShowVersion, {}, {}};
            case qmz::cli::Request::Run:
                break;
        }
    } catch (const UsageError& error) {
        return refuse(error.message);
    }
    return command;
}

std::string_view helpText() {
    return kHelp;
}

std::string versionText() {
    return qmz::versionText(kProgramName);
}
