// The window saves work by repainting only what a tick really changes: one paint pass per tick,
// and no seek bar repaint while its handle stays on the same pixel. What the window holds after
// every step must still be exactly what a full redraw of every control would show.
#include <QApplication>
#include <QBackingStore>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include "tests/ui/form_fixture.h"

namespace qmz::test {
namespace {

using RedrawTest = FormTest;

// What the window's backing store holds, against a fresh rendering of the whole window.
::testing::AssertionResult holdsFullRedraw(TForm1& form) {
    // Everything the step set off, and what that sets off in turn: a label refitted to a longer
    // text on one pass of the loop posts the repaint of its new width for the next.
    for (int pass = 0; pass < 3; ++pass) {
        QApplication::processEvents();
    }
    const auto* store = dynamic_cast<const QImage*>(form.backingStore()->paintDevice());
    if (store == nullptr) {
        return ::testing::AssertionFailure() << "the backing store is not an image";
    }
    const QImage held = store->convertToFormat(QImage::Format_RGB32);
    const QImage full = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (held.size() != full.size()) {
        return ::testing::AssertionFailure() << "sizes differ";
    }
    for (int y = 0; y < full.height(); ++y) {
        for (int x = 0; x < full.width(); ++x) {
            if (held.pixel(x, y) != full.pixel(x, y)) {
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is " << std::hex << held.pixel(x, y)
                       << ", a full redraw gives " << full.pixel(x, y) << " (frame " << std::dec
                       << form.player().currentFrameIndex() << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(RedrawTest, EveryStepLeavesWhatAFullRedrawShows) {
    // Long enough that the seek bar's handle moves only every few ticks, short rows to keep the
    // file small.
    constexpr int kFrames = 2000;
    const gen::Options options{
        .frameHeight = 3, .frames = kFrames, .pattern = gen::Pattern::Random};
    openThroughDialog(makeFile("long.qmz", options));
    ASSERT_TRUE(form.player().isPlaying());
    // The test ticks by itself, and the rate meter's own second would change a label between a
    // tick and the comparison after it.
    form.Timer1->stop();
    form.Timer2->stop();

    const auto tick = [&] { form.Timer1Timer(); };
    for (int i = 0; i < 30; ++i) {
        tick();
        ASSERT_TRUE(holdsFullRedraw(form)) << "tick " << i;
    }
    // A jump moves the handle far; the picture follows on the next tick.
    form.sbSeek->setValue(kFrames / 2);
    ASSERT_TRUE(holdsFullRedraw(form));
    for (int i = 0; i < 10; ++i) {
        tick();
        ASSERT_TRUE(holdsFullRedraw(form)) << "tick " << i << " after the jump";
    }
    // Paused ticks change nothing; resuming goes on.
    form.btnPauseClick();
    tick();
    ASSERT_TRUE(holdsFullRedraw(form));
    form.btnPauseClick();
    tick();
    ASSERT_TRUE(holdsFullRedraw(form));
    // The handle at the very end, then the tick that finds no record and blackens the picture.
    form.sbSeek->setValue(form.sbSeek->maximum() - 1);
    tick();
    ASSERT_TRUE(holdsFullRedraw(form));
    tick();
    EXPECT_FALSE(form.player().isPlaying());
    EXPECT_TRUE(holdsFullRedraw(form));
}

}  // namespace
}  // namespace qmz::test
