#include "ui/command_line.h"

#include <algorithm>
#include <array>
#include <utility>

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

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

CommandLine refuse(std::string problem) {
    return CommandLine{CommandAction::Refuse, {}, std::move(problem)};
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string_view>& args) {
    CommandLine command;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // A lone "-" is a file of that name: the player reads only files, never its input.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (arg.empty()) {
                return refuse("the file name is empty");
            }
            if (!command.file.empty()) {
                return refuse("more than one file given (" + quoted(command.file) + " and " +
                              quoted(arg) + "); the player plays one at a time");
            }
            command.file = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            return CommandLine{CommandAction::ShowHelp, {}, {}};
        }
        if (arg == "--version") {
            return CommandLine{CommandAction::ShowVersion, {}, {}};
        }

        std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
        const std::size_t equals = name.find('=');
        const bool inlineValue = equals != std::string_view::npos;
        name = name.substr(0, equals);
        const auto qt = std::find_if(kQtOptions.begin(), kQtOptions.end(),
                                     [name](const QtOption& o) { return o.name == name; });
        if (qt == kQtOptions.end() || (inlineValue && qt->value == QtValue::None)) {
            return refuse("unknown option " + quoted(arg));
        }
        if (inlineValue && qt->value == QtValue::NextArgument) {
            return refuse("option " + quoted(arg) + " takes its value as the next argument: " +
                          quoted(std::string(arg.substr(0, arg.find('='))) + " " +
                                 std::string(arg.substr(arg.find('=') + 1))));
        }
        if (qt->value != QtValue::None && !inlineValue && ++i >= args.size()) {
            return refuse("option " + quoted(arg) + " needs a value");
        }
    }
    return command;
}

std::string_view helpText() {
    return kHelp;
}

std::string versionText() {
    return qmz::versionText(kProgramName);
}
