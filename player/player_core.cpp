#include "player/player_core.h"

#include <span>
#include <utility>

#include "video/file_reader.h"
#include "video/frame_decoder.h"

namespace {

constexpr std::int32_t kInitialFrameHeight = 192;

// The readouts' texts, the same in every face.
constexpr const char* kFrameCounterPrefix = "Frame: ";
constexpr const char* kFpsSuffix = " FPS";

// While the player moves the seek bar itself, the change the bar reports must not seek.
class SeekSuppressor {
public:
    explicit SeekSuppressor(bool& enabled) : enabled_(enabled) { enabled_ = false; }
    ~SeekSuppressor() { enabled_ = true; }
    SeekSuppressor(const SeekSuppressor&) = delete;
    SeekSuppressor& operator=(const SeekSuppressor&) = delete;

private:
    bool& enabled_;
};

}  // namespace

std::string frameCounterText(std::int32_t frame, std::int32_t count) {
    return kFrameCounterPrefix + std::to_string(frame) + '/' + std::to_string(count);
}

void PlayerCore::create() {
    bmpFrame.setHeight(kInitialFrameHeight);
    fillBlack();
    zoom();
    playing = false;
    seekEnabled = true;
    fpsCount = 0;
    face_.showFramesPerSecond(std::string("0") + kFpsSuffix);
}

OpenOutcome PlayerCore::open(const std::filesystem::path& path) {
    stop();
    qmz::FileOpenResult opened = qmz::FileReader::open(path);
    if (!opened.file) {
        return {OpenStatus::CannotOpen, std::move(opened.error)};
    }
    return open(std::make_unique<qmz::FileReader>(std::move(*opened.file)));
}

OpenOutcome PlayerCore::open(std::unique_ptr<qmz::ByteSource> source) {
    stop();
    const qmz::CheckedFile checked = qmz::checkFile(*source);
    if (checked.status != OpenStatus::Playing) {
        // Too short, or no whole frame: nothing to play, and the seek bar could not take a
        // maximum below its minimum of 1.
        return {checked.status, {}};
    }
    const std::uint64_t size = checked.size;
    const qmz::FrameGeometry& g = checked.geometry;

    resizeFrameImage(g.frameHeight);
    zoom();
    source->seek(static_cast<std::uint64_t>(g.dataOffset));
    // Not initialised: every tick overwrites it. (new[] rather than make_unique_for_overwrite,
    // which the web build's C++ library lacks.)
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[static_cast<std::size_t>(g.frameSize)]);

    hFile = std::move(source);
    fileSize = size;
    geometry = g;
    frameBuf = std::move(buffer);
    playing = true;
    paused = false;
    frameIndex = 0;
    {
        const SeekSuppressor suppress(seekEnabled);
        face_.setSeekMaximum(geometry.frameCount);
    }
    face_.startTicks();
    face_.showPauseCaption(kPauseCaption);
    return {OpenStatus::Playing, {}};
}

void PlayerCore::tick() {
    if (!playing || paused) {
        return;
    }
    // The counter has no number for a frame after the largest 32-bit one, so a file holding more
    // records than that ends there, as at a short read. A file that merely grew past its count
    // found at Open reads on.
    const bool counterFull = frameIndex == qmz::kMaxFrameCount;
    const std::int64_t n =
        counterFull
            ? 0
            : hFile->read(std::span(frameBuf.get(), static_cast<std::size_t>(geometry.frameSize)));
    if (n < geometry.frameSize) {
        stop();
        fillBlack();
        return;
    }
    qmz::decodeFrame(std::span<const std::uint8_t>(frameBuf.get(), geometry.frameSize),
                     geometry.frameHeight, [this](int row) { return bmpFrame.row(row); });
    face_.pictureChanged(bmpFrame);
    ++frameIndex;
    {
        const SeekSuppressor suppress(seekEnabled);
        face_.setSeekPosition(frameIndex);
    }
    ++fpsCount;
    showFrameCounter();
    // Nothing can be seen between the steps of one tick, so the picture is repainted last: the
    // one synchronous paint then also takes the seek bar and the counter along, where painting
    // first would leave them to a second paint and flush of their own.
    face_.repaintNow();
}

void PlayerCore::stop() {
    if (!playing) {
        return;
    }
    playing = false;
    face_.stopTicks();
    hFile.reset();
    frameBuf.reset();
}

void PlayerCore::pause() {
    if (!playing) {
        return;
    }
    paused = !paused;
    face_.showPauseCaption(paused ? kResumeCaption : kPauseCaption);
}

void PlayerCore::seek() {
    if (!playing || !seekEnabled) {
        return;
    }
    const std::int32_t position = face_.seekPosition();
    hFile->seek(static_cast<std::uint64_t>(qmz::frameOffset(geometry, position)));
    frameIndex = position;
}

void PlayerCore::zoom() {
    const int factor = face_.zoomFactor();
    face_.setPictureSize(zoomedSide(qmz::kFrameWidth, factor),
                         zoomedSide(bmpFrame.height(), factor));
}

void PlayerCore::rateTick() {
    face_.showFramesPerSecond(std::to_string(fpsCount) + kFpsSuffix);
    fpsCount = 0;
}

void PlayerCore::resizeFrameImage(std::int32_t height) {
    if (height == bmpFrame.height()) {
        return;
    }
    bmpFrame.setHeight(height);
    face_.pictureChanged(bmpFrame);
}

void PlayerCore::fillBlack() {
    bmpFrame.fillBlack();
    face_.pictureChanged(bmpFrame);
}

void PlayerCore::showFrameCounter() {
    face_.showFrameCounter(frameCounterText(frameIndex, geometry.frameCount));
}
