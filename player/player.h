// The player proper: the open file, the frame buffer and image, and the operations the window's
// events invoke. It drives the window's controls but never creates or binds them, so tests can run
// it headless with real Qt controls and call each operation directly instead of waiting on timers.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "player/frame_view.h"
#include "video/byte_source.h"
#include "video/video_file.h"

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

enum class OpenStatus {
    Playing,       // the file plays from its first record
    TooShort,      // under 1024 bytes: ignored without a word, as the format has it
    NoWholeFrame,  // playable size, but not one whole record after the header
    CannotOpen,    // missing, unreadable, or not a regular file; `reason` says which
};

struct OpenOutcome {
    OpenStatus status = OpenStatus::Playing;
    std::string reason;
};

class Player {
public:
    explicit Player(PlayerControls controls);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Prepares the black 256 x 192 picture and the readouts; run once the controls exist.
    void create();
    // Ends any playback, then opens `path` and starts playing it. A path object rather than a
    // narrow string, so that a Windows file name outside the ANSI code page reaches the system.
    [[nodiscard]] OpenOutcome open(const std::filesystem::path& path);
    // As open(), for bytes that are already at hand (tests and fuzzing use memory).
    [[nodiscard]] OpenOutcome open(std::unique_ptr<qmz::ByteSource> source);
    void tick();
    void stop();
    void pause();
    void seek();
    void zoom();
    void rateTick();

    [[nodiscard]] const QImage& frameImage() const { return bmpFrame; }
    [[nodiscard]] const qmz::FrameGeometry& frameGeometry() const { return geometry; }
    [[nodiscard]] bool isPlaying() const { return playing; }
    [[nodiscard]] bool isPaused() const { return paused; }
    [[nodiscard]] std::int32_t currentFrameIndex() const { return frameIndex; }
    [[nodiscard]] std::int32_t framesSinceRateTick() const { return fpsCount; }
    [[nodiscard]] std::uint64_t openFileSize() const { return fileSize; }

private:
    void resizeFrameImage(std::int32_t height);
    void fillBlack();
    void showFrameCounter();

    PlayerControls ui;

    QImage bmpFrame;
    std::unique_ptr<qmz::ByteSource> hFile;
    std::uint64_t fileSize = 0;
    qmz::FrameGeometry geometry;  // frameWidth, frameHeight, dataOffset, frameSize, frameCount
    // QImage reports width 0 for an image without rows, so the height is kept here and the width
    // is always the format's 256.
    std::int32_t imageHeight = 0;
    bool playing = false;
    std::unique_ptr<std::uint8_t[]> frameBuf;
    std::int32_t frameIndex = 0;
    bool seekEnabled = true;
    std::int32_t fpsCount = 0;
    bool paused = false;
};
