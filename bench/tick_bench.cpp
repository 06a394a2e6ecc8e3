// The cost of one playback tick, set beside the cheapest repaint that could show the same pixels.
//
// BM_Tick: the player's tick on a real file, with the program's ImageView shown in a 568 x 436
// scroll area as in the window: read one record, decode it into the 15-bit frame image, and
// repaint the picture, which ImageView enlarges straight into the window's backing store,
// converting only the frame pixels it exposes; then one pass of the event loop. The panel's
// controls are hidden, so nothing but the picture is drawn.
// BM_WindowTick: the real window's Timer1 handler and one pass of the event loop, so also the
// frame counter and seek bar that every tick changes.
// BM_Limit: a picture scaled once beforehand, drawn 1:1 from a QPixmap in a scroll area of the
// same size: no reading, decoding, conversion or scaling left, so no tick can beat it.
//
// The rest say where the time goes: BM_StretchRepaint repaints the ImageView with no new frame,
// and BM_ConvertFrame converts a whole frame from 15 to 32 bits, as ImageView does only for
// targets other than the window's backing store. The ratio of tick to limit per zoom, for
// BM_Tick and BM_WindowTick, is printed at the end.
//
// Before any timing, the picture on BM_Tick's window and on the real window is read back at every
// zoom and compared pixel by pixel with the colours the shown record's own bytes call for; any
// difference stops the program, as figures for a wrong picture would mean nothing.
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_support.h"
#include "ui/image_view.h"
#include "ui/spin_edit.h"
#include "video/file_reader.h"
#include "video/video_file.h"

namespace {

constexpr const char* kTool = "tick_bench";
constexpr int kFrameHeight = 192;
// Long enough that seeking back, which is left out of the timing, happens rarely.
constexpr std::int32_t kFrames = 600;
constexpr double kGoalRatio = 1.5;
constexpr int kGoalZoom = 6;

// The fastest possible paint of a zoomed frame: its pixels already scaled and in the display's own
// format, copied only where the widget is exposed.
class PrescaledView : public QWidget {
public:
    PrescaledView() { setAttribute(Qt::WA_OpaquePaintEvent); }

    void setPicture(const QImage& frame, int zoom) {
        pixmap_ = QPixmap::fromImage(
            frame.convertToFormat(QImage::Format_RGB32)
                .scaled(frame.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        resize(pixmap_.size());
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.drawPixmap(event->rect().topLeft(), pixmap_, event->rect());
    }

private:
    QPixmap pixmap_;
};

// A top-level window laid out like the program's, with the prescaled view where the picture goes.
class LimitWindow {
public:
    LimitWindow() {
        window_.resize(qmz::bench::kWindowWidth, qmz::bench::kWindowHeight);
        area_->setGeometry(0, qmz::bench::kPanelHeight, qmz::bench::kWindowWidth,
                           qmz::bench::kWindowHeight - qmz::bench::kPanelHeight);
        area_->setFrameShape(QFrame::NoFrame);
        area_->setWidgetResizable(false);
        area_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        area_->setWidget(view_);
        window_.show();
    }

    PrescaledView& view() { return *view_; }

private:
    QWidget window_;
    QScrollArea* area_ = new QScrollArea(&window_);
    PrescaledView* view_ = new PrescaledView;
};

struct Rigs {
    qmz::bench::ScratchDir dir;
    std::string path;
    TForm1 form;
    qmz::bench::PlayerRig picture;
    LimitWindow limit;
};

Rigs* rigs = nullptr;

std::string visibleSize(const QWidget& widget) {
    const QRect shown = widget.visibleRegion().boundingRect();
    return std::to_string(shown.width()) + "x" + std::to_string(shown.height());
}

void reportPerTick(benchmark::State& state, const QWidget& view) {
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("visible " + visibleSize(view));
}

void playing(qmz::bench::PlayerRig& rig) {
    if (!rig.player.isPlaying() && rig.player.open(rigs->path).status != OpenStatus::Playing) {
        qmz::bench::die(kTool, "cannot play " + rigs->path);
    }
}

void BM_Tick(benchmark::State& state) {
    qmz::bench::PlayerRig& rig = rigs->picture;
    playing(rig);
    rig.setZoom(static_cast<int>(state.range(0)));
    QApplication::processEvents();
    for (auto _ : state) {
        if (rig.player.currentFrameIndex() >= kFrames) {
            state.PauseTiming();
            rig.sbSeek->setValue(1);  // plays on from the second record, as a user's seek would
            state.ResumeTiming();
        }
        rig.player.tick();
        QApplication::processEvents();
    }
    if (!rig.player.isPlaying()) {
        state.SkipWithError("playback stopped during the benchmark");
    }
    reportPerTick(state, *rig.image);
}
BENCHMARK(BM_Tick)->Arg(1)->Arg(2)->Arg(6)->UseRealTime();

void BM_WindowTick(benchmark::State& state) {
    TForm1& form = rigs->form;
    form.seZoom->setValue(static_cast<int>(state.range(0)));
    QApplication::processEvents();
    for (auto _ : state) {
        if (form.player().currentFrameIndex() >= kFrames) {
            state.PauseTiming();
            form.sbSeek->setValue(1);
            state.ResumeTiming();
        }
        form.Timer1Timer();
        QApplication::processEvents();
    }
    if (!form.player().isPlaying()) {
        state.SkipWithError("playback stopped during the benchmark");
    }
    reportPerTick(state, *form.Image1);
}
BENCHMARK(BM_WindowTick)->Arg(1)->Arg(2)->Arg(6)->UseRealTime();

void BM_Limit(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    PrescaledView& view = rigs->limit.view();
    view.setPicture(rigs->picture.player.frameImage(), zoom);
    QApplication::processEvents();
    for (auto _ : state) {
        view.repaint();
        QApplication::processEvents();
    }
    reportPerTick(state, view);
}
BENCHMARK(BM_Limit)->Arg(1)->Arg(2)->Arg(6)->UseRealTime();

void BM_StretchRepaint(benchmark::State& state) {
    qmz::bench::PlayerRig& rig = rigs->picture;
    playing(rig);
    rig.setZoom(static_cast<int>(state.range(0)));
    QApplication::processEvents();
    for (auto _ : state) {
        rig.image->repaint();
        QApplication::processEvents();
    }
    reportPerTick(state, *rig.image);
}
BENCHMARK(BM_StretchRepaint)->Arg(1)->Arg(2)->Arg(6)->UseRealTime();

void BM_ConvertFrame(benchmark::State& state) {
    const QImage& frame = rigs->picture.player.frameImage();
    QImage display;
    for (auto _ : state) {
        convertFrameToRgb32(frame, display);
        benchmark::DoNotOptimize(display.constBits());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertFrame)->UseRealTime();

// What a window shows, read back from its backing store.
QImage shownPicture(QWidget& window) {
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// A 5-bit channel in 8 bits, the top bits repeated below so 31 becomes 255.
constexpr std::uint32_t widen5(std::uint32_t v) {
    return (v << 3) | (v >> 2);
}

// Record `record` (0 is the first) of the file at `path` as the screen must show it, worked out
// from the record's own bytes rather than from anything the player made: each pixel's palette
// entry, a little-endian 15-bit colour with bit 15 ignored, widened to 8 bits per channel.
QImage expectedFrame(const std::string& path, std::int32_t record) {
    qmz::FileOpenResult opened = qmz::FileReader::open(path);
    if (!opened.file) {
        qmz::bench::die(kTool, "cannot open " + path + ": " + opened.error);
    }
    qmz::FileReader& file = *opened.file;
    qmz::HeaderBytes header{};
    if (file.read(header) != static_cast<std::int64_t>(header.size())) {
        qmz::bench::die(kTool, "cannot read the header of " + path);
    }
    const qmz::FrameGeometry g = qmz::computeGeometry(qmz::parseHeader(header), file.size());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(g.frameSize));
    if (record < 0 || record >= g.frameCount ||
        !file.seek(static_cast<std::uint64_t>(qmz::frameOffset(g, record))) ||
        file.read(bytes) != g.frameSize) {
        qmz::bench::die(kTool, "cannot read record " + std::to_string(record) + " of " + path);
    }
    std::vector<QRgb> palette(qmz::kPaletteEntries);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::uint32_t p = bytes[2 * i] | std::uint32_t{bytes[2 * i + 1]} << 8;
        palette[i] =
            qRgb(static_cast<int>(widen5((p >> 10) & 0x1F)),
                 static_cast<int>(widen5((p >> 5) & 0x1F)), static_cast<int>(widen5(p & 0x1F)));
    }
    QImage frame(g.frameWidth, g.frameHeight, QImage::Format_RGB32);
    const std::uint8_t* pixel = bytes.data() + qmz::kPaletteSize;
    for (int y = 0; y < frame.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            out[x] = palette[*pixel++];
        }
    }
    return frame;
}

// Stops the program unless `view`, as `window` shows it, holds exactly the record `player` last
// showed enlarged `zoom` times, each frame pixel a zoom x zoom block, everywhere it is visible.
void checkPicture(const std::string& where, QWidget& window, const QWidget& view,
                  const Player& player, int zoom) {
    const std::string at = where + " at zoom " + std::to_string(zoom);
    const QImage expected = expectedFrame(rigs->path, player.currentFrameIndex() - 1);
    if (view.size() != expected.size() * zoom) {
        qmz::bench::die(kTool, at + ": the picture is not the frame's size times the zoom");
    }
    const QImage shown = shownPicture(window);
    const QRegion visible = view.visibleRegion();
    if (shown.isNull() || visible.isEmpty()) {
        qmz::bench::die(kTool, at + ": nothing of the picture can be read back");
    }
    const QPoint offset = view.mapTo(&window, QPoint(0, 0));
    for (const QRect& part : visible) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            for (int x = part.left(); x <= part.right(); ++x) {
                const QPoint onWindow = QPoint(x, y) + offset;
                const QRgb want = expected.pixel(x / zoom, y / zoom);
                const QRgb got = shown.rect().contains(onWindow) ? shown.pixel(onWindow) : ~want;
                if (got != want) {
                    char detail[128];
                    std::snprintf(detail, sizeof detail,
                                  ": picture pixel (%d, %d) is #%06X, the frame calls for #%06X", x,
                                  y, got & 0xFFFFFFu, want & 0xFFFFFFu);
                    qmz::bench::die(kTool, at + detail);
                }
            }
        }
    }
}

constexpr std::array<int, 6> kZooms{1, 2, 3, 4, 5, 6};

// The rig's picture at every zoom the window offers, a different record each time.
void checkRigPicture(Rigs& r) {
    qmz::bench::PlayerRig& rig = r.picture;
    for (const int zoom : kZooms) {
        if (rig.player.open(r.path).status != OpenStatus::Playing) {
            qmz::bench::die(kTool, "cannot play " + r.path);
        }
        rig.setZoom(zoom);
        for (int i = 0; i < zoom + 2; ++i) {
            rig.player.tick();
        }
        QApplication::processEvents();
        checkPicture("the player's picture", *rig.window, *rig.image, rig.player, zoom);
    }
}

// The same for the real window, zoomed through its own zoom field.
void checkWindowPicture(Rigs& r) {
    TForm1& form = r.form;
    for (const int zoom : kZooms) {
        form.seZoom->setValue(zoom);
        form.Timer1Timer();
        QApplication::processEvents();
        checkPicture("the window's picture", form, *form.Image1, form.player(), zoom);
    }
}

// Prints the table as usual, then the tick-to-limit ratios from the medians when repetitions were
// asked for, from the single run otherwise.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.error_occurred) {
                continue;
            }
            const std::string key = run.run_name.function_name + "/" + run.run_name.args;
            const double nsPerTick = run.GetAdjustedRealTime() * nanosecondsPer(run.time_unit);
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    medians_[key] = nsPerTick;
                }
            } else {
                singles_[key].push_back(nsPerTick);
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::fflush(stdout);
        std::printf("\nper-tick time and tick / limit (%s):\n",
                    medians_.empty() ? "single run" : "medians of the repetitions");
        for (const char* name : {"BM_Tick", "BM_WindowTick"}) {
            for (const int zoom : {1, 2, 6}) {
                const double tick = timeOf(name, zoom);
                const double limit = timeOf("BM_Limit", zoom);
                if (tick <= 0 || limit <= 0) {
                    continue;
                }
                const double ratio = tick / limit;
                std::printf("  %-13s zoom %d: tick %6.1f us, limit %5.1f us, ratio %5.2f", name,
                            zoom, tick / 1000, limit / 1000, ratio);
                if (zoom == kGoalZoom && std::string(name) == "BM_Tick") {
                    goalMet_ = ratio <= kGoalRatio;
                    checked_ = true;
                    std::printf("  goal <= %.1f: %s", kGoalRatio, goalMet_ ? "met" : "MISSED");
                }
                std::printf("\n");
            }
        }
        std::fflush(stdout);
    }

    [[nodiscard]] bool goalMissed() const { return checked_ && !goalMet_; }

private:
    static double nanosecondsPer(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond:
                return 1e9;
            case benchmark::kMillisecond:
                return 1e6;
            case benchmark::kMicrosecond:
                return 1e3;
            case benchmark::kNanosecond:
                return 1;
        }
        return 1;
    }

    double timeOf(const std::string& name, int zoom) const {
        const std::string key = name + "/" + std::to_string(zoom);
        if (const auto median = medians_.find(key); median != medians_.end()) {
            return median->second;
        }
        const auto runs = singles_.find(key);
        if (runs == singles_.end() || runs->second.empty()) {
            return 0;
        }
        double sum = 0;
        for (const double t : runs->second) {
            sum += t;
        }
        return sum / static_cast<double>(runs->second.size());
    }

    std::map<std::string, double> medians_;
    std::map<std::string, std::vector<double>> singles_;
    bool goalMet_ = false;
    bool checked_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    qmz::bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }

    auto owned = std::make_unique<Rigs>();
    rigs = owned.get();
    qmz::gen::Options options;
    options.frameHeight = kFrameHeight;
    options.frames = kFrames;
    options.pattern = qmz::gen::Pattern::TestCard;
    rigs->path = qmz::bench::makeSample(kTool, rigs->dir, "tick.qmz", options);

    rigs->picture.hidePanelControls();
    checkRigPicture(*rigs);

    TForm1& form = rigs->form;
    form.show();
    QApplication::processEvents();
    qmz::bench::openThroughDialog(kTool, form, QString::fromStdString(rigs->path));
    // The benchmark calls the handler itself, once per iteration; the timers must not add ticks
    // or rate readouts of their own while the event loop runs between iterations.
    form.Timer1->stop();
    form.Timer2->stop();
    form.Timer1Timer();
    QApplication::processEvents();
    checkWindowPicture(*rigs);

    RatioReporter reporter(isatty(STDOUT_FILENO) != 0 ? RatioReporter::OO_Color
                                                      : RatioReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.goalMissed() ? 1 : 0;
}
