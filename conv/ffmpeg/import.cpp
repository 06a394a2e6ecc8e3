#include "conv/ffmpeg/import.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include "conv/colour.h"
#include "conv/ffmpeg/av_handles.h"
#include "conv/ffmpeg/frame_fitter.h"
#include "conv/ffmpeg/picture_folder.h"
#include "conv/ffmpeg/quantiser.h"
#include "conv/ffmpeg/scale_filter.h"
#include "conv/ffmpeg/video_input.h"
#include "conv/picture_clock.h"
#include "conv/qmz_input.h"
#include "output/free_space.h"
#include "output/messages.h"
#include "output/target_check.h"
#include "video/qmz_writer.h"
#include "video/video_file.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace qmz::conv {

namespace {

namespace fs = std::filesystem;

constexpr int kRgbaBytes = 4;

// Decoding and scaling run on a thread of their own, a few pictures ahead of quantising, so the
// two halves of an import share two cores. The queue is short, so memory stays that of a few
// pictures however long the video.
class SamplingAhead {
public:
    struct Sample {
        VideoSampler::Step step = VideoSampler::Step::End;
        std::vector<std::uint8_t> rgba;  // for NewPicture
        std::string error;               // for Failed
    };

    SamplingAhead(VideoSampler& sampler, const Job& job)
        : sampler_(sampler), job_(job), thread_([this] { run(); }) {}
    SamplingAhead(const SamplingAhead&) = delete;
    SamplingAhead& operator=(const SamplingAhead&) = delete;
    ~SamplingAhead() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        sampler_.stop();
        changed_.notify_all();
        thread_.join();
    }

    // The next sample, waiting for it; an interruption ends the wait at once.
    Sample take() {
        std::unique_lock lock(mutex_);
        while (queue_.empty()) {
            if (job_.cancelled()) {
                return {VideoSampler::Step::Failed, {}, kInterrupted};
            }
            changed_.wait_for(lock, kPollInterval);
        }
        Sample sample = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
        return sample;
    }

private:
    static constexpr std::size_t kAhead = 4;
    static constexpr auto kPollInterval = std::chrono::milliseconds(50);

    void run() {
        for (;;) {
            Sample sample;
            sample.step = sampler_.next();
            if (sample.step == VideoSampler::Step::NewPicture) {
                const auto rgba = sampler_.rgba();
                sample.rgba.assign(rgba.begin(), rgba.end());
            } else if (sample.step == VideoSampler::Step::Failed) {
                sample.error = sampler_.error();
            }
            const bool last =
                sample.step == VideoSampler::Step::End || sample.step == VideoSampler::Step::Failed;
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || queue_.size() < kAhead; });
            if (stop_) {
                return;
            }
            queue_.push_back(std::move(sample));
            changed_.notify_all();
            if (last) {
                return;
            }
        }
    }

    VideoSampler& sampler_;
    const Job& job_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Sample> queue_;
    bool stop_ = false;
    std::thread thread_;  // last, so it starts once everything it uses exists
};

}  // namespace

int heightFor(int width, int height, int sarNum, int sarDen) {
    if (width <= 0 || height <= 0) {
        return 1;
    }
    if (sarNum <= 0 || sarDen <= 0) {
        sarNum = 1;
        sarDen = 1;
    }
    const double rows =
        static_cast<double>(kFrameWidth) * height * sarDen / (static_cast<double>(width) * sarNum);
    return std::clamp(static_cast<int>(std::lround(std::min(rows, double{kMaxFrameHeight}))), 1,
                      kMaxFrameHeight);
}

Placement placePicture(int width, int height, int sarNum, int sarDen,
                       std::optional<int> frameHeight, Fit fit) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    const bool squarePixels = sarNum <= 0 || sarDen <= 0 || sarNum == sarDen;
    if (sarNum <= 0 || sarDen <= 0) {
        sarNum = 1;
        sarDen = 1;
    }
    Placement p;
    p.frameHeight = frameHeight.value_or(heightFor(width, height, sarNum, sarDen));
    p.width = kFrameWidth;
    p.height = p.frameHeight;
    // Shown width over height, and the frame's.
    const double aspect =
        static_cast<double>(width) * sarNum / (static_cast<double>(height) * sarDen);
    const double frameAspect = static_cast<double>(kFrameWidth) / p.frameHeight;
    const auto rounded = [](double v, int most) {
        return std::clamp(static_cast<int>(std::lround(std::min(v, static_cast<double>(most)))), 1,
                          most);
    };
    // The shape is kept when the picture at full width rounds to the frame's rows.
    p.shapeKept = std::lround(std::min(kFrameWidth / aspect, 1e9)) == p.frameHeight;
    if (!p.shapeKept) {
        const bool wider = aspect > frameAspect;
        switch (fit) {
            case Fit::Stretch:
                break;
            case Fit::Pad:
                if (wider) {
                    p.height = rounded(kFrameWidth / aspect, p.frameHeight);
                } else {
                    p.width = rounded(p.frameHeight * aspect, kFrameWidth);
                }
                break;
            case Fit::Crop: {
                // Cropped sizes are bounded: the few rows or columns kept of an extreme shape
                // are what is scaled, never the whole.
                constexpr int kLargestCover = 1 << 20;
                if (wider) {
                    p.width = rounded(p.frameHeight * aspect, kLargestCover);
                } else {
                    p.height = rounded(kFrameWidth / aspect, kLargestCover);
                }
                break;
            }
        }
        p.x = (kFrameWidth - p.width) / 2;
        p.y = (p.frameHeight - p.height) / 2;
    }
    const bool cut = p.width > kFrameWidth || p.height > p.frameHeight;
    p.wholeFactor = squarePixels && !cut && p.width % width == 0 && p.height % height == 0 &&
                    p.width / width == p.height / height;
    return p;
}

std::string shapeNote(const Placement& placement, int width, int height, Fit fit) {
    if (placement.shapeKept) {
        return {};
    }
    const std::string from = std::to_string(width) + "x" + std::to_string(height);
    const std::string frame =
        std::to_string(kFrameWidth) + "x" + std::to_string(placement.frameHeight);
    switch (fit) {
        case Fit::Pad:
            if (placement.width == kFrameWidth && placement.height == placement.frameHeight) {
                return "the " + from + " picture is too thin to keep its shape in " + frame +
                       ": it is squeezed to fit";
            }
            return "the " + from + " picture is shown whole at " + std::to_string(placement.width) +
                   "x" + std::to_string(placement.height) + " in the " + frame +
                   " frame, with black bars (--fit crop fills the frame)";
        case Fit::Crop:
            return "the " + from + " picture fills the " + frame +
                   " frame with its edges cut (--fit pad keeps it whole)";
        case Fit::Stretch:
            return "the " + from + " picture is stretched out of shape to " + frame +
                   " (--fit pad keeps its shape)";
    }
    return {};
}

namespace {

// A decoded frame's stated length, a field FFmpeg renamed in 5.1's successors.
std::int64_t lengthOf(const AVFrame* frame) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    return frame->duration;
#else
    return frame->pkt_duration;
#endif
}

// Errors in a row after which decoding gives up: damage is skipped, but a decoder failing on
// everything would otherwise be asked forever.
constexpr int kMostErrorsInARow = 64;
// A folder of pictures plays at FFmpeg's own rate for image sequences, 25 a second.
constexpr int kMillisecondsPerSecond = 1000;
constexpr std::int64_t kSequenceStep = kMillisecondsPerSecond / 25;

// Tenths of the stated duration an import must reach not to be called short.
constexpr std::int64_t kMostlyThere = 9;

}  // namespace

namespace {

// What to say of an input FFmpeg does not read that carries a QMZ name and is laid out as a
// file the player plays: empty otherwise, as QMZ has no signature to tell it by.
std::string alreadyQmz(const fs::path& input) {
    if (lowercaseExtension(input) != ".qmz") {
        return {};
    }
    const QmzInput qmz = openQmz(input);
    if (!qmz.playable()) {
        return {};
    }
    fs::path other = input;
    other.replace_extension(".mp4");
    return "it is already a QMZ file (" + std::to_string(qmz.geometry.frameCount) +
           " frame(s) of " + std::to_string(kFrameWidth) + "x" +
           std::to_string(qmz.geometry.frameHeight) +
           "); to make another format of it: qmzconv export " + quotedForShell(input.string()) +
           " " + quotedForShell(other.string()) + " (or .gif, .mkv, .png)";
}

// Refuses an output larger than the space left where it goes, or than the largest file this run
// may write (ulimit -f); empty when it fits or neither can be told.
std::string checkRoom(const fs::path& output, std::uint64_t bytes, std::int64_t frames,
                      int height) {
    const std::string shortfall = roomShortfall(output, bytes);
    if (shortfall.empty()) {
        return {};
    }
    return fault(output, "it would take about " + sizeInWords(bytes) + " (" +
                             std::to_string(frames) + " frames of " + std::to_string(kFrameWidth) +
                             "x" + std::to_string(height) + ")" + shortfall +
                             "; import a part (--start, --length) or fewer rows (--height)");
}

}  // namespace

namespace {

// The clock and the two pictures it chooses between: the one showing now (`held`) and the
// latest one decoded (`coming`), which takes the place of `held` once the clock moves on to it.
struct ShownPictures {
    std::optional<PictureClock> clock;
    Picture held;
    Picture coming;
    std::int64_t painted = -1;  // the number of the picture last painted into the frame
    std::int64_t decoded = 0;   // pictures decoded and kept so far

    // `coming` moves into `held`, and `coming` is free for the next picture.
    void takeComing() {
        std::swap(held, coming);
        av_frame_unref(coming.frame.get());
        coming.number = -1;
    }
};

std::int64_t ticksIn(std::int64_t milliseconds) {
    return (milliseconds + kFrameMilliseconds - 1) / kFrameMilliseconds;
}

}  // namespace

struct VideoSampler::State {
    const Job* job = nullptr;
    std::atomic<bool> stopped{false};
    std::string error;

    VideoInput input;                     // the file being read
    std::optional<PictureFolder> folder;  // a folder's pictures, read one file after another
    DamageCount damage{kMostErrorsInARow};
    std::optional<FrameFitter> fitter;  // where each picture goes in the frame
    ShownPictures pictures;
    std::int64_t sequenceStep = kSequenceStep;  // each picture of a folder lasts this long (ms)
    std::int64_t estimate = 0;                  // the frames expected, 0 when unknown
    int audioStreams = 0;                       // in the input, left out
    bool seeked = false;                        // reading began part of the way in

    [[nodiscard]] AVIOInterruptCB interrupt() { return {interrupted, this}; }

    // Decodes the next picture that can be placed into `pictures.coming`, going on through a
    // folder's files; false at the end, or on failure with `error` set.
    bool decodeNext() {
        Picture& coming = pictures.coming;
        for (;;) {
            switch (input.decode(coming, damage, error)) {
                case VideoInput::Got::Picture:
                    switch (fitter->prepare(coming, error)) {
                        case FrameFitter::Prepared::Ready:
                            return true;
                        case FrameFitter::Prepared::CannotScale:
                            av_frame_unref(coming.frame.get());
                            continue;
                        case FrameFitter::Prepared::Failed:
                            return false;
                    }
                    return false;
                case VideoInput::Got::End:
                    if (folder && folder->openNext(input, interrupt())) {
                        audioStreams += input.audioStreams();
                        continue;
                    }
                    return false;
                case VideoInput::Got::Failed:
                    return false;
            }
        }
    }
};

int VideoSampler::interrupted(void* state) {
    const auto* s = static_cast<const State*>(state);
    return s->stopped.load() || s->job->cancelled() ? 1 : 0;
}

VideoSampler::VideoSampler() : state_(std::make_unique<State>()) {}
VideoSampler::~VideoSampler() = default;

std::string VideoSampler::open(const fs::path& input, std::optional<int> height, const Job& job,
                               Fit fit, ScaleFilter filter, const SampleTiming& timing) {
    State& state = *state_;
    state.job = &job;
    state.pictures.held.frame.reset(av_frame_alloc());
    state.pictures.coming.frame.reset(av_frame_alloc());
    if (!state.pictures.held.frame || !state.pictures.coming.frame) {
        return "out of memory";
    }
    std::error_code error;
    if (fs::is_directory(input, error)) {
        // A folder is read as a sequence of pictures only because it was given as one.
        state.folder.emplace(input);
        if (state.folder->size() == 0) {
            return "a folder with no files to read as pictures";
        }
        if (!state.folder->openNext(state.input, state.interrupt())) {
            return "a folder none of whose " + std::to_string(state.folder->size()) +
                   " files FFmpeg reads as a picture";
        }
        state.sequenceStep = timing.still.value_or(kSequenceStep);
    } else if (std::string reason = state.input.open(input, state.interrupt()); !reason.empty()) {
        return reason;
    }
    state.audioStreams = state.input.audioStreams();
    AVFormatContext* context = state.input.format();
    const AVStream* stream = state.input.stream();
    const int width = stream->codecpar->width;
    const int rows = stream->codecpar->height;

    ClockSettings clock;
    clock.timeBaseNum = stream->time_base.num;
    clock.timeBaseDen = stream->time_base.den;
    clock.startMilliseconds = timing.start;
    clock.lengthMilliseconds = timing.length;
    clock.loneStillMilliseconds = timing.still;
    const AVRational rate = av_guess_frame_rate(context, const_cast<AVStream*>(stream), nullptr);
    if (rate.num > 0 && rate.den > 0) {
        clock.frameStep = av_rescale_q(1, av_inv_q(rate), stream->time_base);
    }
    // What the input's length tells of the frames to come, before the part is taken.
    std::int64_t inputMilliseconds = 0;
    if (state.folder) {
        // Each picture is one step of the sequence's rate, whatever its own file says, stamped in
        // milliseconds so that ticks are not rounded onto the pictures' coarser grid.
        clock.timeBaseNum = 1;
        clock.timeBaseDen = kMillisecondsPerSecond;
        clock.frameStep = state.sequenceStep;
        clock.longestStillMilliseconds = state.sequenceStep;
        inputMilliseconds = static_cast<std::int64_t>(state.folder->size()) * state.sequenceStep;
    } else {
        if (context->duration_estimation_method == AVFMT_DURATION_FROM_STREAM) {
            // Only a duration the container states is a bound; one guessed from the bit rate or
            // from the first and last stamps may be far off.
            if (stream->duration > 0) {
                clock.statedDuration = stream->duration;
            } else if (context->duration > 0) {
                clock.statedDuration =
                    av_rescale_q(context->duration, AV_TIME_BASE_Q, stream->time_base);
            }
        }
        if (context->duration > 0) {
            inputMilliseconds = context->duration / (AV_TIME_BASE / kMillisecondsPerSecond);
        }
        if (timing.start > 0 && stream->start_time != AV_NOPTS_VALUE) {
            // Reading starts at the key picture before the part, found by the stream's stamps
            // from its own start; where the file cannot seek, it is read from the beginning.
            clock.origin = stream->start_time;
            const std::int64_t at =
                av_rescale_q(timing.start, {1, kMillisecondsPerSecond}, stream->time_base);
            state.seeked = state.input.seekBefore(stream->start_time + at);
        }
    }
    state.pictures.clock.emplace(clock);
    if (state.pictures.clock->expectedTicks() > 0) {
        state.estimate = state.pictures.clock->expectedTicks();
    } else if (inputMilliseconds > 0) {
        std::int64_t part = std::max<std::int64_t>(inputMilliseconds - timing.start, 0);
        part = std::min(part, timing.length.value_or(part));
        state.estimate = ticksIn(part);
    } else if (timing.still) {
        state.estimate = ticksIn(std::max<std::int64_t>(*timing.still - timing.start, 0));
    }

    const AVRational sar =
        av_guess_sample_aspect_ratio(context, const_cast<AVStream*>(stream), nullptr);
    Fitting s = fittingOf(width, rows, state.input.orientation(), sar, height, fit);
    s.scaleFlags = scaleFlagsFor(filter, s.placement, s.shownWidth, s.shownHeight);
    state.fitter.emplace(s, fit);
    return {};
}

VideoSampler::Step VideoSampler::next() {
    State& s = *state_;
    ShownPictures& p = s.pictures;
    for (;;) {
        switch (p.clock->next()) {
            case PictureClock::Step::Show:
                if (p.clock->picture() == p.coming.number) {
                    p.takeComing();  // the clock moved on to the latest picture
                }
                if (p.painted == p.held.number) {
                    return Step::Repeat;
                }
                if (!s.fitter->paint(p.held, s.error)) {
                    return Step::Failed;
                }
                p.painted = p.held.number;
                return Step::NewPicture;
            case PictureClock::Step::End:
                if (p.clock->startedPastTheEnd() || (p.held.number < 0 && s.seeked)) {
                    // (Reading from a key picture past the end finds no picture at all.)
                    s.error = "nothing to import: the part asked for starts after its end";
                    return Step::Failed;
                }
                if (p.held.number < 0) {
                    s.error = "holds no picture";
                    if (s.fitter->unscalable() > 0) {
                        s.error += " that can be scaled (" + s.fitter->firstUnscalable() + ")";
                    } else if (s.damage.skipped() > 0) {
                        s.error +=
                            " that decodes (" + std::to_string(s.damage.skipped()) + " damaged)";
                    }
                    return Step::Failed;
                }
                return Step::End;
            case PictureClock::Step::NeedPicture:
                break;
        }
        // The clock asks for a picture only once it has nothing after the latest one, so that
        // one (in `coming`, if it has not yet shown) becomes `held` and `coming` is free.
        if (p.coming.number >= 0) {
            p.takeComing();
        }
        if (!s.decodeNext()) {
            if (!s.error.empty()) {
                return Step::Failed;
            }
            p.clock->endOfPictures();
            continue;
        }
        const AVFrame* frame = p.coming.frame.get();
        const std::int64_t stamp =
            s.folder ? p.decoded * s.sequenceStep : frame->best_effort_timestamp;
        p.clock->add(stamp == AV_NOPTS_VALUE ? std::nullopt : std::optional(stamp),
                     s.folder ? s.sequenceStep : lengthOf(frame));
        p.coming.number = p.decoded++;
    }
}

void VideoSampler::stop() {
    state_->stopped.store(true);
}

std::span<const std::uint8_t> VideoSampler::rgba() const {
    return state_->fitter->rgba();
}
int VideoSampler::height() const {
    return state_->fitter->height();
}
std::int64_t VideoSampler::expectedFrames() const {
    return state_->estimate;
}
const std::string& VideoSampler::error() const {
    return state_->error;
}

std::vector<std::string> VideoSampler::notes() const {
    const State& s = *state_;
    std::vector<std::string> lines = s.fitter ? s.fitter->notes() : std::vector<std::string>{};
    if (s.folder && s.folder->notPictures() > 0) {
        lines.push_back("skipped " + std::to_string(s.folder->notPictures()) +
                        " file(s) of the folder that FFmpeg does not read as pictures");
    }
    if (s.damage.skipped() > 0) {
        lines.push_back("skipped " + std::to_string(s.damage.skipped()) +
                        " damaged packet(s) or picture(s) the decoder refused");
    }
    const std::optional<PictureClock>& clock = s.pictures.clock;
    if (s.damage.endedAtDamage()) {
        lines.push_back("damaged or cut short after " + std::to_string(s.pictures.decoded) +
                        " picture(s); imported what came before");
    } else if (clock && clock->jumps() == 0 &&
               clock->ticks() < clock->expectedTicks() * kMostlyThere / 10) {
        // (After a join the stated duration counts the gap, so falling short says nothing.)
        // A file cut short often just ends, its stated duration still whole.
        lines.push_back("ended after " + std::to_string(clock->ticks()) + " of the " +
                        std::to_string(clock->expectedTicks()) +
                        " frames its stated duration gives: cut short?");
    }
    if (clock && clock->jumps() > 0) {
        lines.push_back(std::to_string(clock->jumps()) +
                        " time stamp jump(s) (backwards, or more than " +
                        std::to_string(PictureClock::kLongestStill / kMillisecondsPerSecond) +
                        " s ahead) taken as joins: the next picture follows at once");
    }
    if (clock && clock->cutAtStatedDuration()) {
        lines.push_back("stopped at the duration the file states; its time stamps run beyond it");
    }
    if (s.audioStreams > 0) {
        lines.push_back("left out its audio (" + std::to_string(s.audioStreams) +
                        " stream(s)): QMZ files hold pictures only");
    }
    return lines;
}
std::string importVideo(const fs::path& input, const fs::path& output, const ImportOptions& options,
                        const Job& job) {
    if (lowercaseExtension(output) != ".qmz") {
        return fault(output, "unknown output extension '" + output.extension().string() +
                                 "' (import writes .qmz)");
    }
    if (options.height && (*options.height < 1 || *options.height > kMaxFrameHeight)) {
        return fault(output, "height " + std::to_string(*options.height) + " is outside 1-" +
                                 std::to_string(kMaxFrameHeight));
    }
    VideoSampler sampler;
    if (std::string error =
            sampler.open(input, options.height, job, options.fit, options.scale, options.timing);
        !error.empty()) {
        std::string qmz = alreadyQmz(input);
        return fault(input, qmz.empty() ? error : qmz);
    }
    // Checked before anything is written: a short file can ask for hours of frames.
    const std::int64_t expected = std::min<std::int64_t>(sampler.expectedFrames(), kMaxFrameCount);
    if (expected > 0) {
        const std::uint64_t bytes =
            kFileHeaderSize + static_cast<std::uint64_t>(expected) *
                                  static_cast<std::uint64_t>(frameSizeOf(sampler.height()));
        if (std::string refused = checkRoom(output, bytes, expected, sampler.height());
            !refused.empty()) {
            return refused;
        }
        job.tellSize("about " + sizeInWords(bytes));
    }
    QmzFileWriter writer(output, "qmzconv", input);
    if (std::string error = writer.begin({0, static_cast<std::uint8_t>(sampler.height())});
        !error.empty()) {
        return error;
    }
    Quantiser quantiser(options.dither);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(frameSizeOf(sampler.height())));
    SamplingAhead ahead(sampler, job);
    for (std::int64_t done = 0;; ++done) {
        SamplingAhead::Sample sample = ahead.take();
        if (job.cancelled()) {
            return fault(output, kInterrupted);
        }
        if (sample.step == VideoSampler::Step::End) {
            break;
        }
        if (sample.step == VideoSampler::Step::Failed) {
            return sample.error == kInterrupted ? fault(output, kInterrupted)
                                                : fault(input, sample.error);
        }
        if (done >= kMaxFrameCount) {
            return fault(output, "more than " + std::to_string(kMaxFrameCount) + " frames");
        }
        if (sample.step == VideoSampler::Step::NewPicture) {
            if (std::string error = quantiser.quantise(sample.rgba, sampler.height(), record);
                !error.empty()) {
                return fault(input, error);
            }
        }
        if (std::string error = writer.writeRecord(record); !error.empty()) {
            return error;
        }
        job.report(done + 1, std::max(sampler.expectedFrames(), done + 1));
    }
    if (job.cancelled()) {
        return fault(output, kInterrupted);
    }
    // The output is checked again at the moment it moves into place: in the time the import
    // took, its name may have become a read-only file, a folder or a link to the input.
    if (std::string refused = checkTarget(output, input); !refused.empty()) {
        return refused;
    }
    if (std::string error = writer.commit(); !error.empty()) {
        return error;
    }
    for (const std::string& line : sampler.notes()) {
        job.tell(line);
    }
    return {};
}

}  // namespace qmz::conv
