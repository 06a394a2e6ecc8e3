#include <QApplication>
#include <QDirIterator>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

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
    return QApplication::exec();
}
