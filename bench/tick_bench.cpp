// The cost of one playback tick, set beside the cheapest repaint that could show the same pixels.
//
// BM_Tick: the player's tick on a real file, with the program's ImageView shown in a 568 x 436
// scroll area as in the window: read one record, decode it, refresh the 32-bit display copy and
// repaint the stretched picture, then one pass of the event loop. The panel's controls are hidden,
// so nothing but the picture is drawn.
// BM_WindowTick: the real window's Timer1 handler and one pass of the event loop, so also the
// frame counter and seek bar that every tick changes.
// BM_Limit: a picture scaled once beforehand, drawn 1:1 from a QPixmap in a scroll area of the
// same size: no reading, decoding, conversion or scaling left, so no tick can beat it.
//
// The rest say where the time goes: BM_StretchRepaint repaints the ImageView with no new frame,
// BM_ConvertFrame is its 15- to 32-bit conversion alone, and BM_CandidateTick is BM_Tick with a
// candidate picture control (CandidateView below) in place of ImageView, to show what a fix in
// ui/image_view.cpp could reach; BM_CandidateDirectTick adds decoding straight to 32-bit pixels,
// a further fix in the player. The ratio of tick to limit per zoom is printed at the end.
#include <QApplication>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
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

// ImageView's conversion written as plain masks and shifts on whole 32-bit words, with no
// per-channel helper, so the compiler turns the row into wide vector operations.
void candidateConvert(const QImage& frame, QImage& out) {
    if (frame.isNull()) {
        out = QImage();
        return;
    }
    if (out.size() != frame.size() || out.format() != QImage::Format_RGB32) {
        out = QImage(frame.size(), QImage::Format_RGB32);
    }
    const int width = frame.width();
    const qsizetype inStride = frame.bytesPerLine();
    const qsizetype outStride = out.bytesPerLine();
    const uchar* inBits = frame.constBits();
    uchar* outBits = out.bits();
    for (int y = 0; y < frame.height(); ++y) {
        const auto* __restrict in = reinterpret_cast<const std::uint16_t*>(inBits + y * inStride);
        auto* __restrict px = reinterpret_cast<std::uint32_t*>(outBits + y * outStride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = in[x];
            px[x] = 0xFF000000u | (p & 0x7C00u) << 9 | (p & 0x7000u) << 4 | (p & 0x03E0u) << 6 |
                    (p & 0x0380u) << 1 | (p & 0x001Fu) << 3 | (p & 0x001Cu) >> 2;
        }
    }
}

// A candidate for ImageView, measured here only: the same display copy, but painted by writing
// the enlarged pixels straight into the window's raster backing store, each frame row widened
// once and then copied whole for the other zoom - 1 rows, where Qt's general scaler works out
// every destination pixel on its own. Anything unusual (not a 32-bit raster target, a transform
// beyond a translation, a fractional device pixel ratio, a size that is not a whole zoom) falls
// back to ImageView's drawImage.
class CandidateView : public QWidget, public FrameView {
public:
    CandidateView() { setAttribute(Qt::WA_OpaquePaintEvent); }

    void setPictureSize(int width, int height) override { resize(width, height); }
    void pictureChanged(const QImage& frame) override {
        candidateConvert(frame, display_);
        update();
    }
    void repaintNow() override { repaint(); }

    // For BM_CandidateDirectTick, which decodes records straight into it.
    QImage& displayCopy() { return display_; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        if (display_.isNull()) {
            painter.fillRect(event->rect(), palette().window());
            return;
        }
        const int zoom = width() / display_.width();
        auto* target = dynamic_cast<QImage*>(painter.paintEngine()->paintDevice());
        const QTransform device = painter.deviceTransform();
        const bool direct = zoom >= 1 && width() == zoom * display_.width() &&
                            height() == zoom * display_.height() && target != nullptr &&
                            (target->format() == QImage::Format_RGB32 ||
                             target->format() == QImage::Format_ARGB32_Premultiplied) &&
                            device.type() <= QTransform::TxTranslate &&
                            target->devicePixelRatio() == 1.0;
        if (!direct) {
            painter.drawImage(rect(), display_);
            return;
        }
        const QPoint offset(qRound(device.dx()), qRound(device.dy()));
        // constBits: the non-const accessors would detach, and the copy would never be shown.
        auto* bits = const_cast<uchar*>(target->constBits());
        const qsizetype stride = target->bytesPerLine();
        for (const QRect& exposed : event->region()) {
            const QRect part = (exposed & rect()).translated(offset) & target->rect();
            if (part.isEmpty()) {
                continue;
            }
            const int x0 = part.left() - offset.x();
            const int x1 = part.right() + 1 - offset.x();
            const std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * 4;
            const std::uint32_t* widened = nullptr;
            int widenedRow = -1;
            for (int y = part.top(); y <= part.bottom(); ++y) {
                auto* out = reinterpret_cast<std::uint32_t*>(bits + y * stride) + part.left();
                const int row = (y - offset.y()) / zoom;
                if (row == widenedRow) {
                    std::memcpy(out, widened, rowBytes);
                    continue;
                }
                const auto* in =
                    reinterpret_cast<const std::uint32_t*>(display_.constScanLine(row));
                if (zoom == 1) {
                    std::memcpy(out, in + x0, rowBytes);
                } else {
                    const int first = x0 / zoom;
                    const int last = (x1 - 1) / zoom;
                    scratch_.resize(static_cast<std::size_t>(last - first + 1) * zoom);
                    widenRow(in + first, last - first + 1, zoom, scratch_.data());
                    std::memcpy(out, scratch_.data() + (x0 - first * zoom), rowBytes);
                }
                widened = out;
                widenedRow = row;
            }
        }
    }

private:
    // Whole pixels repeated `Zoom` times, with the count known to the compiler so it can keep the
    // loop tight; 2 to 6 are the zooms the window offers.
    template <int Zoom>
    static void widenBy(const std::uint32_t* in, int count, std::uint32_t* out) {
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < Zoom; ++k) {
                out[i * Zoom + k] = in[i];
            }
        }
    }

    static void widenRow(const std::uint32_t* in, int count, int zoom, std::uint32_t* out) {
        switch (zoom) {
            case 2:
                return widenBy<2>(in, count, out);
            case 3:
                return widenBy<3>(in, count, out);
            case 4:
                return widenBy<4>(in, count, out);
            case 5:
                return widenBy<5>(in, count, out);
            case 6:
                return widenBy<6>(in, count, out);
            default:
                for (int i = 0; i < count; ++i) {
                    out = std::fill_n(out, zoom, in[i]);
                }
        }
    }

    QImage display_;
    std::vector<std::uint32_t> scratch_;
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
    qmz::bench::BasicPlayerRig<CandidateView> candidate;
    LimitWindow limit;
    bool candidateMatches = false;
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

template <class Rig>
void playing(Rig& rig) {
    if (!rig.player.isPlaying() && rig.player.open(rigs->path).status != OpenStatus::Playing) {
        qmz::bench::die(kTool, "cannot play " + rigs->path);
    }
}

template <class Rig>
void tickBenchmark(benchmark::State& state, Rig& rig) {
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

void BM_Tick(benchmark::State& state) {
    tickBenchmark(state, rigs->picture);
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

void BM_CandidateConvert(benchmark::State& state) {
    const QImage& frame = rigs->picture.player.frameImage();
    QImage display;
    for (auto _ : state) {
        candidateConvert(frame, display);
        benchmark::DoNotOptimize(display.constBits());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CandidateConvert)->UseRealTime();

void BM_CandidateTick(benchmark::State& state) {
    if (!rigs->candidateMatches) {
        state.SkipWithError("the candidate's picture differs from ImageView's");
        return;
    }
    tickBenchmark(state, rigs->candidate);
}
BENCHMARK(BM_CandidateTick)->Arg(1)->Arg(2)->Arg(6)->UseRealTime();

// The candidate view fed as the player could feed it: each record decoded straight into 32-bit
// pixels through its palette, widened once per frame (256 conversions rather than one per pixel),
// so no separate conversion pass is left. The record is read with the program's FileReader, and
// the (hidden) counter and seek bar are set as the player sets them.
void BM_CandidateDirectTick(benchmark::State& state) {
    if (!rigs->candidateMatches) {
        state.SkipWithError("the candidate's picture differs from ImageView's");
        return;
    }
    auto& rig = rigs->candidate;
    rig.player.stop();
    const int zoom = static_cast<int>(state.range(0));
    qmz::FileOpenResult opened = qmz::FileReader::open(rigs->path);
    if (!opened.file) {
        qmz::bench::die(kTool, "cannot open " + rigs->path + ": " + opened.error);
    }
    qmz::FileReader& file = *opened.file;
    qmz::HeaderBytes header{};
    (void)file.read(header);
    const qmz::FrameGeometry g = qmz::computeGeometry(qmz::parseHeader(header), file.size());
    std::vector<std::uint8_t> record(static_cast<std::size_t>(g.frameSize));
    QImage& display = rig.image->displayCopy();
    display = QImage(qmz::kFrameWidth, g.frameHeight, QImage::Format_RGB32);
    rig.image->setPictureSize(qmz::kFrameWidth * zoom, g.frameHeight * zoom);
    rig.sbSeek->setMaximum(g.frameCount);
    QApplication::processEvents();
    file.seek(static_cast<std::uint64_t>(g.dataOffset));
    std::int32_t index = 0;
    std::array<std::uint32_t, qmz::kPaletteEntries> palette{};
    for (auto _ : state) {
        if (index == g.frameCount) {
            state.PauseTiming();
            file.seek(static_cast<std::uint64_t>(g.dataOffset));
            index = 0;
            state.ResumeTiming();
        }
        if (file.read(record) != g.frameSize) {
            state.SkipWithError("short read");
            break;
        }
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const std::uint32_t p = record[2 * i] | std::uint32_t{record[2 * i + 1]} << 8;
            palette[i] = 0xFF000000u | (p & 0x7C00u) << 9 | (p & 0x7000u) << 4 |
                         (p & 0x03E0u) << 6 | (p & 0x0380u) << 1 | (p & 0x001Fu) << 3 |
                         (p & 0x001Cu) >> 2;
        }
        const std::uint8_t* pixel = record.data() + qmz::kPaletteSize;
        for (int row = 0; row < g.frameHeight; ++row) {
            auto* out = reinterpret_cast<std::uint32_t*>(display.scanLine(row));
            for (int x = 0; x < qmz::kFrameWidth; ++x) {
                out[x] = palette[*pixel++];
            }
        }
        rig.image->update();
        rig.image->repaintNow();
        ++index;
        rig.sbSeek->setValue(index);
        rig.frameLabel->setText(QStringLiteral("Frame: ") + QString::number(index) +
                                QLatin1Char('/') + QString::number(g.frameCount));
        QApplication::processEvents();
    }
    reportPerTick(state, *rig.image);
}
BENCHMARK(BM_CandidateDirectTick)->Arg(1)->Arg(2)->Arg(6)->UseRealTime();

// What a rig's window shows, read back from its backing store.
QImage shownPicture(QWidget& window) {
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The candidate only counts if it puts exactly ImageView's pixels on screen at every zoom.
bool candidateMatches(Rigs& r) {
    for (const int zoom : {1, 2, 3, 6}) {
        for (auto* rig : {&r.picture.player, &r.candidate.player}) {
            if (rig->open(r.path).status != OpenStatus::Playing) {
                qmz::bench::die(kTool, "cannot play " + r.path);
            }
        }
        r.picture.setZoom(zoom);
        r.candidate.setZoom(zoom);
        for (int i = 0; i < 3; ++i) {
            r.picture.player.tick();
            r.candidate.player.tick();
        }
        QApplication::processEvents();
        const QImage a = shownPicture(*r.picture.window);
        const QImage b = shownPicture(*r.candidate.window);
        if (a.isNull() || a != b) {
            std::fprintf(stderr, "%s: candidate differs from ImageView at zoom %d\n", kTool, zoom);
            return false;
        }
    }
    return true;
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
        for (const char* name :
             {"BM_Tick", "BM_WindowTick", "BM_CandidateTick", "BM_CandidateDirectTick"}) {
            for (const int zoom : {1, 2, 6}) {
                const double tick = timeOf(name, zoom);
                const double limit = timeOf("BM_Limit", zoom);
                if (tick <= 0 || limit <= 0) {
                    continue;
                }
                const double ratio = tick / limit;
                std::printf("  %-22s zoom %d: tick %6.1f us, limit %5.1f us, ratio %5.2f", name,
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
    rigs->candidate.hidePanelControls();
    rigs->candidateMatches = candidateMatches(*rigs);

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

    RatioReporter reporter(isatty(STDOUT_FILENO) != 0 ? RatioReporter::OO_Color
                                                      : RatioReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.goalMissed() ? 1 : 0;
}
