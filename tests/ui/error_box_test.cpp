/*
 * Pins the wording of error boxes: how a message gets its closing stop, how a file name becomes a
 * title, and what runGuarded does with an exception. Tables of input and result cover the two text
 * rules. The last test joins them: an exception's message comes out as the text of a real modal
 * box, with a stop added and the application's title above it.
 */
#include "ui/error_box.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/ui/widget_helpers.h"

namespace {

// '.' is 0x2E. The final 'y' and '2' compare greater and get a stop, ')' is 0x29 and gets none,
// and empty text stays empty.
TEST(ErrorBox, FullStopIsAddedAfterCharactersThatSortAfterOne) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"No such file or directory", "No such file or directory."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},  // '!' sorts before '.'
        {"Why?", "Why?."},   // '?' sorts after it
        {"error 42", "error 42."},
        {"(none)", "(none)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withFullStop(c.in), QString(c.out)) << c.in;
    }
}

// The cut comes before the change of case: "QMZPlayer.bin.old" becomes "QMZPlayer", then
// "Qmzplayer". The first letter keeps its case, so "fooBar" gives "foobar".
TEST(ErrorBox, TitleIsTheFileNameUpToItsFirstFullStopLowerCaseAfterItsFirstLetter) {
    const struct {
        const char* name;
        const char* title;
    } cases[] = {
        {"qmzplayer", "qmzplayer"},
        {"qmzplayer.exe", "qmzplayer"},
        {"QMZPlayer.bin.old", "Qmzplayer"},
        {"fooBar", "foobar"},
        {"a", "a"},
        {"É.x", "É"},
        {"ÉTÉ", "Été"},
        {".hidden", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(titleFromFileName(QString::fromUtf8(c.name)), QString::fromUtf8(c.title))
            << c.name;
    }
}

// CTest runs this once more started as "fooBar" (exec -a), which sets argv[0] and with it the
// application's name, but not the file the program was loaded from.
TEST(ErrorBox, TitleComesFromTheExecutablesFileNotTheNameItWasStartedUnder) {
    const QString saved = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName("fooBar");
    EXPECT_EQ(applicationTitle(), "ui_tests");
    QCoreApplication::setApplicationName(saved);
    EXPECT_EQ(applicationTitle(), "ui_tests");
}

TEST(ErrorBox, AFailingHandlerShowsItsMessageAndReturnsNormally) {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Has to be set up before runGuarded, because the modal box holds that call until accept()
    // closes it.
    qmz::test::whenModalShows<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->accept();
    });
    bool after = false;
    runGuarded(nullptr, [] { throw std::runtime_error("out of memory for the frame buffer"); });
    // Reached when the exception does not escape runGuarded.
    after = true;
    EXPECT_TRUE(after);
    EXPECT_EQ(title, applicationTitle());
    EXPECT_EQ(text, "out of memory for the frame buffer.");
    EXPECT_EQ(icon, QMessageBox::Critical);
}

}  // namespace
