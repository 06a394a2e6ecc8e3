// The player core driven the way its faces drive it, with no Qt anywhere: a plain face that
// behaves as the window's controls do (the seek bar's smallest position is 1, it clamps, and
// every change of its position reaches seek() at once, before the setting call returns), and
// files made by the generator in a temporary folder. Tests call each operation directly instead
// of waiting on timers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "generator/qmz_generator.h"
#include "player/player_core.h"
#include "player/window_layout.h"
#include "tests/player/playing_fixture.h"
#include "tests/support/sample_files.h"
#include "tests/support/temp_dir.h"

namespace qmz::test {

using qmz::gen::Options;

struct Size {
    int width = 0;
    int height = 0;
    constexpr Size() = default;
    constexpr Size(int w, int h) : width(w), height(h) {}
    bool operator==(const Size&) const = default;
    friend void PrintTo(const Size& size, std::ostream* out) {
        *out << size.width << " x " << size.height;
    }
};

// A frame image's pixels, copied out: 256 x height 15-bit values, rows from the top.
struct Picture {
    int height = 0;
    std::vector<std::uint16_t> pixels;

    [[nodiscard]] Size size() const { return {FrameImage::kWidth, height}; }
    // Rows first to first + count - 1, whole.
    [[nodiscard]] Picture copy(int x, int first, int width, int count) const {
        EXPECT_EQ(x, 0);
        EXPECT_EQ(width, FrameImage::kWidth);
        const auto begin = pixels.begin() + std::ptrdiff_t{FrameImage::kWidth} * first;
        return {count, {begin, begin + std::ptrdiff_t{FrameImage::kWidth} * count}};
    }
    bool operator==(const Picture&) const = default;
    friend void PrintTo(const Picture& picture, std::ostream* out) {
        *out << "a 256 x " << picture.height << " picture";
    }
};

inline Picture pictureOf(const FrameImage& frame) {
    return {frame.height(), {frame.row(0), frame.row(frame.height())}};
}

// The picture a generated record must decode to, worked out from the record's bytes apart from
// the decoder.
inline Picture expectedPicture(const Options& options, int record) {
    const std::vector<std::uint8_t> bytes = gen::makeRecord(options, record);
    Picture picture{options.frameHeight, {}};
    picture.pixels.resize(static_cast<std::size_t>(FrameImage::kWidth * options.frameHeight));
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const int index = bytes[512 + i];
        picture.pixels[i] =
            static_cast<std::uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
    }
    return picture;
}

inline bool isBlack(const Picture& picture) {
    return std::all_of(picture.pixels.begin(), picture.pixels.end(),
                       [](std::uint16_t p) { return (p & 0x7FFF) == 0; });
}

// A control that only shows a text.
struct Text {
    std::string shown;
    [[nodiscard]] const std::string& text() const { return shown; }
};

// The seek bar as the window's: positions from 1, clamped, each change reported to the player
// at once.
class SeekBar {
public:
    void setValue(std::int32_t value) { moveTo(std::clamp(value, minimum(), maximum_)); }
    void setMaximum(std::int32_t maximum) {
        maximum_ = maximum;
        moveTo(std::min(value_, maximum_));
    }
    [[nodiscard]] std::int32_t value() const { return value_; }
    [[nodiscard]] std::int32_t minimum() const { return layout::kSeekMinimum; }
    [[nodiscard]] std::int32_t maximum() const { return maximum_; }

    PlayerCore* player = nullptr;
    int signals = 0;  // changes reported, as QScrollBar::valueChanged would be emitted

private:
    void moveTo(std::int32_t value) {
        if (value == value_) {
            return;
        }
        value_ = value;
        ++signals;
        player->seek();
    }
    std::int32_t maximum_ = layout::kInitialSeekMaximum;
    std::int32_t value_ = layout::kSeekMinimum;
};

struct Timer {
    bool running = false;
    [[nodiscard]] bool isActive() const { return running; }
};

// What the picture control is told.
struct View {
    Size size;
    Picture shown;  // a copy, as the player goes on writing into its own image
    int changes = 0;
    int repaints = 0;
};

class TestFace final : public PlayerFace {
public:
    void setSeekMaximum(std::int32_t maximum) override { sbSeek.setMaximum(maximum); }
    void setSeekPosition(std::int32_t position) override { sbSeek.setValue(position); }
    [[nodiscard]] std::int32_t seekPosition() const override { return sbSeek.value(); }
    void showFrameCounter(const std::string& text) override { frameLabel.shown = text; }
    void showFramesPerSecond(const std::string& text) override { fpsLabel.shown = text; }
    void showPauseCaption(const std::string& text) override { btnPause.shown = text; }
    void startTicks() override { timer1.running = true; }
    void stopTicks() override { timer1.running = false; }
    [[nodiscard]] int zoomFactor() const override { return zoom; }
    void setPictureSize(int width, int height) override { view.size = Size(width, height); }
    void pictureChanged(const FrameImage& frame) override {
        view.shown = pictureOf(frame);
        ++view.changes;
    }
    void repaintNow() override { ++view.repaints; }

    SeekBar sbSeek;
    Text frameLabel{frameCounterText(0, 0)};
    Text fpsLabel;
    Text btnPause{kPauseCaption};
    Timer timer1;
    View view;
    int zoom = layout::kInitialZoom;
};

class PlayerCoreTest : public PlayingFixture<PlayerCoreTest> {
    friend PlayingFixture<PlayerCoreTest>;

protected:
    PlayerCoreTest() {
        face.sbSeek.player = &player;
        player.create();
    }

    // The player's frame image as it stands.
    [[nodiscard]] Picture frame() const { return pictureOf(player.frameImage()); }

    TestFace face;
    PlayerCore player{face};
    // The controls, by the window's names.
    SeekBar& sbSeek = face.sbSeek;
    Text& frameLabel = face.frameLabel;
    Text& fpsLabel = face.fpsLabel;
    Text& btnPause = face.btnPause;
    Timer& timer1 = face.timer1;
    View& view = face.view;
    int& zoomFactor = face.zoom;
    int& seekSignals = face.sbSeek.signals;
};

}  // namespace qmz::test
