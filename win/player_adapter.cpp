/*
 * Carries the core's display requests to the window's controls, turning its UTF-8 texts into
 * UTF-16 on the way. Nothing is stored here; the seek position and zoom are read from the controls
 * on each call.
 */
#include "win/player_adapter.h"

#include "win/image_view.h"
#include "win/label.h"
#include "win/seek_bar.h"
#include "win/text.h"
#include "win/timer.h"

void Player::setSeekMaximum(std::int32_t maximum) {
    ui.sbSeek.setMaximum(maximum);
}

// A real change runs the bar's change callback before this returns, so the callback must cope with
// being entered from the core's own call.
void Player::setSeekPosition(std::int32_t position) {
    ui.sbSeek.setPosition(position);
}

std::int32_t Player::seekPosition() const {
    return ui.sbSeek.position();
}

void Player::showFrameCounter(const std::string& text) {
    ui.frameLabel.setText(wideOfUtf8(text));
}

void Player::showFramesPerSecond(const std::string& text) {
    ui.fpsLabel.setText(wideOfUtf8(text));
}

void Player::showPauseCaption(const std::string& text) {
    SetWindowTextW(ui.btnPause, wideOfUtf8(text).c_str());
}

void Player::startTicks() {
    ui.timer1.start();
}

void Player::stopTicks() {
    ui.timer1.stop();
}

int Player::zoomFactor() const {
    return ui.zoomValue();
}

void Player::setPictureSize(int width, int height) {
    ui.image1.setPictureSize(width, height);
}

void Player::pictureChanged(const FrameImage& frame) {
    ui.image1.pictureChanged(frame);
}

void Player::repaintNow() {
    ui.image1.repaintNow();
}
