// Fuzz target for the player: the real Player, wired headless to real Qt controls the way the
// window wires them (the scroll bar's valueChanged reaches seek() synchronously), runs a short
// script of operations on a file, both taken from the input. Timers are started and stopped but
// never fire: the event loop is never entered, the script calls tick() itself.
//
// Input layout, split by hand rather than with FuzzedDataProvider so that g++ can build the
// replay program without clang's header:
//   byte 0       the number of operations, modulo kMaxOps + 1
//   each op      one byte: the low 3 bits pick the operation, the high 5 bits are a small count;
//                Seek, Zoom and OpenWithHeight take the next byte as their argument
//   the rest     the file
//
// After every operation the player and its controls are compared with a model kept here, built
// from the raw file bytes and the window's rules, so a wrong frame, a seek that lands on the wrong
// record or a timer left running aborts the run as surely as a memory error does.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <memory>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "player/window_layout.h"
#include "ui/frame_view.h"
#include "ui/player_adapter.h"
#include "video/memory_source.h"

namespace {

// Long enough to open, play, seek, pause and reopen in most orders; short enough that a run
// stays in the millisecond range.
constexpr std::size_t kMaxOps = 64;

enum class Op : std::uint8_t { Open, Tick, Seek, Pause, Stop, Zoom, RateTick, OpenWithHeight };

struct Step {
    Op op = Op::Open;
    std::uint8_t small = 0;
    std::uint8_t arg = 0;
};

struct Script {
    std::vector<Step> steps;
    std::vector<std::uint8_t> file;
};

bool takesArgument(Op op) {
    return op == Op::Seek || op == Op::Zoom || op == Op::OpenWithHeight;
}

Script parseScript(const std::uint8_t* data, std::size_t size) {
    Script script;
    std::size_t at = 0;
    const std::size_t count = size > 0 ? data[at++] % (kMaxOps + 1) : 0;
    while (script.steps.size() < count && at < size) {
        Step step;
        step.op = static_cast<Op>(data[at] & 7);
        step.small = static_cast<std::uint8_t>(data[at] >> 3);
        ++at;
        if (takesArgument(step.op) && at < size) {
            step.arg = data[at++];
        }
        script.steps.push_back(step);
    }
    script.file.assign(data + at, data + size);
    return script;
}

// Mostly the small values a user steps to (0 and 7 lie just outside the field's 1-6 but can be
// typed), sometimes the extremes a typed number can reach.
int zoomFor(std::uint8_t arg) {
    constexpr std::array<int, 8> kExtremes{0, -1, -7, 1000, 65535, 1 << 24, INT_MAX, INT_MIN};
    return arg >= 248 ? kExtremes[arg - 248] : arg % 8;
}

int zoomedSide(std::int64_t frame, int zoom) {
    return static_cast<int>(std::clamp<std::int64_t>(frame * zoom, 0, QWIDGETSIZE_MAX));
}

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The layout as the format defines it, worked out from the bytes without the project's code.
struct Layout {
    int height = 0;
    std::int64_t dataOffset = 0;
    std::int64_t frameSize = 0;
    std::int64_t frameCount = 0;
};

Layout layoutOf(const std::vector<std::uint8_t>& file) {
    Layout l;
    l.height = file[32];
    l.dataOffset = 512 + 512 * std::int64_t{le16(file.data() + 16)};
    l.frameSize = 512 + 256 * std::int64_t{l.height};
    const auto size = static_cast<std::int64_t>(file.size());
    l.frameCount = size > l.dataOffset ? (size - l.dataOffset) / l.frameSize : 0;
    return l;
}

// The raw 16-bit value QImage::fill(Qt::black) leaves in an RGB555 pixel.
std::uint16_t blackPixel() {
    QImage one(1, 1, QImage::Format_RGB555);
    one.fill(Qt::black);
    return *reinterpret_cast<const std::uint16_t*>(one.constScanLine(0));
}

// Keeps only what the checks need: a stored copy of the image would make every tick detach it.
class CountingView final : public FrameView {
public:
    void setPictureSize(int width, int height) override { size = QSize(width, height); }
    void pictureChanged(const QImage& frame) override { last = &frame; }
    void repaintNow() override { ++repaints; }

    QSize size;
    const QImage* last = nullptr;
    int repaints = 0;
};

// What the player and its controls must show, kept step by step alongside the real thing.
struct Model {
    bool playing = false;
    bool paused = false;
    std::int64_t frameIndex = 0;
    Layout layout;
    std::vector<std::uint8_t> file;  // the bytes being played
    int imageHeight = 192;
    std::vector<std::uint16_t> image;  // 256 x imageHeight
    int zoom = layout::kInitialZoom;
    QSize viewSize;
    int fps = 0;
    int repaints = 0;
    QString fpsText;
    QString frameText = QStringLiteral("Frame: 0/0");
    QString pauseText = QStringLiteral("Pause");
};

class Harness {
public:
    Harness() : black_(blackPixel()) {
        // As the window sets its controls up before it creates the player.
        sbSeek_.setRange(layout::kSeekMinimum, layout::kInitialSeekMaximum);
        sbSeek_.setValue(layout::kSeekMinimum);
        sbSeek_.setSingleStep(layout::kSeekStep);
        sbSeek_.setPageStep(layout::kSeekStep);
        frameLabel_.setText(QString::fromStdString(frameCounterText(0, 0)));
        btnPause_.setText(QString::fromLatin1(kPauseCaption));
        timer1_.setInterval(static_cast<int>(qmz::kFrameMilliseconds));
        player_.create();
        QObject::connect(&sbSeek_, &QScrollBar::valueChanged, &sbSeek_, [this] { player_.seek(); });

        model_.image.assign(256 * 192, black_);
        model_.viewSize = QSize(zoomedSide(256, model_.zoom), zoomedSide(192, model_.zoom));
        model_.fpsText = QStringLiteral("0 FPS");
        check("create");
    }

    void run(const Script& script) {
        for (const Step& step : script.steps) {
            switch (step.op) {
                case Op::Open:
                    open(script.file);
                    break;
                case Op::OpenWithHeight: {
                    std::vector<std::uint8_t> other = script.file;
                    if (other.size() > 32) {
                        other[32] = step.arg;
                    }
                    open(other);
                    break;
                }
                case Op::Tick:
                    for (int i = 0; i <= step.small % 8; ++i) {
                        tick();
                    }
                    break;
                case Op::Seek:
                    seek(step.arg);
                    break;
                case Op::Pause:
                    player_.pause();
                    if (model_.playing) {
                        model_.paused = !model_.paused;
                        model_.pauseText =
                            model_.paused ? QStringLiteral("Resume") : QStringLiteral("Pause");
                    }
                    break;
                case Op::Stop:
                    player_.stop();
                    model_.playing = false;
                    break;
                case Op::Zoom:
                    model_.zoom = zoomFor(step.arg);
                    player_.zoom();
                    model_.viewSize = QSize(zoomedSide(256, model_.zoom),
                                            zoomedSide(model_.imageHeight, model_.zoom));
                    break;
                case Op::RateTick:
                    player_.rateTick();
                    model_.fpsText = QString::number(model_.fps) + QStringLiteral(" FPS");
                    model_.fps = 0;
                    break;
            }
            check("after an operation");
        }
    }

private:
    void open(const std::vector<std::uint8_t>& bytes) {
        auto source = std::make_unique<qmz::MemorySource>(bytes);
        qmz::MemorySource* const raw = source.get();
        const OpenOutcome outcome = player_.open(std::move(source));

        model_.playing = false;  // any open ends the playback first
        if (bytes.size() < 1024) {
            QMZ_FUZZ_CHECK(outcome.status == OpenStatus::TooShort, "under 1024 bytes: too short");
            return;
        }
        const Layout layout = layoutOf(bytes);
        if (layout.frameCount == 0) {
            QMZ_FUZZ_CHECK(outcome.status == OpenStatus::NoWholeFrame, "no whole record");
            return;
        }
        QMZ_FUZZ_CHECK(outcome.status == OpenStatus::Playing, "a whole record plays");
        QMZ_FUZZ_CHECK(outcome.reason.empty(), "no reason given when playing");
        live_ = raw;

        // Rows both heights share keep their picture; rows added at the bottom start black.
        std::vector<std::uint16_t> resized(256 * static_cast<std::size_t>(layout.height), black_);
        const std::size_t shared =
            256 * static_cast<std::size_t>(std::min(layout.height, model_.imageHeight));
        std::copy_n(model_.image.begin(), shared, resized.begin());
        model_.image = std::move(resized);
        model_.imageHeight = layout.height;
        model_.viewSize =
            QSize(zoomedSide(256, model_.zoom), zoomedSide(layout.height, model_.zoom));
        model_.layout = layout;
        model_.file = bytes;
        model_.playing = true;
        model_.paused = false;
        model_.frameIndex = 0;
        model_.pauseText = QStringLiteral("Pause");
    }

    void tick() {
        player_.tick();
        if (!model_.playing || model_.paused) {
            return;
        }
        const Layout& l = model_.layout;
        const std::int64_t offset = l.dataOffset + model_.frameIndex * l.frameSize;
        if (offset + l.frameSize > static_cast<std::int64_t>(model_.file.size())) {
            model_.playing = false;
            std::fill(model_.image.begin(), model_.image.end(), black_);
            return;
        }
        const std::uint8_t* palette = model_.file.data() + offset;
        const std::uint8_t* indices = palette + 512;
        for (std::size_t i = 0; i < model_.image.size(); ++i) {
            model_.image[i] = le16(palette + 2 * std::size_t{indices[i]});
        }
        ++model_.frameIndex;
        ++model_.fps;
        ++model_.repaints;
        model_.frameText = QStringLiteral("Frame: ") + QString::number(model_.frameIndex) +
                           QLatin1Char('/') + QString::number(l.frameCount);
    }

    // As a user drags the bar: small values from the start, the rest counted back from the end.
    void seek(std::uint8_t arg) {
        const int before = sbSeek_.value();
        const int wanted = arg < 128 ? arg : sbSeek_.maximum() - (arg - 128);
        sbSeek_.setValue(wanted);
        const int after = sbSeek_.value();
        QMZ_FUZZ_CHECK(after == std::clamp(wanted, sbSeek_.minimum(), sbSeek_.maximum()),
                       "the bar takes the value within its range");
        if (model_.playing && after != before) {
            model_.frameIndex = after;
        }
    }

    void check(const char* when) {
        const Model& m = model_;
        QMZ_FUZZ_CHECK(player_.isPlaying() == m.playing, when);
        QMZ_FUZZ_CHECK(timer1_.isActive() == m.playing, "the timer runs exactly while playing");
        QMZ_FUZZ_CHECK(player_.isPaused() == m.paused, when);
        QMZ_FUZZ_CHECK(btnPause_.text() == m.pauseText, "the pause button names what it does");
        QMZ_FUZZ_CHECK(player_.framesSinceRateTick() == m.fps, "frames counted for the rate");
        QMZ_FUZZ_CHECK(fpsLabel_.text() == m.fpsText, "the rate readout");
        QMZ_FUZZ_CHECK(frameLabel_.text() == m.frameText, "the frame counter");
        QMZ_FUZZ_CHECK(view_.size == m.viewSize, "the picture is the frame times the zoom");
        QMZ_FUZZ_CHECK(view_.repaints == m.repaints, "one repaint per frame shown");
        QMZ_FUZZ_CHECK(view_.last == &player_.frameImage(), "the view is shown the frame image");

        if (m.playing) {
            const qmz::FrameGeometry& g = player_.frameGeometry();
            QMZ_FUZZ_CHECK(g.frameWidth == 256 && g.frameHeight == m.layout.height &&
                               g.dataOffset == m.layout.dataOffset &&
                               g.frameSize == m.layout.frameSize &&
                               g.frameCount == m.layout.frameCount,
                           "geometry of the open file");
            QMZ_FUZZ_CHECK(player_.openFileSize() == m.file.size(), "size of the open file");
            QMZ_FUZZ_CHECK(sbSeek_.minimum() == 1 && sbSeek_.maximum() == g.frameCount,
                           "the seek bar spans the frames");
            QMZ_FUZZ_CHECK(player_.currentFrameIndex() == m.frameIndex, "the frame index");
            QMZ_FUZZ_CHECK(m.frameIndex >= 0 && m.frameIndex <= g.frameCount,
                           "the frame index stays within the file");
            QMZ_FUZZ_CHECK(
                live_->position() == static_cast<std::uint64_t>(qmz::frameOffset(g, m.frameIndex)),
                "the next read starts at the record the frame index names");
        }

        const QImage& image = player_.frameImage();
        QMZ_FUZZ_CHECK(image.height() == m.imageHeight, "the image has the frame's height");
        if (m.imageHeight > 0) {
            QMZ_FUZZ_CHECK(image.width() == 256 && image.format() == QImage::Format_RGB555,
                           "a 256-pixel-wide 15-bit image");
        }
        for (int row = 0; row < m.imageHeight; ++row) {
            QMZ_FUZZ_CHECK(std::memcmp(image.constScanLine(row),
                                       m.image.data() + 256 * static_cast<std::size_t>(row),
                                       256 * sizeof(std::uint16_t)) == 0,
                           "the image holds the expected picture");
        }
    }

    const std::uint16_t black_;
    QScrollBar sbSeek_{Qt::Horizontal};
    QLabel frameLabel_;
    QLabel fpsLabel_;
    QPushButton btnPause_;
    QTimer timer1_;
    CountingView view_;
    Model model_;
    // Owned by the player; only read while the model says the player is playing it.
    qmz::MemorySource* live_ = nullptr;
    Player player_{PlayerControls{sbSeek_, frameLabel_, fpsLabel_, btnPause_, timer1_, view_,
                                  [this] { return model_.zoom; }}};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // The fuzzer must never open a window, whatever display the shell has.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt wants a runtime folder of the user's: outside a desktop session it would make
    // /tmp/runtime-<user> and leave it behind. One of this process's own, removed at exit.
    static std::string runtime =
        (std::filesystem::temp_directory_path() / "player_fuzz.XXXXXX").string();
    if (::mkdtemp(runtime.data()) != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(runtime, ignored);
        });
    }
    static int argc = 1;
    static char name[] = "player_fuzz";
    static char* argv[] = {name, nullptr};
    // Lives until exit: Qt allows one application object, and every input needs it.
    static QApplication* const app = new QApplication(argc, argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Script script = parseScript(data, size);
    Harness harness;
    harness.run(script);
    return 0;
}
