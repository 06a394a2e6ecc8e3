// How evenly the real window plays: a generated file of 400 frames runs through TForm1's own
// Timer1 in a real event loop, offscreen, and every tick and every rate readout is timed.
//
// A tick's time is when the timer's event reaches the timer object (an event filter sees it before
// the window's handler runs), so the figures are the timer's schedule and not the handler's
// duration; the handler's duration is reported on its own. A tick counts as a shown frame when the
// player's frame index moved.
//
// Usage: timing_bench [--precise-rate] [frames]   (400 frames unless given). --precise-rate first
// switches the window's Timer2 to Qt::PreciseTimer, to measure that change before making it in
// the program. Exits 1 when a goal is missed.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

constexpr const char* kTool = "timing_bench";
constexpr int kFrameHeight = 192;
constexpr double kTickMs = qmz::bench::kTickMs;
constexpr double kMeanTolerance = 0.005;  // of one tick
constexpr std::size_t kDriftWindow = 50;
constexpr int kSafetyMs = 120'000;
// Long enough after the end for the rate meter to show the last partial second and then zero.
constexpr int kLingerMs = 2'200;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point origin, Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - origin).count();
}

// Notes when each timer's event arrives, before the timer turns it into its timeout signal.
class ArrivalClock : public QObject {
public:
    ArrivalClock(QObject* playback, QObject* rate) : playback_(playback), rate_(rate) {}

    Clock::time_point lastPlayback;
    Clock::time_point lastRate;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            if (watched == playback_) {
                lastPlayback = Clock::now();
            } else if (watched == rate_) {
                lastRate = Clock::now();
            }
        }
        return false;
    }

private:
    QObject* playback_;
    QObject* rate_;
};

struct Tick {
    double at;        // ms after playback began
    double handling;  // ms the window's handler took
    int frame;        // the player's frame index after it
};

struct Readout {
    double at;
    int fps;
    QString text;
};

struct Stats {
    double mean = 0;
    double sd = 0;
    double min = 0;
    double max = 0;
};

Stats statsOf(const std::vector<double>& values) {
    Stats s;
    if (values.empty()) {
        return s;
    }
    double sum = 0;
    for (const double v : values) {
        sum += v;
    }
    s.mean = sum / static_cast<double>(values.size());
    double squares = 0;
    for (const double v : values) {
        squares += (v - s.mean) * (v - s.mean);
    }
    s.sd = values.size() > 1 ? std::sqrt(squares / static_cast<double>(values.size() - 1)) : 0;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    s.min = *lo;
    s.max = *hi;
    return s;
}

double meanOf(std::vector<double>::const_iterator from, std::vector<double>::const_iterator to) {
    double sum = 0;
    for (auto it = from; it != to; ++it) {
        sum += *it;
    }
    return sum / static_cast<double>(to - from);
}

}  // namespace

int main(int argc, char* argv[]) {
    qmz::bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    bool preciseRate = false;
    int frames = 400;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--precise-rate") {
            preciseRate = true;
        } else {
            frames = std::atoi(argv[i]);
        }
    }
    if (frames < 2 * static_cast<int>(kDriftWindow)) {
        qmz::bench::die(kTool, "needs at least 100 frames");
    }

    qmz::bench::ScratchDir dir;
    qmz::gen::Options options;
    options.frameHeight = kFrameHeight;
    options.frames = frames;
    const std::string path = qmz::bench::makeSample(kTool, dir, "timing.qmz", options);

    TForm1 form;
    form.show();
    QApplication::processEvents();
    if (preciseRate) {
        // A timer's type only takes effect when it is started.
        form.Timer2->stop();
        form.Timer2->setTimerType(Qt::PreciseTimer);
        form.Timer2->start();
    }

    ArrivalClock arrivals(form.Timer1, form.Timer2);
    form.Timer1->installEventFilter(&arrivals);
    form.Timer2->installEventFilter(&arrivals);

    std::vector<Tick> ticks;
    std::vector<Readout> readouts;
    Clock::time_point opened;
    double stoppedAt = -1;
    int lastFrame = 0;

    // Connected after the window's own handlers, so they see what each handler left behind.
    QObject::connect(form.Timer1, &QTimer::timeout, [&] {
        const Clock::time_point done = Clock::now();
        const int frame = form.player().currentFrameIndex();
        if (frame != lastFrame) {
            ticks.push_back({msSince(opened, arrivals.lastPlayback),
                             msSince(arrivals.lastPlayback, done), frame});
            lastFrame = frame;
        }
        if (!form.player().isPlaying() && stoppedAt < 0) {
            stoppedAt = msSince(opened, arrivals.lastPlayback);
            QTimer::singleShot(kLingerMs, &app, &QApplication::quit);
        }
    });
    QObject::connect(form.Timer2, &QTimer::timeout, [&] {
        if (opened == Clock::time_point{}) {
            return;
        }
        const QString text = form.Label3->text();
        readouts.push_back(
            {msSince(opened, arrivals.lastRate), text.section(u' ', 0, 0).toInt(), text});
    });
    QTimer::singleShot(kSafetyMs, [] { qmz::bench::die(kTool, "playback never ended"); });

    // The player starts Timer1 at the very end of the open, and no event is handled between that
    // and the return here, so this is when playback began to within microseconds.
    const Clock::time_point pressed = Clock::now();
    qmz::bench::openThroughDialog(kTool, form, QString::fromStdString(path));
    opened = Clock::now();
    const double openTook = msSince(pressed, opened);
    QApplication::exec();

    if (static_cast<int>(ticks.size()) != frames) {
        std::printf("shown %zu frames of %d\n", ticks.size(), frames);
        qmz::bench::die(kTool, "not every frame was shown");
    }

    std::vector<double> intervals;
    std::vector<double> handling;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        handling.push_back(ticks[i].handling);
        if (i > 0) {
            intervals.push_back(ticks[i].at - ticks[i - 1].at);
        }
    }
    const Stats interval = statsOf(intervals);
    const Stats handler = statsOf(handling);
    const double first50 = meanOf(intervals.begin(), intervals.begin() + kDriftWindow);
    const double last50 = meanOf(intervals.end() - kDriftWindow, intervals.end());
    const double elapsed = ticks.back().at - ticks.front().at;
    const double scheduled = static_cast<double>(frames - 1) * kTickMs;
    double worstLate = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const double late = ticks[i].at - ticks.front().at - static_cast<double>(i) * kTickMs;
        worstLate = std::max(worstLate, std::abs(late));
    }

    std::printf("timing_bench: %d frames of 256x%d through TForm1::Timer1 (interval %d ms, %s)\n",
                frames, kFrameHeight, form.Timer1->interval(),
                form.Timer1->timerType() == Qt::PreciseTimer ? "Qt::PreciseTimer" : "not precise");
    std::printf("  open through the dialog took %.1f ms; first tick %.2f ms after playback began\n",
                openTook, ticks.front().at);
    std::printf(
        "  tick interval over %zu intervals: mean %.3f ms (%+.3f%% of %.0f), sd %.3f ms, "
        "min %.3f ms, max %.3f ms\n",
        intervals.size(), interval.mean, 100 * (interval.mean - kTickMs) / kTickMs, kTickMs,
        interval.sd, interval.min, interval.max);
    std::printf(
        "  drift: mean of first %zu intervals %.3f ms, last %zu %.3f ms, difference "
        "%+.3f ms\n",
        kDriftWindow, first50, kDriftWindow, last50, last50 - first50);
    std::printf(
        "  first to last frame %.1f ms vs %d x %.0f = %.0f ms (%+.1f ms); furthest any "
        "tick strayed from that schedule %.3f ms\n",
        elapsed, frames - 1, kTickMs, scheduled, elapsed - scheduled, worstLate);
    std::printf("  frames shown per second: %.3f (1000/78 = %.3f)\n",
                1000.0 * static_cast<double>(frames - 1) / elapsed, 1000.0 / kTickMs);
    std::printf("  window's tick handler: mean %.3f ms, max %.3f ms\n", handler.mean, handler.max);

    // A readout covers the second before it; only seconds wholly inside playback must say 12 or
    // 13, since the first and last hold part of a second.
    bool ratesOk = true;
    int fullSeconds = 0;
    std::string list;
    std::vector<double> rateGaps;
    for (std::size_t i = 0; i < readouts.size(); ++i) {
        const bool full = i > 0 && readouts[i].at <= stoppedAt;
        if (i > 0) {
            rateGaps.push_back(readouts[i].at - readouts[i - 1].at);
        }
        if (full) {
            ++fullSeconds;
            ratesOk = ratesOk && (readouts[i].fps == 12 || readouts[i].fps == 13);
        }
        if (!list.empty()) {
            list += ' ';
        }
        list += std::to_string(readouts[i].fps);
        if (!full) {
            list += '*';
        }
    }
    const Stats rateGap = statsOf(rateGaps);
    std::printf("  FPS readouts (Label3 at each Timer2 tick; * = partial second): %s\n",
                list.c_str());
    std::printf(
        "  Timer2 (%s) interval: mean %.1f ms, min %.1f ms, max %.1f ms\n",
        form.Timer2->timerType() == Qt::PreciseTimer ? "Qt::PreciseTimer" : "Qt::CoarseTimer",
        rateGap.mean, rateGap.min, rateGap.max);
    for (std::size_t i = 1; i < readouts.size(); ++i) {
        const double gap = readouts[i].at - readouts[i - 1].at;
        if (std::abs(gap - 1000) > 2) {
            std::printf("    readout %zu came %.1f ms after the one before and says %d\n", i + 1,
                        gap, readouts[i].fps);
        }
    }

    const bool meanOk = std::abs(interval.mean - kTickMs) <= kMeanTolerance * kTickMs;
    const bool driftOk = std::abs(last50 - first50) <= kMeanTolerance * kTickMs;
    std::printf("goal: mean within 0.5%% of 78 ms: %s\n", meanOk ? "met" : "MISSED");
    std::printf("goal: no drift (first-50 vs last-50 mean within 0.39 ms): %s\n",
                driftOk ? "met" : "MISSED");
    std::printf("goal: %d full-second readouts all 12 or 13: %s\n", fullSeconds,
                ratesOk && fullSeconds > 0 ? "met" : "MISSED");
    return meanOk && driftOk && ratesOk && fullSeconds > 0 ? 0 : 1;
}
