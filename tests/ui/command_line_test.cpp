/*
 * Checks how the player's arguments are read and what opening a file named there does. The parsing
 * tests call parseCommandLine, helpText and versionText directly, with no window. The others drive
 * the form through openFromCommandLine and then look at the player, the picture and the open
 * dialog, since both ways of opening a file must end alike.
 */
#include "ui/command_line.h"

#include <QLabel>
#include <QMessageBox>
#include <QSignalBlocker>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qmz/version.h"
#include "tests/ui/form_fixture.h"
#include "ui/error_box.h"

namespace {

using qmz::test::FormTest;
using qmz::test::randomFile;
using qmz::test::whenModalShows;

// One argument list, without the program's name, and what must come of it. Fields left empty are
// checked too: a file seen before --help must not be reported.
struct ParseCase {
    std::vector<std::string_view> args;
    CommandAction action;
    std::string file;     // for Run
    std::string problem;  // for Refuse: a part the message must hold
};

TEST(ParseCommandLine, TellsRunHelpVersionAndRefusalsApart) {
    using enum CommandAction;
    // The first argument that settles the matter wins: --help before --bogus shows the help,
    // --bogus before --help is refused. After -- everything is a file name, even --help. A Qt
    // option that takes a value uses up the next argument, so in "-style fusion clip.qmz" only
    // clip.qmz counts as a file, and a final -style is refused.
    const ParseCase cases[] = {
        {{}, Run, "", ""},
        {{"clip.qmz"}, Run, "clip.qmz", ""},
        {{"/abs/dir with space/ä.qmz"}, Run, "/abs/dir with space/ä.qmz", ""},
        {{"-"}, Run, "-", ""},
        {{"--", "-clip.qmz"}, Run, "-clip.qmz", ""},
        {{"--", "--help"}, Run, "--help", ""},
        // Qt's options and their values are Qt's, before or after the file.
        {{"-style", "fusion", "clip.qmz"}, Run, "clip.qmz", ""},
        {{"clip.qmz", "--platform", "xcb"}, Run, "clip.qmz", ""},
        {{"-style=fusion", "-reverse", "clip.qmz"}, Run, "clip.qmz", ""},
        {{"-qwindowgeometry", "300x200+0+0"}, Run, "", ""},
        {{"-platform", "offscreen", "clip.qmz"}, Run, "clip.qmz", ""},
        {{"-stylesheet=look.qss", "--display", ":1"}, Run, "", ""},
        // Qt reads these values only from the next argument, and passes over the joined form
        // without a word.
        {{"-platform=xcb", "clip.qmz"}, Refuse, "",
         "option '-platform=xcb' takes its value as the next argument: '-platform xcb'"},
        {{"--display=:0"}, Refuse, "", "'--display :0'"},
        {{"-qwindowgeometry=300x200"}, Refuse, "", "'-qwindowgeometry 300x200'"},
        {{"--help"}, ShowHelp, "", ""},
        {{"-h"}, ShowHelp, "", ""},
        {{"clip.qmz", "--help", "--bogus"}, ShowHelp, "", ""},
        {{"--version"}, ShowVersion, "", ""},
        {{"--bogus"}, Refuse, "", "unknown option '--bogus'"},
        {{"clip.qmz", "-x"}, Refuse, "", "unknown option '-x'"},
        {{"--help=yes"}, Refuse, "", "unknown option '--help=yes'"},
        {{"-reverse=1"}, Refuse, "", "unknown option '-reverse=1'"},
        {{"-v"}, Refuse, "", "unknown option '-v'"},
        {{"--bogus", "--help"}, Refuse, "", "unknown option '--bogus'"},
        {{"a.qmz", "b.qmz"}, Refuse, "", "more than one file given ('a.qmz' and 'b.qmz')"},
        {{"a.qmz", "--", "b.qmz"}, Refuse, "", "more than one file given"},
        {{"-style", "fusion", "a.qmz", "b.qmz"}, Refuse, "", "more than one file given"},
        {{""}, Refuse, "", "the file name is empty"},
        {{"clip.qmz", "-style"}, Refuse, "", "option '-style' needs a value"},
    };
    for (const ParseCase& c : cases) {
        std::string args;
        for (const std::string_view arg : c.args) {
            args += " '" + std::string(arg) + "'";
        }
        SCOPED_TRACE("arguments:" + args);
        const CommandLine command = parseCommandLine(c.args);
        EXPECT_EQ(command.action, c.action);
        EXPECT_EQ(command.file, c.file);
        if (c.action == Refuse) {
            // Only a part is compared, so the wording around it can change, but the whole must
            // stay on one line.
            EXPECT_NE(command.problem.find(c.problem), std::string::npos) << command.problem;
            EXPECT_EQ(command.problem.find('\n'), std::string::npos) << "not one line";
        } else {
            EXPECT_EQ(command.problem, "");
        }
    }
}

TEST(ParseCommandLine, HelpNamesTheProgramAndEveryOption) {
    const std::string_view help = helpText();
    for (const std::string_view part :
         {"Usage: qmzplayer [OPTION]... [FILE]", "Quimzel player", "--help", "--version", "--"}) {
        EXPECT_NE(help.find(part), std::string_view::npos) << part;
    }
    const std::string version = versionText();
    // Only the first line is fixed. If there is no line break, find gives npos and substr takes
    // the whole text.
    EXPECT_EQ(version.substr(0, version.find('\n')),
              "qmzplayer (Quimzel player) " + std::string(qmz::kVersion));
}

// Opening a file named on the command line: the same as choosing it in the open dialog.
class CommandLineOpenTest : public FormTest {};

TEST_F(CommandLineOpenTest, PlaysTheFileAndTheDialogOffersItNext) {
    const auto o = randomFile(30, 4);
    const QString path = makeFile("named.qmz", o);
    // Started in the file's folder with a name relative to it, as a shell passes it.
    const auto startedIn = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is put back right after the file
    // is opened; otherwise later tests would start in this test's folder.
    std::filesystem::current_path(dir.path());
    form.openFromCommandLine("named.qmz");
    std::filesystem::current_path(startedIn);

    ASSERT_TRUE(form.player().isPlaying());
    // With the timer's signals blocked, the direct call below is the only tick from here on, so
    // the counter must read 1 and the picture must be frame 0.
    const QSignalBlocker noTimerTicks(form.Timer1);
    form.Timer1Timer();
    EXPECT_EQ(form.Label1->text(), QString("Frame: 1/%1").arg(o.frames));
    EXPECT_EQ(picture(), expectedPicture(o, 0, 2));
    EXPECT_EQ(offeredByDialog(), path);
}

TEST_F(CommandLineOpenTest, FilesThatCannotPlayGetTheDialogsErrorBoxes) {
    for (const auto& c : unplayableFiles()) {
        SCOPED_TRACE(c.path.toStdString());
        QString fromCommandLine;
        QString title;
        // Set up before the call that fails, because a modal box holds that call until it is
        // closed. The texts are copied out while the box exists; if no box appeared they would
        // stay empty, and the search for the path would fail.
        whenModalShows<QMessageBox>([&](QMessageBox* box) {
            fromCommandLine = box->text();
            title = box->windowTitle();
            box->accept();
        });
        form.openFromCommandLine(c.path);
        EXPECT_TRUE(fromCommandLine.contains(c.path)) << fromCommandLine.toStdString();
        EXPECT_TRUE(fromCommandLine.contains(c.reason)) << fromCommandLine.toStdString();
        EXPECT_EQ(title, applicationTitle());
        EXPECT_FALSE(form.player().isPlaying());
        // A file that could not play is still the one the dialog offers next.
        EXPECT_EQ(offeredByDialog(), c.path);

        // Not each of these paths can be picked in the dialog, so the two texts are compared just
        // where both routes exist.
        if (c.dialogCanChooseIt) {
            QString fromDialog;
            whenModalShows<QMessageBox>([&](QMessageBox* box) {
                fromDialog = box->text();
                box->accept();
            });
            openThroughDialog(c.path);
            EXPECT_EQ(fromCommandLine, fromDialog);
        }
    }
}

}  // namespace
