// The player core against unusual files and against files that change while they play.
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/player/core_fixture.h"
#include "video/memory_source.h"

namespace {

namespace fs = std::filesystem;
using qmz::test::expectedPicture;
using qmz::test::isBlack;
using qmz::test::openDescriptorCount;
using qmz::test::Options;
using qmz::test::PlayerCoreTest;
using qmz::test::randomFile;

// Bytes in memory whose n-th read (the header's is the first) fails by throwing, as a failure
// raised by the platform inside a tick would.
class FailingReadSource final : public qmz::ByteSource {
public:
    FailingReadSource(std::vector<std::uint8_t> bytes, int failingRead)
        : bytes_(std::move(bytes)), failingRead_(failingRead) {}

    [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }
    [[nodiscard]] std::int64_t read(std::span<std::uint8_t> out) override {
        if (++reads_ == failingRead_) {
            throw std::runtime_error("the read failed");
        }
        return bytes_.read(out);
    }
    bool seek(std::uint64_t offset) override { return bytes_.seek(offset); }

private:
    qmz::MemorySource bytes_;
    int failingRead_;
    int reads_ = 0;
};

TEST_F(PlayerCoreTest, MostExtraHeaderBlocksPutsTheFirstFrameAt32MiB) {
    Options o = randomFile(4, 2);
    o.extraBlocks = 65535;
    openPlaying(makeFile("far.qmz", o));
    EXPECT_EQ(player.frameGeometry().dataOffset, 33'554'432);
    EXPECT_EQ(player.frameGeometry().frameCount, 2);
    tickTimes(2);
    EXPECT_EQ(frame(), expectedPicture(o, 1));
    EXPECT_EQ(frameLabel.text(), "Frame: 2/2");
}

TEST_F(PlayerCoreTest, PathsWithSpacesAndNonAsciiCharactersOpen) {
    const Options o = randomFile(8, 2);
    fs::create_directories(dir.path() / "my clips");
    const std::string path = makeFile("my clips/ünïcødé — 映像 #1.qmz", o);
    openPlaying(path);
    player.tick();
    EXPECT_EQ(frame(), expectedPicture(o, 0));
}

TEST_F(PlayerCoreTest, PathObjectsWithNonAsciiNamesOpen) {
    // What the window passes on Windows, where a narrow string would lose these characters.
    const Options o = randomFile(8, 2);
    makeFile("ünïcødé — 映像 #2.qmz", o);
    const OpenOutcome outcome = player.open(dir.path() / fs::path(u8"ünïcødé — 映像 #2.qmz"));
    ASSERT_EQ(outcome.status, OpenStatus::Playing) << outcome.reason;
    player.tick();
    EXPECT_EQ(frame(), expectedPicture(o, 0));
}

TEST_F(PlayerCoreTest, FileCutBelowThePlayingPositionEndsAtTheNextTick) {
    const Options o = randomFile(8, 10);
    const std::string path = makeFile("cut.qmz", o);
    openPlaying(path);
    tickTimes(5);
    const int held = openDescriptorCount();
    fs::resize_file(path, 512 + 2 * qmz::frameSizeOf(8));
    player.tick();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(timer1.isActive());
    EXPECT_TRUE(isBlack(frame()));
    EXPECT_EQ(frameLabel.text(), "Frame: 5/10");
    EXPECT_EQ(openDescriptorCount(), held - 1);
}

TEST_F(PlayerCoreTest, FileGrownWhilePlayingGoesOnBeingRead) {
    Options o = randomFile(8, 3);
    const std::string path = makeFile("grows.qmz", o);
    openPlaying(path);
    tickTimes(3);
    Options longer = o;
    longer.frames = 5;
    const std::vector<std::uint8_t> more = qmz::gen::makeRecord(longer, 3);
    std::ofstream(path, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(more.data()),
               static_cast<std::streamsize>(more.size()));
    player.tick();
    ASSERT_TRUE(player.isPlaying());
    EXPECT_EQ(frame(), expectedPicture(longer, 3));
    EXPECT_EQ(frameLabel.text(), "Frame: 4/3");  // the count stays as it was found at Open
    player.tick();
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(PlayerCoreTest, MoreRecordsThanTheCounterCanNumberEndAtTheLargest32BitFrame) {
    // Height 0 and 1 TiB of records after the header, sparse: 2^31 records of 512 bytes, one
    // more than the counter (and the capped frame count) can name.
    constexpr std::uint64_t kRecords = std::uint64_t{1} << 31;
    const std::string path = dir.file("endless.qmz");
    {
        const qmz::HeaderBytes header = qmz::encodeHeader(qmz::FileHeader{0, 0});
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(header.data()), header.size());
    }
    fs::resize_file(path, qmz::kFileHeaderSize + kRecords * qmz::kPaletteSize);
    constexpr std::int32_t kLast = qmz::kMaxFrameCount;
    const std::string lastShown = frameCounterText(kLast, kLast);

    // Sought to the last position: record kLast exists, but would be frame 2^31.
    openPlaying(path);
    ASSERT_EQ(player.frameGeometry().frameCount, kLast);
    sbSeek.setValue(kLast);
    ASSERT_EQ(player.currentFrameIndex(), kLast);
    player.tick();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(timer1.isActive());
    EXPECT_EQ(player.currentFrameIndex(), kLast);
    EXPECT_EQ(sbSeek.value(), kLast);

    // Played up to the last frame the counter can name, then one tick more.
    openPlaying(path);
    sbSeek.setValue(kLast - 1);
    player.tick();  // reads record kLast - 1 and shows it as frame kLast
    ASSERT_TRUE(player.isPlaying());
    EXPECT_EQ(frameLabel.text(), lastShown);
    EXPECT_EQ(sbSeek.value(), kLast);
    const int changes = view.changes;
    player.tick();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(timer1.isActive());
    EXPECT_EQ(view.changes, changes + 1);  // blackened, as at a short read
    EXPECT_EQ(player.currentFrameIndex(), kLast);
    EXPECT_EQ(frameLabel.text(), lastShown);
    EXPECT_EQ(sbSeek.value(), kLast);
}

TEST_F(PlayerCoreTest, AFailureInsideATickLeavesPlaybackRunningAndTheNextTickAsUsual) {
    const Options o = randomFile(8, 5);
    constexpr int kThirdRecordsRead = 4;  // after the header's and two records'
    const OpenOutcome outcome =
        player.open(std::make_unique<FailingReadSource>(qmz::gen::makeFile(o), kThirdRecordsRead));
    ASSERT_EQ(outcome.status, OpenStatus::Playing);
    tickTimes(2);

    EXPECT_THROW(player.tick(), std::runtime_error);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(timer1.isActive());
    EXPECT_EQ(player.currentFrameIndex(), 2);
    EXPECT_EQ(frameLabel.text(), "Frame: 2/5");
    EXPECT_EQ(frame(), expectedPicture(o, 1));

    player.tick();
    EXPECT_EQ(frame(), expectedPicture(o, 2));
    EXPECT_EQ(frameLabel.text(), "Frame: 3/5");
    EXPECT_EQ(sbSeek.value(), 3);
}

TEST_F(PlayerCoreTest, RemovedFileStaysReadableThroughItsOpenHandle) {
    const Options o = randomFile(8, 4);
    const std::string path = makeFile("gone.qmz", o);
    openPlaying(path);
    tickTimes(2);
    fs::remove(path);
    tickTimes(2);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(frame(), expectedPicture(o, 3));
}

TEST_F(PlayerCoreTest, FileReplacedUnderTheSameNameKeepsPlayingTheOldOne) {
    const Options old = randomFile(8, 4, 1);
    const Options replacement = randomFile(8, 4, 2);
    const std::string path = makeFile("same.qmz", old);
    openPlaying(path);
    tickTimes(2);
    ASSERT_EQ(qmz::gen::writeFile(path, replacement), "");  // written aside, renamed over
    player.tick();
    EXPECT_EQ(frame(), expectedPicture(old, 2));
    openPlaying(path);
    player.tick();
    EXPECT_EQ(frame(), expectedPicture(replacement, 0));
}

TEST_F(PlayerCoreTest, ThousandsOfOpensLeaveNoDescriptorBehind) {
    const std::string path = makeFile("small.qmz", randomFile(1, 2));
    const int before = openDescriptorCount();
    for (int i = 0; i < 1000; ++i) {
        openPlaying(path);
        player.stop();
    }
    EXPECT_EQ(openDescriptorCount(), before);
    for (int i = 0; i < 1000; ++i) {
        openPlaying(path);
        tickTimes(3);  // two frames, then the short read that ends playback
        ASSERT_FALSE(player.isPlaying());
    }
    EXPECT_EQ(openDescriptorCount(), before);
    for (int i = 0; i < 1000; ++i) {
        openPlaying(path);  // each Open ends the one before
    }
    player.stop();
    EXPECT_EQ(openDescriptorCount(), before);
}

}  // namespace
