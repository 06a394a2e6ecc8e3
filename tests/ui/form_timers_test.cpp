// The window's timers as the running program meets them: behind a modal box or dialog, with the
// real rate timer, and the labels the ticks rewrite.
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "tests/ui/form_fixture.h"
#include "ui/error_box.h"
#include "ui/panel.h"

namespace {

using qmz::gen::Options;
using qmz::test::allPixels;
using qmz::test::focusedNameField;
using qmz::test::FormTest;
using qmz::test::keyTarget;
using qmz::test::randomFile;
using qmz::test::whenModalShows;

constexpr int kPatienceMs = 10'000;  // only ever reached when something is wrong

TEST_F(FormTest, PlaybackAndTheRateMeterGoOnBehindAnErrorBox) {
    // The second argument is the number of frames. 2000 of them leave the file plenty to play
    // while the box is up.
    openThroughDialog(makeFile("movie.qmz", randomFile(4, 2000)));
    ASSERT_TRUE(form.player().isPlaying());
    // Starting from "0 FPS" makes any other text later on proof that a rate tick happened behind
    // the box.
    ASSERT_EQ(form.Label3->text(), "0 FPS");
    // A real frame index is never negative, so -1 still standing at the end means the box's
    // handler never ran.
    int before = -1;
    bool ticked = false;
    // This has to be set up before runGuarded, which does not return until the box it raises is
    // closed.
    whenModalShows<QMessageBox>([&](QMessageBox* box) {
        before = form.player().currentFrameIndex();
        // Both real timers, delivered by the box's own loop.
        ticked = QTest::qWaitFor(
            [&] {
                // Both timers must show progress at the same moment. If the box appears at frame
                // 10, playback must reach frame 13 or later and the label must have left "0 FPS".
                return form.player().currentFrameIndex() >= before + 3 &&
                       form.Label3->text() != "0 FPS";
            },
            kPatienceMs);
        // The box is accepted even when the wait timed out, so that runGuarded can return. The
        // result is kept in `ticked` and checked afterwards.
        box->accept();
    });
    runGuarded(&form, [] { throw std::runtime_error("a handler failed"); });
    EXPECT_GE(before, 0);
    EXPECT_TRUE(ticked) << "frame " << form.player().currentFrameIndex() << ", "
                        << form.Label3->text().toStdString();
    EXPECT_TRUE(form.player().isPlaying());
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_TRUE(form.Timer2->isActive());
}

TEST_F(FormTest, TheRealRateTimerCountsFramesThenShowsZeroOnceStopped) {
    openThroughDialog(makeFile("movie.qmz", randomFile(4, 2000)));
    ASSERT_TRUE(form.player().isPlaying());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Label3->text() != "0 FPS"; }, kPatienceMs));
    const QString counted = form.Label3->text();
    ASSERT_TRUE(counted.endsWith(" FPS")) << counted.toStdString();
    bool number = false;
    // Dropping the four characters of " FPS" leaves the digits, so "250 FPS" gives 250. toInt also
    // returns 0 for text that is no number, and `number` tells the two apart in the failure
    // output.
    EXPECT_GT(counted.chopped(4).toInt(&number), 0);
    EXPECT_TRUE(number) << counted.toStdString();

    QTest::mouseClick(form.btnStop, Qt::LeftButton);
    ASSERT_FALSE(form.player().isPlaying());
    // The first rate tick after Stop may still count frames shown before it; a later one shows 0.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return form.Label3->text() == "0 FPS" && form.player().framesSinceRateTick() == 0; },
        kPatienceMs));
}

// The second file is opened by a handler of its own rather than openThroughDialog, whose handler
// types the path at once and would leave the first file no time to run out.
TEST_F(FormTest, AFileThatEndsWhileTheOpenDialogIsUpLeavesOpenFindingThePlayerIdle) {
    // The two files differ in length, 3 frames against 5, so the label and the seek bar show which
    // one the window is working from.
    const Options first = randomFile(4, 3, 1);
    const Options second = randomFile(6, 5, 2);
    openThroughDialog(makeFile("short.qmz", first));
    ASSERT_TRUE(form.player().isPlaying());
    const QString next = makeFile("next.qmz", second);

    bool endedBehindDialog = false;
    whenModalShows<QFileDialog>([&](QFileDialog* dialog) {
        // Waiting inside the handler keeps events running while the dialog is up, so Timer1 can
        // play the three frames to their end.
        endedBehindDialog =
            QTest::qWaitFor([&] { return !form.player().isPlaying(); }, kPatienceMs);
        // A file that has played out leaves the view black, not holding its last frame.
        EXPECT_TRUE(allPixels(picture(), qRgb(0, 0, 0)));
        auto* name = focusedNameField(dialog);
        ASSERT_NE(name, nullptr);
        name->selectAll();
        QTest::keyClicks(name, next);
        QTest::keyClick(keyTarget(name), Qt::Key_Return);
    });
    QTest::mouseClick(form.btnOpenQMZ, Qt::LeftButton);
    ASSERT_TRUE(endedBehindDialog);
    EXPECT_EQ(form.Label1->text(), "Frame: 3/3");  // kept from the end, until the first tick

    ASSERT_TRUE(form.player().isPlaying());
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(form.player().currentFrameIndex(), 0);
    // The bar's maximum is the new file's frame count, while Label1 above still carries the old
    // one.
    EXPECT_EQ(form.sbSeek->maximum(), 5);
    // Blocking signals keeps timeouts from reaching the window without stopping the timer. The
    // call below is then the only tick, and the frame shown is certain.
    const QSignalBlocker noTimerTicks(form.Timer1);
    // The first tick shows record 0 itself rather than moving on to record 1. The label counts
    // from one, hence "Frame: 1/5".
    form.Timer1Timer();
    EXPECT_EQ(picture(), expectedPicture(second, 0, 2));
    EXPECT_EQ(form.Label1->text(), "Frame: 1/5");
}

TEST_F(FormTest, LabelsRefitAfterEveryChangeOfTheirText) {
    openThroughDialog(makeFile("long.qmz", randomFile(0, 20'000)));
    ASSERT_TRUE(form.player().isPlaying());
    // With both timers silenced, the labels change only when a step calls a handler itself.
    const QSignalBlocker noPlaybackTicks(form.Timer1);
    const QSignalBlocker noRateTicks(form.Timer2);
    // The steps run in order and each starts from the text the last one left. "shorter" is shorter
    // only because "Frame: 10000/20000" came before it, so reordering them can break the size
    // checks.
    const struct {
        const char* what;
        std::function<void()> change;
        QLabel* label;
        const char* text;
    } steps[] = {
        {"first tick", [&] { form.Timer1Timer(); }, form.Label1, "Frame: 1/20000"},
        {"longer",
         [&] {
             // Seeking sets the index of the frame that the next tick shows. Index 9999 therefore
             // appears as 10000 in the label.
             form.sbSeek->setValue(9999);
             form.Timer1Timer();
         },
         form.Label1, "Frame: 10000/20000"},
        {"shorter",
         [&] {
             form.sbSeek->setValue(1);
             form.Timer1Timer();
         },
         form.Label1, "Frame: 2/20000"},
        {"rate, wider",
         [&] {
             // The three steps above ticked the playback three times. This call clears that count,
             // so the twelve ticks below give exactly "12 FPS".
             form.Timer2Timer();  // counting starts afresh
             for (int i = 0; i < 12; ++i) {
                 form.Timer1Timer();
             }
             form.Timer2Timer();
         },
         form.Label3, "12 FPS"},
        {"rate, narrower", [&] { form.Timer2Timer(); }, form.Label3, "0 FPS"},
    };
    for (const auto& s : steps) {
        // Position and size are taken before the change, so each step is compared with the label
        // as the previous step left it.
        const QPoint place = s.label->pos();
        const QSize before = s.label->size();
        s.change();
        QApplication::processEvents();  // the next pass of the loop, before anything is painted
        EXPECT_EQ(s.label->text(), s.text) << s.what;
        // This guards the next check: a step whose text needed no new size would pass without any
        // refit. New steps must therefore differ in width from the one before.
        EXPECT_NE(s.label->size(), before) << s.what;
        EXPECT_EQ(s.label->size(), s.label->sizeHint()) << s.what;
        // A refit may only resize the label; its top left corner stays where it was designed to
        // be.
        EXPECT_EQ(s.label->pos(), place) << s.what;
    }
}

TEST_F(FormTest, PanelViewAndOpenDialogHoldTheirDesignedSettings) {
    EXPECT_EQ(form.Panel1->frameShape(), QFrame::Panel);
    EXPECT_EQ(form.Panel1->frameShadow(), QFrame::Raised);
    EXPECT_EQ(form.Panel1->lineWidth(), 1);
    EXPECT_EQ(form.ScrollBox1->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(form.ScrollBox1->frameWidth(), 0);

    // The dialog as it shows: no filter, title or extension of its own (a fresh dialog's
    // defaults); resizable; a name that does not exist comes back as chosen.
    const QFileDialog fresh;
    // The expectations on the dialog sit in a handler, and would be skipped without a sound if no
    // dialog appeared. This flag turns that into a failure.
    bool shown = false;
    whenModalShows<QFileDialog>([&](QFileDialog* dialog) {
        shown = true;
        EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_TRUE(dialog->isSizeGripEnabled());
        // Comparing with a fresh dialog instead of fixed strings keeps the test independent of
        // what Qt's defaults are.
        EXPECT_EQ(dialog->windowTitle(), fresh.windowTitle());
        EXPECT_EQ(dialog->nameFilters(), fresh.nameFilters());
        EXPECT_EQ(dialog->mimeTypeFilters(), fresh.mimeTypeFilters());
        EXPECT_EQ(dialog->defaultSuffix(), fresh.defaultSuffix());
        // Rejecting closes the dialog with no file chosen and lets the click below return.
        dialog->reject();
    });
    QTest::mouseClick(form.btnOpenQMZ, Qt::LeftButton);
    EXPECT_TRUE(shown);
}

}  // namespace
