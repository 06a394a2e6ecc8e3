#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "ui/command_line.h"
#include "ui/form1.h"

namespace {

// X11 and Wayland systems only: Windows and macOS always have their own display, and set none
// of these variables.
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// Qt aborts with a terse platform message when there is nothing to draw on; say it plainly.
bool haveDisplay() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}
#endif

// Every embedded size, so each place that shows the icon (title bar, task bar, window switcher)
// gets a drawn one rather than a scaled one.
QIcon embeddedIcon() {
    QIcon icon;
    QDirIterator it(QStringLiteral(":/icons"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        icon.addFile(it.next());
    }
    return icon;
}

}  // namespace

int main(int argc, char* argv[]) {
    const CommandLine command =
        parseCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
    switch (command.action) {
        case CommandAction::ShowHelp:
            std::fwrite(helpText().data(), 1, helpText().size(), stdout);
            return EXIT_SUCCESS;
        case CommandAction::ShowVersion:
            std::fputs(versionText().c_str(), stdout);
            return EXIT_SUCCESS;
        case CommandAction::Refuse:
            std::fprintf(stderr, "%s: %s (see '%s --help')\n", kProgramName.data(),
                         command.problem.c_str(), kProgramName.data());
            return kExitUsage;
        case CommandAction::Run:
            break;
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (!haveDisplay()) {
        std::fputs(
            "qmzplayer: no display found (DISPLAY is not set), so the window cannot be shown.\n"
            "Run it on a desktop, or under a virtual display: xvfb-run -a qmzplayer\n",
            stderr);
        return EXIT_FAILURE;
    }
#endif
    QApplication app(argc, argv);
    // Ties the windows to the installed desktop entry (its name and icon in Wayland shells).
    QGuiApplication::setDesktopFileName(QStringLiteral("qmzplayer"));
    QApplication::setWindowIcon(embeddedIcon());
    TForm1 Form1;
    Form1.show();
    if (!command.file.empty()) {
        // From the event loop, once the window is on screen to be an error box's parent. Decoded
        // as Qt decodes file names, so one not valid in the locale's encoding keeps its bytes.
        QTimer::singleShot(0, &Form1, [&Form1, file = QFile::decodeName(command.file.c_str())] {
            Form1.openFromCommandLine(file);
        });
    }
    return QApplication::exec();
}
