// The player proper: the open file, the frame buffer and image, and the eight operations the
// face's events invoke (create, open, tick, stop, pause, seek, zoom, rate tick). Standard C++ only:
// the desktop window drives it through its Qt controls and the web page through WebAssembly, and
// tests call each operation directly instead of waiting on timers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "player/frame_image.h"
#include "player/picture_size.h"
#include "player/player_face.h"
#include "video/byte_source.h"
#include "video/open_check.h"
#include "video/video_file.h"

// How an open ends, as the open check words it for every face and for qmzconv.
using qmz::OpenOutcome;
using qmz::OpenStatus;

// The rate meter shows the frames of each such period.
inline constexpr int kRateIntervalMs = 1000;

// The readouts' texts, the same in every face.
inline constexpr const char* kPauseCaption = "Pause";
inline constexpr const char* kResumeCaption = "Resume";
// "Frame: 3/40": the frame shown last, counting from 1, of the file's whole frames.
[[nodiscard]] std::string frameCounterText(std::int32_t frame, std::int32_t count);

class PlayerCore {
public:
    explicit PlayerCore(PlayerFace& face) : face_(face) {}
    PlayerCore(const PlayerCore&) = delete;
    PlayerCore& operator=(const PlayerCore&) = delete;

    // Prepares the black 256 x 192 picture and the readouts; run once the face exists.
    void create();
    // Ends any playback, then opens `path` and starts playing it. A path object rather than a
    // narrow string, so that a Windows file name outside the ANSI code page reaches the system.
    [[nodiscard]] OpenOutcome open(const std::filesystem::path& path);
    // As open(), for bytes reached some other way (memory in tests, a browser's File).
    [[nodiscard]] OpenOutcome open(std::unique_ptr<qmz::ByteSource> source);
    void tick();
    void stop();
    void pause();
    void seek();
    void zoom();
    void rateTick();

    [[nodiscard]] const FrameImage& frameImage() const { return bmpFrame; }
    [[nodiscard]] const qmz::FrameGeometry& frameGeometry() const { return geometry; }
    [[nodiscard]] bool isPlaying() const { return playing; }
    [[nodiscard]] bool isPaused() const { return paused; }
    [[nodiscard]] std::int32_t currentFrameIndex() const { return frameIndex; }
    [[nodiscard]] std::int32_t framesSinceRateTick() const { return fpsCount; }
    [[nodiscard]] std::uint64_t openFileSize() const { return fileSize; }
    // The open file, while playing; null otherwise.
    [[nodiscard]] qmz::ByteSource* source() const { return hFile.get(); }

private:
    void resizeFrameImage(std::int32_t height);
    void fillBlack();
    void showFrameCounter();

    PlayerFace& face_;

    FrameImage bmpFrame;
    std::unique_ptr<qmz::ByteSource> hFile;
    std::uint64_t fileSize = 0;
    qmz::FrameGeometry geometry;  // frameWidth, frameHeight, dataOffset, frameSize, frameCount
    bool playing = false;
    std::unique_ptr<std::uint8_t[]> frameBuf;
    std::int32_t frameIndex = 0;
    bool seekEnabled = true;
    std::int32_t fpsCount = 0;
    bool paused = false;
};
