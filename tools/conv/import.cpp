#include "tools/conv/import.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "tools/conv/av_handles.h"
#include "tools/conv/colour.h"
#include "tools/conv/qmz_input.h"
#include "tools/qmz_writer.h"
#include "video/video_file.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <omp.h>

namespace qmz::conv {

namespace {

namespace fs = std::filesystem;

constexpr AVRational kMillisecond{1, 1000};
constexpr int kRgbaBytes = 4;
constexpr std::size_t kColourCount = std::size_t{1} << (3 * kChannelBits);
constexpr int kAlpha = 3;
constexpr std::uint8_t kOpaqueAlpha = 0xFF;
// Posterising the palette to 3 bits per channel leaves exactly the 5-bit values, widened as the
// player widens them.
constexpr int kPosterizeBits = 8 - kChannelBits;
constexpr double kNoGammaOverride = 0.0;
// libimagequant's speed 1-10. From 8 on it is over twice as fast as its default 4 and still beats
// FFmpeg's per-frame palettes on every test source (bench/conv_quality_bench, without dithering);
// below that the gain is a fraction of a decibel.
constexpr int kQuantiserSpeed = 8;
constexpr float kFullDither = 1.0F;
constexpr float kNoDither = 0.0F;
constexpr int kScaleFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;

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
    return std::clamp(static_cast<int>(std::lround(rows)), 1, kMaxFrameHeight);
}

struct VideoSampler::State {
    const Job* job = nullptr;
    std::atomic<bool> stopped{false};
    InputFormat format;
    Codec decoder;
    Packet packet;
    Scaler scaler;
    int stream = -1;
    AVRational timeBase{1, 1};
    int height = 1;
    std::int64_t expected = 0;
    std::string error;
    std::vector<std::uint8_t> rgba;

    Frame held;  // the picture showing now
    bool hasHeld = false;
    bool heldConverted = false;
    std::int64_t heldEnd = 0;
    Frame coming;  // the one decoded after it
    bool hasComing = false;
    std::int64_t comingPts = 0;
    std::int64_t lastPts = 0;
    std::int64_t frameStep = 0;  // one frame's length in the time base, for stamps that lack it

    bool demuxEnded = false;
    bool decodeEnded = false;
    std::int64_t origin = 0;
    bool haveOrigin = false;
    std::int64_t sample = 0;  // the next sample's number

    [[nodiscard]] std::int64_t sampleTime(std::int64_t n) const {
        return origin + av_rescale_q_rnd(n * kFrameMilliseconds, kMillisecond, timeBase,
                                         static_cast<AVRounding>(AV_ROUND_NEAR_INF));
    }

    // Decodes the next frame into `coming`; false at the end or on failure (error set).
    bool decodeOne() {
        for (;;) {
            const int got = avcodec_receive_frame(decoder.get(), coming.get());
            if (got == 0) {
                std::int64_t pts = coming->best_effort_timestamp;
                if (pts == AV_NOPTS_VALUE) {
                    pts = hasHeld || hasComing ? lastPts + frameStep : 0;
                }
                if (!haveOrigin) {
                    origin = pts;
                    haveOrigin = true;
                }
                comingPts = pts;
                lastPts = pts;
                hasComing = true;
                return true;
            }
            if (got == AVERROR_EOF) {
                decodeEnded = true;
                return false;
            }
            if (got != AVERROR(EAGAIN)) {
                error = "cannot decode: " + avError(got);
                return false;
            }
            if (demuxEnded) {
                decodeEnded = true;  // a decoder that wants input after the flush is done
                return false;
            }
            const int read = av_read_frame(format.get(), packet.get());
            if (read == AVERROR_EOF) {
                demuxEnded = true;
                (void)avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (read < 0) {
                if (read == AVERROR_EXIT) {
                    error = kInterrupted;
                    return false;
                }
                // A damaged tail ends the video where the damage starts, as players do.
                demuxEnded = true;
                (void)avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                const int sent = avcodec_send_packet(decoder.get(), packet.get());
                if (sent < 0 && sent != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet.get());
                    error = "cannot decode: " + avError(sent);
                    return false;
                }
            }
            av_packet_unref(packet.get());
        }
    }

    // Scales `held` to 256 x height RGBA.
    bool convertHeld() {
        const auto source = static_cast<AVPixelFormat>(held->format);
        scaler.reset(sws_getCachedContext(scaler.release(), held->width, held->height, source,
                                          kFrameWidth, height, AV_PIX_FMT_RGBA, kScaleFlags,
                                          nullptr, nullptr, nullptr));
        if (!scaler) {
            error = std::string("cannot scale pictures of ") + av_get_pix_fmt_name(source);
            return false;
        }
        // The picture's own colour matrix and range, where it says; RGB sources ignore them.
        const int matrix =
            held->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : held->colorspace;
        const int fullRange = held->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        const int* coefficients = sws_getCoefficients(matrix);
        sws_setColorspaceDetails(scaler.get(), coefficients, fullRange, coefficients, 1,
                                 kSwsBrightness, kSwsUnity, kSwsUnity);
        std::uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
        int strides[4] = {kFrameWidth * kRgbaBytes, 0, 0, 0};
        sws_scale(scaler.get(), held->data, held->linesize, 0, held->height, planes, strides);
        for (std::size_t i = kAlpha; i < rgba.size(); i += kRgbaBytes) {
            rgba[i] = kOpaqueAlpha;
        }
        return true;
    }
};

int VideoSampler::interrupted(void* state) {
    const auto* s = static_cast<const State*>(state);
    return s->stopped.load() || s->job->cancelled() ? 1 : 0;
}

VideoSampler::VideoSampler() : state_(std::make_unique<State>()) {}
VideoSampler::~VideoSampler() = default;

std::string VideoSampler::open(const fs::path& input, std::optional<int> height, const Job& job) {
    State& s = *state_;
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) {
        return "out of memory";
    }
    s.job = &job;
    context->interrupt_callback = {interrupted, &s};
    const std::string url = input.string();
    // FFmpeg frees the context itself when opening fails.
    if (const int error = avformat_open_input(&context, url.c_str(), nullptr, nullptr); error < 0) {
        // Probing text or other data ends in "invalid data" or, for short files, "end of file".
        if (error == AVERROR_INVALIDDATA || error == AVERROR_EOF) {
            return "not a video or picture FFmpeg can read";
        }
        return avError(error);
    }
    s.format.reset(context);
    if (const int error = avformat_find_stream_info(context, nullptr); error < 0) {
        return "not a video FFmpeg can read (" + avError(error) + ")";
    }
    const AVCodec* codec = nullptr;
    s.stream = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (s.stream < 0 || codec == nullptr) {
        return s.stream == AVERROR_DECODER_NOT_FOUND ? "no decoder for its video"
                                                     : "holds no video";
    }
    const AVStream* stream = context->streams[s.stream];
    if (stream->codecpar->width <= 0 || stream->codecpar->height <= 0) {
        return "holds no video with a picture size";
    }
    s.decoder.reset(avcodec_alloc_context3(codec));
    s.packet.reset(av_packet_alloc());
    s.held.reset(av_frame_alloc());
    s.coming.reset(av_frame_alloc());
    if (!s.decoder || !s.packet || !s.held || !s.coming) {
        return "out of memory";
    }
    if (const int error = avcodec_parameters_to_context(s.decoder.get(), stream->codecpar);
        error < 0) {
        return avError(error);
    }
    s.decoder->thread_count = 0;
    if (const int error = avcodec_open2(s.decoder.get(), codec, nullptr); error < 0) {
        return "cannot decode its video: " + avError(error);
    }
    s.timeBase = stream->time_base;
    const AVRational rate = av_guess_frame_rate(context, const_cast<AVStream*>(stream), nullptr);
    if (rate.num > 0 && rate.den > 0) {
        s.frameStep = std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), s.timeBase));
    }
    const AVRational sar =
        av_guess_sample_aspect_ratio(context, const_cast<AVStream*>(stream), nullptr);
    s.height = height.value_or(
        heightFor(stream->codecpar->width, stream->codecpar->height, sar.num, sar.den));
    s.rgba.assign(static_cast<std::size_t>(kFrameWidth * s.height * kRgbaBytes), 0);

    std::int64_t milliseconds = 0;
    if (stream->duration > 0) {
        milliseconds = av_rescale_q(stream->duration, s.timeBase, kMillisecond);
    } else if (context->duration > 0) {
        milliseconds = av_rescale_q(context->duration, AV_TIME_BASE_Q, kMillisecond);
    }
    s.expected = (milliseconds + kFrameMilliseconds - 1) / kFrameMilliseconds;
    return {};
}

VideoSampler::Step VideoSampler::next() {
    State& s = *state_;
    for (;;) {
        if (s.hasHeld) {
            const std::int64_t instant = s.sampleTime(s.sample);
            // The held picture shows until the next one starts, or, for the last, until its own
            // length runs out; a video shorter than one tick still gives its first picture.
            const bool shows = s.hasComing
                                   ? instant < s.comingPts
                                   : (s.decodeEnded && (instant < s.heldEnd || s.sample == 0));
            if (shows) {
                ++s.sample;
                if (s.heldConverted) {
                    return Step::Repeat;
                }
                if (!s.convertHeld()) {
                    return Step::Failed;
                }
                s.heldConverted = true;
                return Step::NewPicture;
            }
            if (!s.hasComing && s.decodeEnded) {
                return Step::End;
            }
        }
        if (s.hasComing) {
            std::swap(s.held, s.coming);
            av_frame_unref(s.coming.get());
            s.hasHeld = true;
            s.hasComing = false;
            s.heldConverted = false;
            // 5.1 keeps the frame's length in pkt_duration.
            const std::int64_t length =
                s.held->pkt_duration > 0 ? s.held->pkt_duration : s.frameStep;
            s.heldEnd = s.comingPts + length;
            continue;
        }
        if (s.decodeEnded) {
            if (!s.hasHeld) {
                s.error = "holds no picture";
                return Step::Failed;
            }
            continue;
        }
        if (!s.decodeOne() && !s.error.empty()) {
            return Step::Failed;
        }
    }
}

void VideoSampler::stop() {
    state_->stopped.store(true);
}

std::span<const std::uint8_t> VideoSampler::rgba() const {
    return state_->rgba;
}
int VideoSampler::height() const {
    return state_->height;
}
std::int64_t VideoSampler::expectedFrames() const {
    return state_->expected;
}
const std::string& VideoSampler::error() const {
    return state_->error;
}

struct Quantiser::State {
    LiqAttr attr;
    float dither = kFullDither;
    std::array<std::uint8_t, 256> nearest{};        // 8-bit channel value to its nearest 5 bits
    std::array<std::int16_t, kColourCount> slot{};  // palette entry of each 15-bit colour, or -1
    std::vector<std::uint16_t> rounded;

    // A picture whose pixels, each rounded to its nearest 15-bit colour, use at most 256 colours
    // is stored exactly so: no palette comes closer. Returns false (and changes nothing in the
    // record) for a picture with more colours.
    bool storeRounded(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> record) {
        const std::size_t pixels = rgba.size() / kRgbaBytes;
        rounded.resize(pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* p = rgba.data() + i * kRgbaBytes;
            rounded[i] = static_cast<std::uint16_t>((nearest[p[0]] << kRedShift) |
                                                    (nearest[p[1]] << kGreenShift) | nearest[p[2]]);
        }
        std::vector<std::uint16_t> used;
        bool fits = true;
        for (const std::uint16_t colour : rounded) {
            if (slot[colour] >= 0) {
                continue;
            }
            if (used.size() == kPaletteEntries) {
                fits = false;
                break;
            }
            slot[colour] = static_cast<std::int16_t>(used.size());
            used.push_back(colour);
        }
        if (fits) {
            std::fill(record.begin(), record.begin() + kPaletteSize, std::uint8_t{0});
            for (std::size_t entry = 0; entry < used.size(); ++entry) {
                putPaletteEntry(record, static_cast<int>(entry), used[entry]);
            }
            for (std::size_t i = 0; i < pixels; ++i) {
                record[kPaletteSize + i] = static_cast<std::uint8_t>(slot[rounded[i]]);
            }
        }
        for (const std::uint16_t colour : used) {
            slot[colour] = -1;
        }
        return fits;
    }
};

Quantiser::Quantiser(bool dither) : state_(std::make_unique<State>()) {
    // libimagequant splits small steps of each frame over OpenMP threads, whose workers then
    // spin between them: on a 256-wide frame that spinning took over 40% of the CPU of a whole
    // import (perf, 2 cores) and made it twice as slow. One thread does the same work without it.
    omp_set_num_threads(1);
    state_->attr.reset(liq_attr_create());
    if (state_->attr) {
        liq_set_max_colors(state_->attr.get(), kPaletteEntries);
        liq_set_min_posterization(state_->attr.get(), kPosterizeBits);
        liq_set_speed(state_->attr.get(), kQuantiserSpeed);
    }
    state_->dither = dither ? kFullDither : kNoDither;
    for (std::size_t value = 0; value < state_->nearest.size(); ++value) {
        state_->nearest[value] =
            static_cast<std::uint8_t>(nearest5(static_cast<std::uint8_t>(value)));
    }
    state_->slot.fill(-1);
}

Quantiser::~Quantiser() = default;

std::string Quantiser::quantise(std::span<const std::uint8_t> rgba, int height,
                                std::span<std::uint8_t> record) {
    if (!state_->attr) {
        return "out of memory";
    }
    if (state_->storeRounded(
            rgba.first(static_cast<std::size_t>(kFrameWidth * height * kRgbaBytes)), record)) {
        return {};
    }
    const LiqImage image(liq_image_create_rgba(state_->attr.get(), rgba.data(), kFrameWidth, height,
                                               kNoGammaOverride));
    if (!image) {
        return "cannot quantise the picture";
    }
    liq_result* raw = nullptr;
    if (const liq_error error = liq_image_quantize(image.get(), state_->attr.get(), &raw);
        error != LIQ_OK) {
        return "cannot quantise the picture (libimagequant error " + std::to_string(error) + ")";
    }
    const LiqResult result(raw);
    liq_set_dithering_level(result.get(), state_->dither);
    const auto indices = record.subspan(kPaletteSize);
    if (liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size()) !=
        LIQ_OK) {
        return "cannot map the picture to its palette";
    }
    const liq_palette* palette = liq_get_palette(result.get());
    std::fill(record.begin(), record.begin() + kPaletteSize, std::uint8_t{0});
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color c = palette->entries[i];
        putPaletteEntry(record, static_cast<int>(i), rgb15Of(c.r, c.g, c.b));
    }
    return {};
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
    if (std::string error = sampler.open(input, options.height, job); !error.empty()) {
        return fault(input, error);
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
    return writer.commit();
}

}  // namespace qmz::conv
