#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_args.h"
#include "ui/command_line.h"
#include "ui/form1.h"
#include "ui/window_focus.h"

namespace {

// X11 and Wayland systems only: Windows and macOS always have their own display.
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
QtMessageHandler qtMessageHandler = nullptr;

// What Qt says while its platform starts, held back until the start is known to have worked.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::vector<HeldMessage> heldMessages;

// Qt reports a platform it cannot start (no display, a display that does not answer, a platform
// plugin that fails) as a fatal error and aborts, with advice to reinstall, after warnings that
// name the plugin it tried. Those lines say nothing a person can act on; this says what it means,
// alone, and exits as any failure to start does. The warnings of a start that works are passed on
// once it has worked.
void reportFailedStart(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        heldMessages.push_back({type, context.category != nullptr ? context.category : "", text});
        return;
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::fputs(
            "qmzplayer: no display found (DISPLAY is not set), so the window cannot be "
            "shown.\n",
            stderr);
    } else {
        std::fprintf(stderr,
                     "qmzplayer: no display could be opened (DISPLAY is \"%s\"), so the window "
                     "cannot be shown.\n",
                     display);
    }
    std::fputs("Run it on a desktop, or under a virtual display: xvfb-run -a qmzplayer\n", stderr);
    std::fflush(stderr);
    // From inside Qt's start-up, with half-made objects around: nothing more may run.
    std::_Exit(EXIT_FAILURE);
}

void passOnHeldMessages() {
    qInstallMessageHandler(qtMessageHandler);
    for (const HeldMessage& message : heldMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        if (qtMessageHandler != nullptr) {
            qtMessageHandler(message.type, context, message.text);
        } else {
            qt_message_output(message.type, context, message.text);
        }
    }
    heldMessages.clear();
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
    // Answered as every program of the project answers them.
    switch (command.action) {
        case CommandAction::ShowHelp:
            return qmz::cli::showHelp(helpText());
        case CommandAction::ShowVersion:
            return qmz::cli::showVersion(kProgramName);
        case CommandAction::Refuse:
            return qmz::cli::reportUsage(kProgramName, qmz::cli::UsageError{command.problem});
        case CommandAction::Run:
            break;
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    qtMessageHandler = qInstallMessageHandler(reportFailedStart);
#endif
    QApplication app(argc, argv);
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    passOnHeldMessages();
#endif
    // Ties the windows to the installed desktop entry (its name and icon in Wayland shells).
    QGuiApplication::setDesktopFileName(QStringLiteral("qmzplayer"));
    QApplication::setWindowIcon(embeddedIcon());
    TForm1 Form1;
    Form1.show();
    takeKeyboard(Form1);
    if (!command.file.empty()) {
        // From the event loop, once the window is on screen to be an error box's parent. Decoded
        // as Qt decodes file names, so one not valid in the locale's encoding keeps its bytes.
        QTimer::singleShot(0, &Form1, [&Form1, file = QFile::decodeName(command.file.c_str())] {
            Form1.openFromCommandLine(file);
        });
    }
    return QApplication::exec();
}
