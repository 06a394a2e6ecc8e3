#include "player/player.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "video/file_reader.h"
#include "video/frame_decoder.h"

namespace {

constexpr std::int32_t kInitialFrameHeight = 192;
constexpr QImage::Format kFrameFormat = QImage::Format_RGB555;
constexpr std::size_t kFrameRowBytes = qmz::kFrameWidth * sizeof(std::uint16_t);

QString tr(const char* text) {
    return QCoreApplication::translate("Player", text);
}

// A picture side of `frame` pixels times `zoom`, computed in 64 bits so a huge typed zoom cannot
// wrap, and kept within what a Qt widget can be.
int zoomedSide(std::int32_t frame, int zoom) {
    const std::int64_t side = std::int64_t{frame} * zoom;
    return static_cast<int>(std::clamp<std::int64_t>(side, 0, QWIDGETSIZE_MAX));
}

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

Player::Player(PlayerControls controls) : ui(std::move(controls)) {}

void Player::create() {
    imageHeight = kInitialFrameHeight;
    bmpFrame = QImage(qmz::kFrameWidth, imageHeight, kFrameFormat);
    fillBlack();
    zoom();
    playing = false;
    seekEnabled = true;
    fpsCount = 0;
    ui.fpsLabel.setText(QStringLiteral("0") + tr(" FPS"));
}

OpenOutcome Player::open(const std::filesystem::path& path) {
    stop();
    qmz::FileOpenResult opened = qmz::FileReader::open(path);
    if (!opened.file) {
        return {OpenStatus::CannotOpen, std::move(opened.error)};
    }
    return open(std::make_unique<qmz::FileReader>(std::move(*opened.file)));
}

OpenOutcome Player::open(std::unique_ptr<qmz::ByteSource> source) {
    stop();
    const std::uint64_t size = source->size();
    if (!qmz::isPlayable(size)) {
        return {OpenStatus::TooShort, {}};
    }
    qmz::HeaderBytes header{};
    // A playable file always holds a whole header; a failed read leaves zeros, which still
    // describe a valid (if empty) layout.
    (void)source->read(header);
    const qmz::FrameGeometry g = qmz::computeGeometry(qmz::parseHeader(header), size);
    if (g.frameCount == 0) {
        // Nothing to play, and the seek bar could not take a maximum below its minimum of 1.
        return {OpenStatus::NoWholeFrame, {}};
    }

    resizeFrameImage(g.frameHeight);
    zoom();
    source->seek(static_cast<std::uint64_t>(g.dataOffset));
    auto buffer =
        std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(g.frameSize));

    hFile = std::move(source);
    fileSize = size;
    geometry = g;
    frameBuf = std::move(buffer);
    playing = true;
    paused = false;
    frameIndex = 0;
    {
        const SeekSuppressor suppress(seekEnabled);
        ui.sbSeek.setMaximum(geometry.frameCount);
    }
    if (!ui.timer1.isActive()) {
        ui.timer1.start();
    }
    ui.btnPause.setText(tr("Pause"));
    return {OpenStatus::Playing, {}};
}

void Player::tick() {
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
    qmz::decodeFrame(
        std::span<const std::uint8_t>(frameBuf.get(), geometry.frameSize), geometry.frameHeight,
        [this](int row) { return reinterpret_cast<std::uint16_t*>(bmpFrame.scanLine(row)); });
    ui.image1.pictureChanged(bmpFrame);
    ++frameIndex;
    {
        const SeekSuppressor suppress(seekEnabled);
        ui.sbSeek.setValue(frameIndex);
    }
    ++fpsCount;
    showFrameCounter();
    // Nothing can be seen between the steps of one tick, so the picture is repainted last: the
    // one synchronous paint then also takes the seek bar and the counter along, where painting
    // first would leave them to a second paint and flush of their own.
    ui.image1.repaintNow();
}

void Player::stop() {
    if (!playing) {
        return;
    }
    playing = false;
    ui.timer1.stop();
    hFile.reset();
    frameBuf.reset();
}

void Player::pause() {
    if (!playing) {
        return;
    }
    paused = !paused;
    ui.btnPause.setText(paused ? tr("Resume") : tr("Pause"));
}

void Player::seek() {
    if (!playing || !seekEnabled) {
        return;
    }
    const int position = ui.sbSeek.value();
    hFile->seek(static_cast<std::uint64_t>(qmz::frameOffset(geometry, position)));
    frameIndex = position;
}

void Player::zoom() {
    const int factor = ui.zoomValue();
    ui.image1.setPictureSize(zoomedSide(qmz::kFrameWidth, factor), zoomedSide(imageHeight, factor));
}

void Player::rateTick() {
    ui.fpsLabel.setText(QString::number(fpsCount) + tr(" FPS"));
    fpsCount = 0;
}

void Player::resizeFrameImage(std::int32_t height) {
    if (height == imageHeight) {
        return;
    }
    // Rows both sizes share keep their picture; rows added at the bottom start black.
    QImage resized(qmz::kFrameWidth, height, kFrameFormat);
    resized.fill(Qt::black);
    const std::int32_t shared = std::min(height, imageHeight);
    for (std::int32_t row = 0; row < shared; ++row) {
        std::memcpy(resized.scanLine(row), bmpFrame.constScanLine(row), kFrameRowBytes);
    }
    bmpFrame = std::move(resized);
    imageHeight = height;
    ui.image1.pictureChanged(bmpFrame);
}

void Player::fillBlack() {
    bmpFrame.fill(Qt::black);
    ui.image1.pictureChanged(bmpFrame);
}

void Player::showFrameCounter() {
    ui.frameLabel.setText(tr("Frame: ") + QString::number(frameIndex) + QLatin1Char('/') +
                          QString::number(geometry.frameCount));
}
