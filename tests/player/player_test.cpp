// What the player's operations do, on the player core with a plain face and no Qt: every rule
// of open, tick, seek, pause, stop, zoom and the rate meter, on real files.
#include "player/player_core.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "tests/player/core_fixture.h"
#include "tests/support/case_name.h"
#include "video/memory_source.h"

namespace {

namespace fs = std::filesystem;
using qmz::test::expectedPicture;
using qmz::test::isBlack;
using qmz::test::Options;
using qmz::test::Picture;
using qmz::test::PlayerCoreTest;
using qmz::test::PrintTo;
using qmz::test::randomFile;
using qmz::test::Size;

// With no file open the player holds a black 256x192 picture and shows it at zoom 2, which gives
// the 512x384 view.
TEST_F(PlayerCoreTest, CreateShowsABlack512x384PictureAndZeroFps) {
    EXPECT_EQ(view.size, Size(512, 384));
    EXPECT_EQ(frame().size(), Size(256, 192));
    EXPECT_TRUE(isBlack(frame()));
    EXPECT_EQ(fpsLabel.text(), "0 FPS");
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(timer1.isActive());
}

TEST_F(PlayerCoreTest, PlaysEveryRecordInOrderThenEndsBlackWithTheTextsKept) {
    const Options o = randomFile(40, 5);
    openPlaying(makeFile("a.qmz", o));
    EXPECT_TRUE(timer1.isActive());
    // Both sides are doubled at zoom 2: 256 columns become 512 and the file's 40 rows become 80.
    EXPECT_EQ(view.size, Size(512, 80));
    // The bar's maximum is the number of records, 5, and not the index of the last one, 4.
    EXPECT_EQ(sbSeek.maximum(), 5);
    EXPECT_EQ(btnPause.text(), "Pause");

    player.tick();
    EXPECT_EQ(frameLabel.text(), "Frame: 1/5");
    EXPECT_EQ(sbSeek.value(), 1);
    EXPECT_EQ(frame(), expectedPicture(o, 0));
    EXPECT_EQ(view.shown, expectedPicture(o, 0));
    // Creating, opening and one tick together cost a single repaint, so opening alone draws
    // nothing.
    EXPECT_EQ(view.repaints, 1);

    for (int record = 1; record < 5; ++record) {
        player.tick();
        // The assertion stops at the first wrong record and prints its index, since each later
        // picture would only repeat the failure.
        ASSERT_EQ(frame(), expectedPicture(o, record)) << record;
    }
    EXPECT_EQ(frameLabel.text(), "Frame: 5/5");
    EXPECT_EQ(sbSeek.value(), 5);
    // The bar already stood at 1, so the first tick raised nothing; the other four changes were
    // the player's own and none of them sought.
    EXPECT_EQ(seekSignals, 4);

    player.tick();  // reads short
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(timer1.isActive());
    EXPECT_TRUE(isBlack(frame()));
    EXPECT_TRUE(isBlack(view.shown));
    // Ending blackens the picture but keeps the file's 40 rows; it does not fall back to the 192
    // rows of a new player.
    EXPECT_EQ(frame().size(), Size(256, 40));
    EXPECT_EQ(frameLabel.text(), "Frame: 5/5");
    EXPECT_EQ(sbSeek.value(), 5);
}

// The 100 tail bytes are fewer than the 512 that even a record of height 0 takes, so the fourth
// tick finds no whole record and ends the playback instead of drawing leftovers.
TEST_F(PlayerCoreTest, TailAfterTheLastRecordIsNeverShown) {
    Options o = randomFile(10, 3);
    o.extraBlocks = 3;
    o.tailBytes = 100;
    openPlaying(makeFile("tail.qmz", o));
    tickTimes(3);
    EXPECT_EQ(frame(), expectedPicture(o, 2));
    player.tick();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(isBlack(frame()));
}

// The bar's value is used as the zero-based index of the next record, while the label counts from
// one. A value of 1 therefore plays record 1, shown as "Frame: 2/10", and no seek can bring back
// record 0.
TEST_F(PlayerCoreTest, SeekBarCannotGoBelowOneSoRecordOneIsTheEarliestSeek) {
    const Options o = randomFile(8, 10);
    openPlaying(makeFile("a.qmz", o));
    tickTimes(6);
    sbSeek.setValue(0);  // clamped to the minimum of 1
    EXPECT_EQ(sbSeek.value(), 1);
    EXPECT_EQ(player.currentFrameIndex(), 1);
    player.tick();
    EXPECT_EQ(frame(), expectedPicture(o, 1));
    EXPECT_EQ(frameLabel.text(), "Frame: 2/10");
}

// Lowering the bar's maximum from 50 to 5 moves its value from 40 to 5. Were that change taken as
// a seek, the next index would be 5, one past the last record, and the first tick would end the
// playback instead of showing record 0.
TEST_F(PlayerCoreTest, OpeningAShorterFileWhileTheBarStandsBeyondItPlaysFromTheStart) {
    openPlaying(makeFile("long.qmz", randomFile(8, 50)));
    sbSeek.setValue(40);
    const Options shorter = randomFile(8, 5, 99);
    openPlaying(makeFile("short.qmz", shorter));
    EXPECT_EQ(sbSeek.maximum(), 5);
    EXPECT_EQ(sbSeek.value(), 5);  // clamped by the bar without seeking
    EXPECT_EQ(player.currentFrameIndex(), 0);
    player.tick();
    EXPECT_EQ(frame(), expectedPicture(shorter, 0));
    EXPECT_EQ(frameLabel.text(), "Frame: 1/5");
    EXPECT_EQ(sbSeek.value(), 1);
}

// Opening drops the pause and the position of the earlier playback even when the path is the same:
// after four ticks and a pause, the next tick shows record 0 again.
TEST_F(PlayerCoreTest, ReopeningThePlayingFileStartsItAgain) {
    const Options o = randomFile(8, 10);
    const std::string path = makeFile("a.qmz", o);
    openPlaying(path);
    tickTimes(4);
    player.pause();
    openPlaying(path);
    EXPECT_FALSE(player.isPaused());
    EXPECT_EQ(btnPause.text(), "Pause");
    player.tick();
    EXPECT_EQ(frame(), expectedPicture(o, 0));
    EXPECT_EQ(frameLabel.text(), "Frame: 1/10");
}

// Three ticks leave record 2 on the screen. The seek moves only the index, to 12, and the picture
// and label follow at the first tick after the pause is lifted.
TEST_F(PlayerCoreTest, SeekingWhilePausedShowsTheNewPlaceOneTickAfterResume) {
    const Options o = randomFile(8, 20);
    openPlaying(makeFile("a.qmz", o));
    tickTimes(3);
    player.pause();
    EXPECT_EQ(btnPause.text(), "Resume");
    // A pause leaves the timer running; the ticks still arrive and do nothing.
    EXPECT_TRUE(timer1.isActive());
    sbSeek.setValue(12);
    EXPECT_EQ(player.currentFrameIndex(), 12);
    player.tick();  // paused: nothing moves
    EXPECT_EQ(frame(), expectedPicture(o, 2));
    EXPECT_EQ(frameLabel.text(), "Frame: 3/20");
    // The same call that paused now resumes, because pause() is a toggle.
    player.pause();
    EXPECT_EQ(btnPause.text(), "Pause");
    player.tick();
    EXPECT_EQ(frame(), expectedPicture(o, 12));
    EXPECT_EQ(frameLabel.text(), "Frame: 13/20");
}

// The second pause() comes when nothing plays, so it toggles nothing: the paused flag and the
// "Resume" text stay as the first one left them. Stopping does not reset them either; the next
// open does.
TEST_F(PlayerCoreTest, PauseStopPauseLeavesResumeUntilTheNextOpen) {
    const std::string path = makeFile("a.qmz", randomFile(8, 5));
    openPlaying(path);
    player.pause();
    player.stop();
    player.pause();
    EXPECT_EQ(btnPause.text(), "Resume");
    EXPECT_TRUE(player.isPaused());
    openPlaying(path);
    EXPECT_EQ(btnPause.text(), "Pause");
}

// A rate tick shows the frames counted since the one before it and starts again from zero. Four
// frames shown give "4 FPS" even though the player is paused by then, the three paused ticks add
// nothing, and the second rate tick has nothing to report.
TEST_F(PlayerCoreTest, FirstRateTickAfterPauseStillCountsFramesShownBefore) {
    openPlaying(makeFile("a.qmz", randomFile(8, 10)));
    tickTimes(4);
    player.pause();
    tickTimes(3);
    player.rateTick();
    EXPECT_EQ(fpsLabel.text(), "4 FPS");
    player.rateTick();
    EXPECT_EQ(fpsLabel.text(), "0 FPS");
    // This call resumes, so the next two ticks count again.
    player.pause();
    tickTimes(2);
    player.stop();  // Stop leaves the count for the next rate tick too
    player.rateTick();
    EXPECT_EQ(fpsLabel.text(), "2 FPS");
}

TEST_F(PlayerCoreTest, SeekingToTheMaximumEndsPlaybackOnTheNextTick) {
    openPlaying(makeFile("a.qmz", randomFile(8, 10)));
    tickTimes(2);
    // The maximum is 10 while the last of the ten records has index 9, so this seek lands just
    // past the end. Seeking reads nothing, which is why the player still counts as playing until
    // the tick.
    sbSeek.setValue(sbSeek.maximum());
    EXPECT_TRUE(player.isPlaying());
    player.tick();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(isBlack(frame()));
}

// A stop by the user differs from reaching the end: the timer stops in both cases, but here the
// last picture stays where the end would blacken it.
TEST_F(PlayerCoreTest, UsersStopKeepsTheLastFrameOnScreen) {
    const Options o = randomFile(8, 10);
    openPlaying(makeFile("a.qmz", o));
    tickTimes(3);
    // Counted while the file is open, so the drop by one below shows that stop() closes the file
    // at once.
    const int before = qmz::test::openDescriptorCount();
    player.stop();
    EXPECT_EQ(qmz::test::openDescriptorCount(), before - 1);
    EXPECT_FALSE(timer1.isActive());
    EXPECT_EQ(frame(), expectedPicture(o, 2));
    EXPECT_EQ(view.shown, expectedPicture(o, 2));
    EXPECT_EQ(frameLabel.text(), "Frame: 3/10");
    // Idle: ticks, seeks and pauses do nothing.
    player.tick();
    // The bar still moves while idle, but the change must not reach the picture.
    sbSeek.setValue(7);
    player.pause();
    EXPECT_EQ(frame(), expectedPicture(o, 2));
    EXPECT_EQ(btnPause.text(), "Pause");
}

// Each picture is compared before any tick of the new file, so it shows what opening alone does to
// the rows.
TEST_F(PlayerCoreTest, ResizingForAFileKeepsSharedRowsAndBlackensAddedOnes) {
    const Options tall = randomFile(100, 2);
    openPlaying(makeFile("tall.qmz", tall));
    player.tick();
    const Picture shown = frame();

    openPlaying(makeFile("short.qmz", randomFile(30, 2)));
    EXPECT_EQ(frame(), shown.copy(0, 0, 256, 30));
    EXPECT_EQ(view.size, Size(512, 60));

    // Rows 30 to 59 come back black although the first file had filled them: cutting the picture
    // to 30 rows threw them away.
    openPlaying(makeFile("taller.qmz", randomFile(60, 2)));
    EXPECT_EQ(frame().copy(0, 0, 256, 30), shown.copy(0, 0, 256, 30));
    EXPECT_TRUE(isBlack(frame().copy(0, 30, 256, 30)));
}

// A record without rows still counts and advances, so the label reaches 3/3 and the fourth tick
// ends the playback as for any other file.
TEST_F(PlayerCoreTest, HeightZeroPlaysWithAnEmptyPicture) {
    openPlaying(makeFile("flat.qmz", randomFile(0, 3)));
    EXPECT_EQ(view.size, Size(512, 0));
    // The zoom is set on the test's side and takes effect when zoom() is called; 256 x 6 gives
    // 1536, and no rows stay no rows.
    zoomFactor = 6;
    player.zoom();
    EXPECT_EQ(view.size, Size(1536, 0));
    tickTimes(3);
    EXPECT_EQ(frameLabel.text(), "Frame: 3/3");
    player.tick();
    EXPECT_FALSE(player.isPlaying());
    openPlaying(makeFile("back.qmz", randomFile(20, 1)));
    EXPECT_TRUE(isBlack(frame()));  // every row is new, so black
}

// Each side is held to the limit by itself, so the proportions may be lost. At 70'000 the width
// would be 17'920'000 and is cut, while the height of 13'440'000 still fits. INT_MAX times 256
// would overflow an int, and zero or a negative zoom gives an empty size.
TEST_F(PlayerCoreTest, ZoomNeverWrapsOrPassesTheWidgetSizeLimit) {
    const struct {
        int zoom;
        Size size;
    } cases[] = {
        {1, {256, 192}},
        {6, {1536, 1152}},
        {0, {0, 0}},
        {-3, {0, 0}},
        {INT_MAX, {kMaxPictureSide, kMaxPictureSide}},
        {100'000, {kMaxPictureSide, kMaxPictureSide}},
        {70'000, {kMaxPictureSide, 192 * 70'000}},
    };
    for (const auto& c : cases) {
        zoomFactor = c.zoom;
        player.zoom();
        EXPECT_EQ(view.size, c.size) << "zoom " << c.zoom;
    }
}

TEST_F(PlayerCoreTest, SparseFileOver4GiBSeeksToItsLastFrameAtTheTrueOffset) {
    const Options o = randomFile(255, 1);
    const std::vector<std::uint8_t> record = qmz::gen::makeRecord(o, 0);
    const std::uint64_t size = (5ULL << 30) + 77;
    // The geometry comes from the intended size, before the file exists, so that the one record
    // can be written exactly where the last frame belongs.
    const qmz::FrameGeometry g = qmz::computeGeometry(qmz::FileHeader{0, 255}, size);
    const std::string path = dir.file("huge.qmz");
    {
        const qmz::HeaderBytes header = qmz::encodeHeader(qmz::FileHeader{0, 255});
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), header.size());
        // Skipping ahead leaves a hole that reads as zeros. A file system with sparse files stores
        // only the header and this record, not 5 GiB.
        out.seekp(qmz::frameOffset(g, g.frameCount - 1));
        out.write(reinterpret_cast<const char*>(record.data()),
                  static_cast<std::streamsize>(record.size()));
    }
    // The stream was closed at the end of the block, so its data is written out before the file is
    // lengthened to its full size.
    fs::resize_file(path, size);

    openPlaying(path);
    EXPECT_EQ(sbSeek.maximum(), g.frameCount);
    EXPECT_GT(g.frameCount, 80'000);
    // This frame starts beyond 4 GiB, so an offset cut to 32 bits would read from the hole and the
    // picture would not match.
    sbSeek.setValue(g.frameCount - 1);
    player.tick();
    EXPECT_EQ(frame(), expectedPicture(o, 0));
    EXPECT_EQ(frameLabel.text(), frameCounterText(g.frameCount, g.frameCount));
    player.tick();
    EXPECT_FALSE(player.isPlaying());
}

// The name does two jobs: it tells makeRefusedFile which file to make and it becomes the end of
// the test's name, so it may hold only letters, digits and underscores.
struct Refusal {
    const char* name;
    OpenStatus status;
};

class PlayerRefusalTest : public PlayerCoreTest, public ::testing::WithParamInterface<Refusal> {
protected:
    // Every refused file is made here; each leaves the player as a played frame left it.
    std::string prepare(const std::string& kind) { return qmz::test::makeRefusedFile(dir, kind); }
};

// The refused open still ends the earlier playback and closes its file, but the picture, its size,
// the label and the bar stay. The bar stands at 3 while record 1 is shown, so a reset of either
// would be noticed.
TEST_P(PlayerRefusalTest, LeavesThePlayerIdleHoldingNothingAndTheScreenAsItWas) {
    const Options o = randomFile(50, 4);
    openPlaying(makeFile("good.qmz", o));
    tickTimes(2);
    sbSeek.setValue(3);
    const std::string counter = frameLabel.text();
    const Size pictureSize = view.size;
    const int seekMax = sbSeek.maximum();
    // Root passes the permission check, so the open would succeed and the case would prove
    // nothing.
    if (std::string(GetParam().name) == "unreadable" && ::geteuid() == 0) {
        GTEST_SKIP() << "running as root, which can read a file without read permission";
    }
    const std::string path = prepare(GetParam().name);

    // Counted after the refused file is made and with the good one still open, so the difference
    // comes from open() alone.
    const int before = qmz::test::openDescriptorCount();
    const OpenOutcome outcome = player.open(path);
    EXPECT_EQ(outcome.status, GetParam().status);
    if (outcome.status == OpenStatus::CannotOpen) {
        EXPECT_FALSE(outcome.reason.empty());
    }
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(timer1.isActive());
    EXPECT_EQ(qmz::test::openDescriptorCount(), before - 1);  // only the earlier file, now closed
    EXPECT_EQ(frame(), expectedPicture(o, 1));
    EXPECT_EQ(view.size, pictureSize);
    EXPECT_EQ(frameLabel.text(), counter);
    EXPECT_EQ(sbSeek.maximum(), seekMax);
    EXPECT_EQ(sbSeek.value(), 3);
    player.tick();
    EXPECT_EQ(frame(), expectedPicture(o, 1));
}

// 1023 bytes is one short of the smallest file that plays: a 512-byte header and one 512-byte
// record of height 0.
INSTANTIATE_TEST_SUITE_P(Files, PlayerRefusalTest,
                         ::testing::Values(Refusal{"missing", OpenStatus::CannotOpen},
                                           Refusal{"directory", OpenStatus::CannotOpen},
                                           Refusal{"fifo", OpenStatus::CannotOpen},
                                           Refusal{"device", OpenStatus::CannotOpen},
                                           Refusal{"unreadable", OpenStatus::CannotOpen},
                                           Refusal{"empty", OpenStatus::TooShort},
                                           Refusal{"1023_bytes", OpenStatus::TooShort},
                                           Refusal{"no_whole_frame", OpenStatus::NoWholeFrame},
                                           Refusal{"data_offset_past_end",
                                                   OpenStatus::NoWholeFrame}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerCoreTest, ExactlyOneWholeFrameAfter1024BytesPlays) {
    // A 1024-byte file of height 0 holds one bare-palette record after the header.
    Options o = randomFile(0, 1);
    const auto bytes = qmz::gen::makeFile(o);
    ASSERT_EQ(bytes.size(), 1024u);
    const OpenOutcome outcome = player.open(std::make_unique<qmz::MemorySource>(bytes));
    ASSERT_EQ(outcome.status, OpenStatus::Playing);
    player.tick();
    EXPECT_EQ(frameLabel.text(), "Frame: 1/1");
}

TEST_F(PlayerCoreTest, AFileCutShortWhilePlayingEndsAtTheNextShortRead) {
    const Options o = randomFile(16, 10);
    auto source = std::make_unique<qmz::MemorySource>(qmz::gen::makeFile(o));
    // The player takes over the source, but the object itself does not move, so this reference
    // still reaches it. It must not be used after the tick that ends the playback, since the
    // player may have let the source go.
    qmz::MemorySource& bytes = *source;
    ASSERT_EQ(player.open(std::move(source)).status, OpenStatus::Playing);
    tickTimes(3);
    // One byte less than the header and four records: records 0 to 2 have been shown, and the
    // fourth now lacks its last byte. The count of 10 was taken at opening, so only the short read
    // can end the playback.
    bytes.bytes().resize(512 + 4 * static_cast<std::size_t>(qmz::frameSizeOf(16)) - 1);
    player.tick();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(isBlack(frame()));
    EXPECT_EQ(frameLabel.text(), "Frame: 3/10");
}

}  // namespace
