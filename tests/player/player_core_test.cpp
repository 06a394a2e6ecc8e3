// The player core on its own, with no Qt anywhere in the program: a face that behaves as the
// desktop's seek bar does (smallest position 1, clamping, every change reported straight back)
// shows that the core alone keeps its own changes of the bar from seeking.
#include "player/player_core.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "player/picture_size.h"
#include "player/zoom_field.h"
#include "video/open_check.h"

#include "generator/qmz_generator.h"
#include "tests/support/sample_files.h"
#include "video/frame_decoder.h"
#include "video/memory_source.h"

namespace {

// Any change of position calls core->seek() before the setter returns, whether the core or drag()
// caused it, so the core has to tell the two apart by itself. The core pointer must be set before
// the first change, because moveTo calls through it.
class EchoingFace final : public PlayerFace {
public:
    void setSeekMaximum(std::int32_t maximum) override {
        maximum_ = maximum;
        // Lowering the maximum can move the bar: at 50 with a new maximum of 5 it goes to 5 and
        // reports a change, while at 3 it would stay put and report nothing.
        moveTo(std::min(position_, maximum_));
    }
    void setSeekPosition(std::int32_t position) override {
        // std::clamp requires maximum_ to be at least 1 here. A position of 0 becomes 1, as on the
        // real bar.
        moveTo(std::clamp(position, 1, maximum_));
    }
    [[nodiscard]] std::int32_t seekPosition() const override { return position_; }
    // The user drags the bar.
    void drag(std::int32_t position) { setSeekPosition(position); }

    void showFrameCounter(const std::string& text) override { counter = text; }
    void showFramesPerSecond(const std::string& text) override { fps = text; }
    void showPauseCaption(const std::string& text) override { caption = text; }
    void startTicks() override { ticking = true; }
    void stopTicks() override { ticking = false; }
    [[nodiscard]] int zoomFactor() const override { return zoom; }
    void setPictureSize(int w, int h) override {
        width = w;
        height = h;
    }
    // Keeps a pointer and not a copy, so reading through it later gives the pixels the core holds
    // at that moment, and only while the core's image exists.
    void pictureChanged(const FrameImage& frame) override { shown = &frame; }
    void repaintNow() override { ++repaints; }

    PlayerCore* core = nullptr;
    std::string counter, fps, caption;
    bool ticking = false;
    int zoom = 2, width = 0, height = 0, repaints = 0, echoes = 0;
    const FrameImage* shown = nullptr;

private:
    void moveTo(std::int32_t position) {
        if (position != position_) {
            // Stored before the call to seek(), so that a core asking for seekPosition() from
            // inside it gets the new place and not the old one.
            position_ = position;
            ++echoes;
            core->seek();
        }
    }
    std::int32_t maximum_ = 100;
    std::int32_t position_ = 1;
};

// Record `record` of `file` decoded straight from its bytes.
std::vector<std::uint16_t> decoded(const std::vector<std::uint8_t>& file, int height, int record) {
    // The height goes into a single header byte, so it must lie between 0 and 255. The file's size
    // is needed as well, since the geometry is worked out from both.
    const auto g =
        qmz::computeGeometry(qmz::FileHeader{0, static_cast<std::uint8_t>(height)}, file.size());
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(256 * height));
    // The lambda tells the decoder where each row goes: at height 12, row 11 starts at pixel 2816
    // of 3072.
    qmz::decodeFrame(std::span(file).subspan(static_cast<std::size_t>(qmz::frameOffset(g, record))),
                     height, [&](int row) { return pixels.data() + 256 * row; });
    return pixels;
}

std::vector<std::uint16_t> pictureOf(const FrameImage& frame) {
    // Uses the two row pointers as a begin and end pair, which relies on the rows lying one after
    // another in memory. row(height) is one past the last pixel and is never read.
    return {frame.row(0), frame.row(frame.height())};
}

TEST(PlayerCore, DrivesAnyFaceAndIgnoresTheBarChangesItMakesItself) {
    EchoingFace face;
    PlayerCore core(face);
    // The face and the core need each other: the core is built on the face, so the way back can
    // only be filled in now, before create() has a chance to move the bar.
    face.core = &core;
    core.create();
    EXPECT_EQ(face.fps, "0 FPS");
    EXPECT_EQ(face.width, 512);
    EXPECT_EQ(face.height, 384);

    face.drag(50);  // no file: nothing to seek
    const auto file = qmz::gen::makeFile(qmz::test::randomFile(12, 5));
    ASSERT_EQ(core.open(std::make_unique<qmz::MemorySource>(file)).status, OpenStatus::Playing);
    // The earlier drag left the bar at 50, so setting the maximum to 5 moves it and calls seek()
    // in the middle of open(). Had that been obeyed, playback would begin at index 5, past the
    // last record.
    EXPECT_EQ(face.seekPosition(), 5) << "the bar clamped into the new range";
    EXPECT_EQ(core.currentFrameIndex(), 0) << "and that change did not seek";
    EXPECT_TRUE(face.ticking);
    EXPECT_EQ(face.caption, "Pause");
    EXPECT_EQ(face.height, 24);

    // The bar stands at 5 here, so even the first tick moves it, back to 1.
    const int echoes = face.echoes;
    for (int record = 0; record < 5; ++record) {
        core.tick();
        ASSERT_EQ(pictureOf(*face.shown), decoded(file, 12, record)) << record;
    }
    EXPECT_EQ(face.counter, "Frame: 5/5");
    EXPECT_EQ(face.repaints, 5);
    EXPECT_GT(face.echoes, echoes) << "each tick moved the bar, which reported it back";

    // The bar goes from 5 to 2 outside any core operation, so this change is obeyed. Index 2 is
    // the third record, which the counter numbers from one as 3.
    face.drag(2);  // the user's own change seeks
    core.tick();
    EXPECT_EQ(pictureOf(*face.shown), decoded(file, 12, 2));
    EXPECT_EQ(face.counter, "Frame: 3/5");

    core.pause();
    EXPECT_EQ(face.caption, "Resume");
    core.rateTick();
    // Five ticks in the loop and one after the drag each showed a frame. Pausing does not clear
    // that count.
    EXPECT_EQ(face.fps, "6 FPS");
    core.stop();
    EXPECT_FALSE(face.ticking);
}

}  // namespace

namespace {

// An empty onLeaving means the text is left as typed. Only a number that was read and lies outside
// 1 to 6 is replaced, so "abc" counts as 1 but is not rewritten.
TEST(ZoomField, ReadsTheWholeNumberWrittenAndSettlesOnlyOutsideTheRange) {
    const struct {
        const char* text;
        int zoom;
        std::optional<int> onLeaving;
    } cases[] = {
        {"2", 2, std::nullopt},
        {"9", 9, 6},  // applies at once, becomes 6 when the field is left
        {"0", 0, 1},
        {"-3", -3, 1},
        {"", 1, std::nullopt},  // reads as the minimum, and stays empty
        {"  7 ", 7, 6},
        {"+5", 5, std::nullopt},
        {"+-1", 1, std::nullopt},
        {"1.5", 1, std::nullopt},
        {"abc", 1, std::nullopt},
        {"2147483647", INT_MAX, 6},
        {"2147483648", 1, std::nullopt},  // no 32-bit number: the minimum
        {"-2147483648", INT_MIN, 1},
    };
    for (const auto& c : cases) {
        // The text is quoted in the failure message so that the empty and the space-padded cases
        // can be told apart.
        EXPECT_EQ(zoomOfText(c.text), c.zoom) << '"' << c.text << '"';
        EXPECT_EQ(zoomOnLeaving(c.text), c.onLeaving) << '"' << c.text << '"';
    }
}

TEST(PictureSize, BlocksAreWholeDevicePixelsWithinTheFacesCap) {
    // Whole blocks per canvas side, rounded down; the capped cases below show it to be 16. Zoom 9
    // at ratio 2.0 asks for 18 and gets 16, and a zoom of 0 or less still gives a block of 1.
    constexpr int kCanvasBlock = kMaxCanvasSide / qmz::kFrameWidth;
    const struct {
        int zoom;
        double ratio;
        int maxBlock;
        int block;
    } cases[] = {
        {1, 1.0, kCanvasBlock, 1},
        {2, 1.0, kCanvasBlock, 2},
        {1, 1.5, kCanvasBlock, 2},
        {2, 1.25, kCanvasBlock, 3},  // 2.5 rounds up
        {4, 1.25, kCanvasBlock, 5},
        {9, 2.0, kCanvasBlock, 16},
        {60, 1.0, kCanvasBlock, 16},
        {INT_MAX, 2.0, kCanvasBlock, 16},
        {0, 1.0, kCanvasBlock, 1},
        {-5, 2.0, kCanvasBlock, 1},
        {INT_MAX, 2.0, kMaxPictureSide, kMaxPictureSide},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blockSide(c.zoom, c.ratio, c.maxBlock), c.block)
            << "zoom " << c.zoom << ", ratio " << c.ratio;
    }
    // The tallest frame at the largest block still fits the canvas's cap.
    EXPECT_LE(qmz::kMaxFrameHeight * kCanvasBlock, kMaxCanvasSide);
    // 192 times INT_MAX does not fit in 32 bits, so the limit has to hold without the product
    // wrapping. Unlike a block, a zoomed side may shrink to 0.
    EXPECT_EQ(zoomedSide(192, INT_MAX), kMaxPictureSide);
    EXPECT_EQ(zoomedSide(192, -1), 0);
}

TEST(PictureSize, TheCanvasIsWholeLogicalAndWholeDevicePixelsAndHoldsThePicture) {
    const struct {
        int pixels;
        double ratio;
        double logical;
        int device;
    } cases[] = {
        {512, 1.0, 512, 512},
        {512, 2.0, 256, 512},
        {513, 2.0, 257, 514},
        {512, 1.5, 342, 513},        // 3/2: even logical sides
        {1280, 1.25, 1024, 1280},    // 5/4: exactly, not one step more by a rounding error
        {512, 1.75, 296, 518},       // 7/4: 292.57 logical pixels would be exact, but not whole
        {768, 2.625, 296, 777},      // 21/8
        {512, 60.0 / 34, 306, 540},  // Firefox's 1.75: 30/17
        {4096, 1.75, 2344, 4102},
        {256, 1.100000023841858, 240, 264},  // Chromium's zoom of 110 %, a float: 11/10
        {0, 1.75, 0, 0},
    };
    for (const auto& c : cases) {
        const ViewSide side = wholeDeviceSide(c.pixels, c.ratio);
        EXPECT_DOUBLE_EQ(side.logical, c.logical) << c.pixels << " at " << c.ratio;
        EXPECT_EQ(side.device, c.device) << c.pixels << " at " << c.ratio;
        EXPECT_GE(side.device, c.pixels);
    }
    // 133/100 has no denominator a browser's layout can hold: the picture's own size.
    const ViewSide odd = wholeDeviceSide(266, 1.33);
    EXPECT_DOUBLE_EQ(odd.logical, 200.0);
    EXPECT_EQ(odd.device, 266);
    const ViewSide odder = wholeDeviceSide(512, 1.33);
    EXPECT_DOUBLE_EQ(odder.logical, 512 / 1.33);
    EXPECT_EQ(odder.device, 512);
}

TEST(OpenOutcome, OneWordingForThePlayerAndForQmzconv) {
    using qmz::OpenOutcome;
    using qmz::OpenStatus;
    // Plain words in the table, the outcome and the message made from them in the loop: g++ 12's
    // optimiser takes strings in an array of aggregates for ones that may not be made yet
    // (-Wmaybe-uninitialized).
    const struct {
        OpenStatus status;
        const char* systemReason;
        const char* reason;
        const char* message;  // none: nullptr
    } cases[] = {
        {OpenStatus::Playing, "", "", nullptr},
        {OpenStatus::TooShort, "", "shorter than 1024 bytes, which the player ignores", nullptr},
        {OpenStatus::NoWholeFrame, "", "holds no whole frame",
         "\"a %2 b.qmz\" holds no whole frame."},
        {OpenStatus::CannotOpen, "No such file or directory", "No such file or directory",
         "Cannot open \"a %2 b.qmz\": No such file or directory."},
        {OpenStatus::CannotOpen, "Gone!", "Gone!", "Cannot open \"a %2 b.qmz\": Gone!"},
    };
    for (const auto& c : cases) {
        const OpenOutcome outcome{c.status, c.systemReason};
        const std::optional<std::string> message =
            c.message != nullptr ? std::optional<std::string>(c.message) : std::nullopt;
        EXPECT_EQ(qmz::refusalReason(outcome), c.reason);
        EXPECT_EQ(qmz::refusalMessage(outcome, "a %2 b.qmz"), message) << c.reason;
    }
}

}  // namespace
