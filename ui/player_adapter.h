// The player core driven through the window's Qt controls: the core tells this adapter what to
// show, and the adapter sets the seek bar, labels, button, timer and image control. The
// operations keep the names the window's events invoke; each one is the core's.
#pragma once

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "player/player_core.h"
#include "ui/frame_view.h"

class QAbstractButton;
class QLabel;
class QScrollBar;
class QTimer;

struct PlayerControls {
    QScrollBar& sbSeek;
    QLabel& frameLabel;  // the frame counter
    QLabel& fpsLabel;    // the frames-per-second readout
    QAbstractButton& btnPause;
    QTimer& timer1;  // the playback timer; the player only starts and stops it
    FrameView& image1;
    std::function<int()> zoomValue;
};

class Player final : private PlayerFace {
public:
    explicit Player(PlayerControls controls);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void create() { core_.create(); }
    [[nodiscard]] OpenOutcome open(const std::filesystem::path& path) { return core_.open(path); }
    [[nodiscard]] OpenOutcome open(std::unique_ptr<qmz::ByteSource> source) {
        return core_.open(std::move(source));
    }
    void tick() { core_.tick(); }
    void stop() { core_.stop(); }
    void pause() { core_.pause(); }
    void seek() { core_.seek(); }
    void zoom() { core_.zoom(); }
    void rateTick() { core_.rateTick(); }

    // The core's frame image seen as a 15-bit QImage over the same pixels (no copy).
    [[nodiscard]] const QImage& frameImage() const { return image_; }
    [[nodiscard]] const qmz::FrameGeometry& frameGeometry() const { return core_.frameGeometry(); }
    [[nodiscard]] bool isPlaying() const { return core_.isPlaying(); }
    [[nodiscard]] bool isPaused() const { return core_.isPaused(); }
    [[nodiscard]] std::int32_t currentFrameIndex() const { return core_.currentFrameIndex(); }
    [[nodiscard]] std::int32_t framesSinceRateTick() const { return core_.framesSinceRateTick(); }
    [[nodiscard]] std::uint64_t openFileSize() const { return core_.openFileSize(); }

private:
    void setSeekMaximum(std::int32_t maximum) override;
    void setSeekPosition(std::int32_t position) override;
    [[nodiscard]] std::int32_t seekPosition() const override;
    void showFrameCounter(const std::string& text) override;
    void showFramesPerSecond(const std::string& text) override;
    void showPauseCaption(const std::string& text) override;
    void startTicks() override;
    void stopTicks() override;
    [[nodiscard]] int zoomFactor() const override;
    void setPictureSize(int width, int height) override;
    void pictureChanged(const FrameImage& frame) override;
    void repaintNow() override;

    PlayerControls ui;
    QImage image_;  // over the core's pixels; the core's storage never moves
    PlayerCore core_{*this};
};
