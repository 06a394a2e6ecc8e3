// The player core driven through the window's Win32 controls: the core tells this adapter what
// to show, and the adapter sets the seek bar, labels, button, timer and picture. The operations
// keep the names the window's events invoke; each one is the core's.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>

#include "player/player_core.h"

class ImageView;
class Label;
class SeekBar;
class Timer;

struct PlayerControls {
    SeekBar& sbSeek;
    Label& frameLabel;  // the frame counter
    Label& fpsLabel;    // the frames-per-second readout
    HWND btnPause;
    Timer& timer1;  // the playback timer; the player only starts and stops it
    ImageView& image1;
    std::function<int()> zoomValue;
};

class Player final : private PlayerFace {
public:
    explicit Player(PlayerControls controls) : ui(std::move(controls)) {}
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void create() { core_.create(); }
    [[nodiscard]] OpenOutcome open(const std::filesystem::path& path) { return core_.open(path); }
    void tick() { core_.tick(); }
    void stop() { core_.stop(); }
    void pause() { core_.pause(); }
    void seek() { core_.seek(); }
    void zoom() { core_.zoom(); }
    void rateTick() { core_.rateTick(); }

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
    PlayerCore core_{*this};
};
