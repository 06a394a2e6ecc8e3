// What the Qt adapter adds to the player core: the core's frame image seen as a 15-bit QImage over
// the same pixels, and the window's real controls set as the core tells it. What the operations
// themselves do is tested on the core alone (player_test.cpp).
#include "ui/player_adapter.h"

#include <QImage>

#include <gtest/gtest.h>

#include "tests/player/player_fixture.h"

namespace {

using qmz::test::expectedImage;
using qmz::test::Options;
using qmz::test::PlayerTest;
using qmz::test::randomFile;

TEST_F(PlayerTest, CreateShowsABlack15BitImageInTheRealControls) {
    EXPECT_EQ(view.size, QSize(512, 384));
    EXPECT_EQ(player.frameImage().size(), QSize(256, 192));
    EXPECT_EQ(player.frameImage().format(), QImage::Format_RGB555);
    EXPECT_TRUE(isBlack(player.frameImage()));
    EXPECT_EQ(fpsLabel.text(), "0 FPS");
    EXPECT_FALSE(timer1.isActive());
}

TEST_F(PlayerTest, PlaysThroughTheRealControlsWhoseOwnSeekSignalsDoNotSeek) {
    const Options o = randomFile(40, 5);
    openPlaying(makeFile("a.qmz", o));
    EXPECT_TRUE(timer1.isActive());
    EXPECT_EQ(sbSeek.maximum(), 5);
    EXPECT_EQ(btnPause.text(), "Pause");

    player.tick();
    EXPECT_EQ(frameLabel.text(), "Frame: 1/5");
    EXPECT_EQ(player.frameImage(), expectedImage(o, 0));
    EXPECT_EQ(view.shown, expectedImage(o, 0));
    for (int record = 1; record < 5; ++record) {
        player.tick();
        ASSERT_EQ(player.frameImage(), expectedImage(o, record)) << record;
    }
    EXPECT_EQ(sbSeek.value(), 5);
    // The QScrollBar already stood at 1, so the first tick raised nothing; the other four changes
    // were the player's own, raised synchronously inside setValue, and none of them sought.
    EXPECT_EQ(seekSignals, 4);
    EXPECT_EQ(player.currentFrameIndex(), 5);

    player.pause();
    EXPECT_EQ(btnPause.text(), "Resume");
    player.pause();
    player.tick();  // reads short
    EXPECT_FALSE(timer1.isActive());
    EXPECT_TRUE(isBlack(player.frameImage()));
    EXPECT_TRUE(isBlack(view.shown));
    EXPECT_EQ(frameLabel.text(), "Frame: 5/5");
}

TEST_F(PlayerTest, TheImageFollowsEachNewHeightAndStays15Bit) {
    const Options tall = randomFile(100, 2);
    openPlaying(makeFile("tall.qmz", tall));
    player.tick();
    const QImage shown = player.frameImage().copy();

    openPlaying(makeFile("short.qmz", randomFile(30, 2)));
    EXPECT_EQ(player.frameImage(), shown.copy(0, 0, 256, 30));
    EXPECT_EQ(view.size, QSize(512, 60));

    openPlaying(makeFile("taller.qmz", randomFile(60, 2)));
    EXPECT_EQ(player.frameImage().size(), QSize(256, 60));
    EXPECT_EQ(player.frameImage().copy(0, 0, 256, 30), shown.copy(0, 0, 256, 30));
    EXPECT_TRUE(isBlack(player.frameImage().copy(0, 30, 256, 30)));
    EXPECT_EQ(player.frameImage().format(), QImage::Format_RGB555);
}

TEST_F(PlayerTest, HeightZeroGivesQtNoWarnings) {
    static int warnings = 0;
    warnings = 0;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
            warnings += type != QtDebugMsg && type != QtInfoMsg;
        });
    openPlaying(makeFile("flat.qmz", randomFile(0, 3)));
    EXPECT_EQ(view.size, QSize(512, 0));
    zoomFactor = 6;
    player.zoom();
    EXPECT_EQ(view.size, QSize(1536, 0));
    tickTimes(3);
    EXPECT_EQ(frameLabel.text(), "Frame: 3/3");
    player.tick();
    EXPECT_FALSE(player.isPlaying());
    openPlaying(makeFile("back.qmz", randomFile(20, 1)));
    EXPECT_TRUE(isBlack(player.frameImage()));
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, 0);
}

}  // namespace
