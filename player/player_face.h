// What the player's operations tell the face that shows them: the desktop window and the web page
// each implement it over their own controls. The player core decides everything; a face only
// shows what it is told and reports the user's seek bar position and zoom factor when asked.
#pragma once

#include <cstdint>
#include <string>

class FrameImage;

class PlayerFace {
public:
    virtual ~PlayerFace() = default;

    // The seek bar. Its smallest position is 1. Setting the maximum clamps the position into the
    // new range; either setting may report the changed position straight back to the player's
    // seek(), which the player then ignores, since it made the change itself.
    virtual void setSeekMaximum(std::int32_t maximum) = 0;
    virtual void setSeekPosition(std::int32_t position) = 0;
    [[nodiscard]] virtual std::int32_t seekPosition() const = 0;

    virtual void showFrameCounter(const std::string& text) = 0;
    virtual void showFramesPerSecond(const std::string& text) = 0;
    virtual void showPauseCaption(const std::string& text) = 0;

    // The playback timer: one tick() every 78 ms while it runs. Starting it while it runs and
    // stopping it while it is stopped change nothing.
    virtual void startTicks() = 0;
    virtual void stopTicks() = 0;

    // The zoom factor as the user set it (any integer; the player keeps the sizes in range).
    [[nodiscard]] virtual int zoomFactor() const = 0;
    // The picture's size: the frame image's size times the zoom factor.
    virtual void setPictureSize(int width, int height) = 0;
    // The frame image's pixels or height changed; show them from the next paint on. The image
    // stays at this address, and alive, for as long as the player.
    virtual void pictureChanged(const FrameImage& frame) = 0;
    // Shows the picture now rather than whenever the face next paints.
    virtual void repaintNow() = 0;

protected:
    PlayerFace() = default;
    PlayerFace(const PlayerFace&) = default;
    PlayerFace& operator=(const PlayerFace&) = default;
};
