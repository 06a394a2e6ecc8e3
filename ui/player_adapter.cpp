#include "ui/player_adapter.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>

#include <utility>

namespace {

constexpr QImage::Format kFrameFormat = QImage::Format_RGB555;
constexpr qsizetype kRowBytes = FrameImage::kRowPixels * sizeof(std::uint16_t);

// Read-only: Qt never writes into the core's pixels, and a QImage copy taken from it stays a
// view of the same memory.
QImage viewOf(const FrameImage& frame) {
    return QImage(reinterpret_cast<const uchar*>(frame.pixels()), frame.width(), frame.height(),
                  kRowBytes, kFrameFormat);
}

}  // namespace

Player::Player(PlayerControls controls) : ui(std::move(controls)) {}

void Player::setSeekMaximum(std::int32_t maximum) {
    ui.sbSeek.setMaximum(maximum);
}

void Player::setSeekPosition(std::int32_t position) {
    ui.sbSeek.setValue(position);
}

std::int32_t Player::seekPosition() const {
    return ui.sbSeek.value();
}

void Player::showFrameCounter(const std::string& text) {
    ui.frameLabel.setText(QString::fromStdString(text));
}

void Player::showFramesPerSecond(const std::string& text) {
    ui.fpsLabel.setText(QString::fromStdString(text));
}

void Player::showPauseCaption(const std::string& text) {
    ui.btnPause.setText(QString::fromStdString(text));
}

void Player::startTicks() {
    if (!ui.timer1.isActive()) {
        ui.timer1.start();
    }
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
    // The pixels never move, so only a new height needs a new view.
    if (image_.height() != frame.height()) {
        image_ = viewOf(frame);
    }
    ui.image1.pictureChanged(image_);
}

void Player::repaintNow() {
    ui.image1.repaintNow();
}
