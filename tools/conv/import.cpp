#include "tools/conv/import.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include "tools/conv/av_handles.h"
#include "tools/conv/colour.h"
#include "tools/conv/local_file.h"
#include "tools/conv/picture_clock.h"
#include "tools/conv/qmz_input.h"
#include "tools/conv/quantiser.h"
#include "tools/conv/scale_filter.h"
#include "tools/qmz_writer.h"
#include "video/video_file.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace qmz::conv {

namespace {

namespace fs = std::filesystem;

constexpr int kRgbaBytes = 4;
constexpr int kAlpha = 3;
constexpr std::uint8_t kOpaqueAlpha = 0xFF;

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
    const double aspect = static_cast<double>(width) * sarNum / (static_cast<double>(height) * sarDen);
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

// How the decoded picture is turned to be shown: a display matrix's quarter turns and flips,
// as a mapping from a shown position back to the decoded one.
struct Orientation {
    bool transpose = false;  // shown x comes from decoded y and the other way round
    bool flipX = false;      // decoded x runs right to left
    bool flipY = false;      // decoded y runs bottom to top
};

// The matrix maps a decoded (p, q) to (a p + c q, b p + d q) as shown, with a, b, c, d its
// entries 0, 1, 3 and 4. A turn that is not a whole quarter is taken to the nearest one.
Orientation orientationOf(const std::int32_t* matrix) {
    Orientation o;
    if (matrix == nullptr) {
        return o;
    }
    const std::int64_t a = matrix[0];
    const std::int64_t b = matrix[1];
    const std::int64_t c = matrix[3];
    const std::int64_t d = matrix[4];
    if (std::llabs(a) + std::llabs(d) >= std::llabs(b) + std::llabs(c)) {
        o.flipX = a < 0;
        o.flipY = d < 0;
    } else {
        o.transpose = true;
        o.flipX = b < 0;
        o.flipY = c < 0;
    }
    return o;
}

const std::int32_t* displayMatrixOf(const AVStream* stream) {
#if LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(60, 15, 100)
    // FFmpeg 6.1 moved a stream's side data into its codec parameters.
    const AVPacketSideData* data =
        av_packet_side_data_get(stream->codecpar->coded_side_data,
                                stream->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
    if (data == nullptr || data->size < 9 * sizeof(std::int32_t)) {
        return nullptr;
    }
    return reinterpret_cast<const std::int32_t*>(data->data);
#else
    std::size_t size = 0;
    const std::uint8_t* data =
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (data == nullptr || size < 9 * sizeof(std::int32_t)) {
        return nullptr;
    }
    return reinterpret_cast<const std::int32_t*>(data);
#endif
}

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

// "frame-9" before "frame-10": runs of digits compare by their value.
bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            std::string_view na(a.data() + i, ei - i);
            std::string_view nb(b.data() + j, ej - j);
            while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
            if (na.size() != nb.size()) {
                return na.size() < nb.size();
            }
            if (na != nb) {
                return na < nb;
            }
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) {
                return a[i] < b[j];
            }
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

// The files directly in `folder`, hidden ones aside, in natural name order.
std::vector<fs::path> picturesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.front() != '.') {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return naturalLess(a.filename().string(), b.filename().string());
    });
    return files;
}

// Tenths of the stated duration an import must reach not to be called short.
constexpr std::int64_t kMostlyThere = 9;

}  // namespace

struct VideoSampler::State {
    const Job* job = nullptr;
    std::atomic<bool> stopped{false};
    std::optional<LocalInput> input;
    Codec decoder;
    Packet packet;
    Scaler scaler;
    int stream = -1;
    std::optional<PictureClock> clock;
    std::string error;
    std::vector<std::uint8_t> rgba;  // the frame, 256 x height
    std::vector<std::uint8_t> picture;  // the scaled picture before it is turned and placed

    Placement placement;
    Orientation orientation;
    int scaleFlags = 0;
    int shownWidth = 0;  // the source as shown, before scaling
    int shownHeight = 0;
    Fit fit = Fit::Pad;

    Frame held;  // the picture showing now
    std::int64_t heldNumber = -1;
    std::int64_t convertedNumber = -1;
    Frame coming;  // the latest picture decoded, until it moves into `held`
    std::int64_t comingNumber = -1;
    std::int64_t decoded = 0;

    // A folder's pictures, in name order, one every kSequenceStep ms; empty for a file.
    std::vector<fs::path> sequence;
    std::size_t nextInSequence = 0;
    std::int64_t notPictures = 0;  // files of the folder that are not pictures

    bool demuxEnded = false;
    bool decodeEnded = false;
    bool endedAtDamage = false;
    std::int64_t damaged = 0;  // packets or frames the decoder refused
    int errorsInARow = 0;

    // Opens `file` and a decoder for its video; an empty string or the reason.
    std::string openSource(const fs::path& file) {
        decoder.reset();
        input.reset();
        input.emplace();
        if (std::string error = input->open(file, {interrupted, this}); !error.empty()) {
            return error;
        }
        AVFormatContext* context = input->format();
        // Pictures beyond the limit are refused by the decoders themselves, before their memory
        // is taken, while the streams are probed as well as later.
        std::vector<AVDictionary*> streamOptions(context->nb_streams, nullptr);
        for (AVDictionary*& options : streamOptions) {
            av_dict_set_int(&options, "max_pixels", kMaxSourcePixels, 0);
        }
        const int found = avformat_find_stream_info(context, streamOptions.data());
        for (AVDictionary*& options : streamOptions) {
            av_dict_free(&options);
        }
        if (found < 0) {
            return "not a video FFmpeg can read (" + avError(found) + ")";
        }
        const AVCodec* codec = nullptr;
        stream = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream < 0 || codec == nullptr) {
            return stream == AVERROR_DECODER_NOT_FOUND ? "no decoder for its video"
                                                       : "holds no video";
        }
        const AVCodecParameters* parameters = context->streams[stream]->codecpar;
        const std::string limit =
            "at most " + std::to_string(kMaxSourcePixels) + " pixels, as 7680x4320";
        // A picture the decoders refused for its size while probing leaves no size at all.
        if (parameters->width <= 0 || parameters->height <= 0) {
            return "holds no video of a picture size import reads (" + limit + ")";
        }
        if (static_cast<std::int64_t>(parameters->width) * parameters->height > kMaxSourcePixels) {
            return "its " + std::to_string(parameters->width) + "x" +
                   std::to_string(parameters->height) + " pictures are larger than import reads (" +
                   limit + ")";
        }
        decoder.reset(avcodec_alloc_context3(codec));
        if (!decoder) {
            return "out of memory";
        }
        if (const int error = avcodec_parameters_to_context(decoder.get(), parameters);
            error < 0) {
            return avError(error);
        }
        decoder->thread_count = 0;
        decoder->max_pixels = kMaxSourcePixels;
        if (const int error = avcodec_open2(decoder.get(), codec, nullptr); error < 0) {
            return "cannot decode its video: " + avError(error);
        }
        demuxEnded = false;
        decodeEnded = false;
        return {};
    }

    // At the end of one of a folder's pictures, opens the next that opens; false when none is
    // left. Files that are not pictures are skipped and counted.
    bool nextSource() {
        while (nextInSequence < sequence.size()) {
            if (openSource(sequence[nextInSequence++]).empty()) {
                return true;
            }
            ++notPictures;
        }
        return false;
    }

    // Decodes the next picture into `coming`; false at the end or on failure (error set).
    bool decodeOne() {
        for (;;) {
            const int got = avcodec_receive_frame(decoder.get(), coming.get());
            if (got == 0) {
                errorsInARow = 0;
                return true;
            }
            if (got == AVERROR_EOF) {
                if (nextSource()) {
                    continue;
                }
                decodeEnded = true;
                return false;
            }
            if (got != AVERROR(EAGAIN)) {
                // With frame threads a damaged picture surfaces here rather than when sent.
                if (!skipDamage()) {
                    return false;
                }
                continue;
            }
            if (demuxEnded) {
                if (nextSource()) {
                    continue;
                }
                decodeEnded = true;  // a decoder that wants input after the flush is done
                return false;
            }
            const int read = av_read_frame(input->format(), packet.get());
            if (read == AVERROR_EXIT) {
                error = kInterrupted;
                return false;
            }
            if (read < 0) {
                // A damaged or cut tail ends the video where the damage starts, as players do.
                endedAtDamage = read != AVERROR_EOF;
                demuxEnded = true;
                (void)avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                const int sent = avcodec_send_packet(decoder.get(), packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN) && !skipDamage()) {
                    av_packet_unref(packet.get());
                    return false;
                }
            }
            av_packet_unref(packet.get());
        }
    }

    bool skipDamage() {
        ++damaged;
        if (++errorsInARow < kMostErrorsInARow) {
            return true;
        }
        endedAtDamage = true;
        decodeEnded = true;
        return false;
    }

    // Scales `held` into the frame: cut (for --fit crop), scaled, turned and placed.
    bool convertHeld() {
        const Placement& p = placement;
        const int shownW = std::min(p.width, kFrameWidth);
        const int shownH = std::min(p.height, p.frameHeight);
        if (p.width > kFrameWidth || p.height > p.frameHeight) {
            // The middle of the decoded picture, in its own orientation.
            const double keepAcross = static_cast<double>(shownW) / p.width;
            const double keepDown = static_cast<double>(shownH) / p.height;
            const double keepX = orientation.transpose ? keepDown : keepAcross;
            const double keepY = orientation.transpose ? keepAcross : keepDown;
            const int keptW = std::max(1, static_cast<int>(std::lround(held->width * keepX)));
            const int keptH = std::max(1, static_cast<int>(std::lround(held->height * keepY)));
            held->crop_left = static_cast<std::size_t>((held->width - keptW) / 2);
            held->crop_right = static_cast<std::size_t>(held->width - keptW) - held->crop_left;
            held->crop_top = static_cast<std::size_t>((held->height - keptH) / 2);
            held->crop_bottom = static_cast<std::size_t>(held->height - keptH) - held->crop_top;
            if (const int code = av_frame_apply_cropping(held.get(), AV_FRAME_CROP_UNALIGNED);
                code < 0) {
                error = "cannot cut the picture: " + avError(code);
                return false;
            }
        }
        const int scaledW = orientation.transpose ? shownH : shownW;
        const int scaledH = orientation.transpose ? shownW : shownH;
        const auto source = static_cast<AVPixelFormat>(held->format);
        scaler.reset(sws_getCachedContext(scaler.release(), held->width, held->height, source,
                                          scaledW, scaledH, AV_PIX_FMT_RGBA, scaleFlags, nullptr,
                                          nullptr, nullptr));
        if (!scaler) {
            error = std::string("cannot scale pictures of ") + av_get_pix_fmt_name(source);
            return false;
        }
        // The picture's own colour matrix and range where it states them; where it states no
        // range, swscale's own rule for the format stands (full for yuvj*, limited otherwise).
        int* inverse = nullptr;
        int* table = nullptr;
        int fullRange = 0;
        int outRange = 0;
        int brightness = 0;
        int contrast = 0;
        int saturation = 0;
        if (sws_getColorspaceDetails(scaler.get(), &inverse, &fullRange, &table, &outRange,
                                     &brightness, &contrast, &saturation) >= 0) {
            if (held->color_range == AVCOL_RANGE_JPEG || held->color_range == AVCOL_RANGE_MPEG) {
                fullRange = held->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
            }
            const int matrix =
                held->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : held->colorspace;
            const int* coefficients = sws_getCoefficients(matrix);
            sws_setColorspaceDetails(scaler.get(), coefficients, fullRange, coefficients, 1,
                                     kSwsBrightness, kSwsUnity, kSwsUnity);
        }
        picture.resize(static_cast<std::size_t>(scaledW) * scaledH * kRgbaBytes);
        std::uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
        int strides[4] = {scaledW * kRgbaBytes, 0, 0, 0};
        sws_scale(scaler.get(), held->data, held->linesize, 0, held->height, planes, strides);

        // Turned and placed; the bars around it were painted black when the frame was made.
        const int left = std::max(p.x, 0);
        const int top = std::max(p.y, 0);
        for (int y = 0; y < shownH; ++y) {
            std::uint8_t* out = rgba.data() + (static_cast<std::size_t>(top + y) * kFrameWidth +
                                               static_cast<std::size_t>(left)) *
                                                  kRgbaBytes;
            for (int x = 0; x < shownW; ++x, out += kRgbaBytes) {
                int sx = orientation.transpose ? y : x;
                int sy = orientation.transpose ? x : y;
                if (orientation.flipX) {
                    sx = scaledW - 1 - sx;
                }
                if (orientation.flipY) {
                    sy = scaledH - 1 - sy;
                }
                const std::uint8_t* in =
                    picture.data() +
                    (static_cast<std::size_t>(sy) * scaledW + static_cast<std::size_t>(sx)) *
                        kRgbaBytes;
                std::copy_n(in, kAlpha, out);
                out[kAlpha] = kOpaqueAlpha;
            }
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

std::string VideoSampler::open(const fs::path& input, std::optional<int> height, const Job& job,
                               Fit fit, ScaleFilter filter) {
    State& s = *state_;
    s.job = &job;
    s.fit = fit;
    s.packet.reset(av_packet_alloc());
    s.held.reset(av_frame_alloc());
    s.coming.reset(av_frame_alloc());
    if (!s.packet || !s.held || !s.coming) {
        return "out of memory";
    }
    std::error_code error;
    if (fs::is_directory(input, error)) {
        // A folder is read as a sequence of pictures only because it was given as one.
        s.sequence = picturesIn(input);
        if (s.sequence.empty()) {
            return "a folder with no files to read as pictures";
        }
        if (!s.nextSource()) {
            return "a folder none of whose " + std::to_string(s.sequence.size()) +
                   " files FFmpeg reads as a picture";
        }
    } else if (std::string reason = s.openSource(input); !reason.empty()) {
        return reason;
    }
    AVFormatContext* context = s.input->format();
    const AVStream* stream = context->streams[s.stream];
    const int width = stream->codecpar->width;
    const int rows = stream->codecpar->height;

    ClockSettings clock;
    clock.timeBaseNum = stream->time_base.num;
    clock.timeBaseDen = stream->time_base.den;
    const AVRational rate = av_guess_frame_rate(context, const_cast<AVStream*>(stream), nullptr);
    if (rate.num > 0 && rate.den > 0) {
        clock.frameStep = av_rescale_q(1, av_inv_q(rate), stream->time_base);
    }
    if (!s.sequence.empty()) {
        // Each picture is one step of the sequence's rate, whatever its own file says, stamped in
        // milliseconds so that ticks are not rounded onto the pictures' coarser grid.
        clock.timeBaseNum = 1;
        clock.timeBaseDen = kMillisecondsPerSecond;
        clock.frameStep = kSequenceStep;
    } else if (context->duration_estimation_method == AVFMT_DURATION_FROM_STREAM) {
        // Only a duration the container states is a bound; one guessed from the bit rate or
        // from the first and last stamps may be far off.
        if (stream->duration > 0) {
            clock.statedDuration = stream->duration;
        } else if (context->duration > 0) {
            clock.statedDuration = av_rescale_q(context->duration, AV_TIME_BASE_Q, stream->time_base);
        }
    }
    s.clock.emplace(clock);

    s.orientation = orientationOf(displayMatrixOf(stream));
    const AVRational sar =
        av_guess_sample_aspect_ratio(context, const_cast<AVStream*>(stream), nullptr);
    // The picture as shown: turned a quarter, its pixels' shape turns with it.
    s.shownWidth = s.orientation.transpose ? rows : width;
    s.shownHeight = s.orientation.transpose ? width : rows;
    const int sarNum = s.orientation.transpose ? sar.den : sar.num;
    const int sarDen = s.orientation.transpose ? sar.num : sar.den;
    s.placement = placePicture(s.shownWidth, s.shownHeight, sarNum, sarDen, height, fit);
    s.scaleFlags = scaleFlagsFor(filter, s.placement, s.shownWidth, s.shownHeight);
    s.rgba.assign(static_cast<std::size_t>(kFrameWidth * s.placement.frameHeight * kRgbaBytes), 0);
    for (std::size_t i = kAlpha; i < s.rgba.size(); i += kRgbaBytes) {
        s.rgba[i] = kOpaqueAlpha;
    }
    return {};
}

VideoSampler::Step VideoSampler::next() {
    State& s = *state_;
    for (;;) {
        switch (s.clock->next()) {
            case PictureClock::Step::Show:
                if (s.clock->picture() != s.heldNumber) {
                    // The clock moved on to the latest picture, which is `coming`.
                    std::swap(s.held, s.coming);
                    av_frame_unref(s.coming.get());
                    s.heldNumber = s.comingNumber;
                    s.comingNumber = -1;
                }
                if (s.convertedNumber == s.heldNumber) {
                    return Step::Repeat;
                }
                if (!s.convertHeld()) {
                    return Step::Failed;
                }
                s.convertedNumber = s.heldNumber;
                return Step::NewPicture;
            case PictureClock::Step::End:
                if (s.heldNumber < 0) {
                    s.error = s.damaged > 0 ? "holds no picture that decodes (" +
                                                  std::to_string(s.damaged) + " damaged)"
                                            : "holds no picture";
                    return Step::Failed;
                }
                return Step::End;
            case PictureClock::Step::NeedPicture:
                break;
        }
        // The clock asks for a picture only once it has nothing after the latest one, so that
        // one (in `coming`, if it has not yet shown) becomes `held` and `coming` is free.
        if (s.comingNumber >= 0) {
            std::swap(s.held, s.coming);
            av_frame_unref(s.coming.get());
            s.heldNumber = s.comingNumber;
            s.comingNumber = -1;
        }
        if (!s.decodeOne()) {
            if (!s.error.empty()) {
                return Step::Failed;
            }
            s.clock->endOfPictures();
            continue;
        }
        const std::int64_t stamp =
            s.sequence.empty() ? s.coming->best_effort_timestamp : s.decoded * kSequenceStep;
        s.clock->add(stamp == AV_NOPTS_VALUE ? std::nullopt : std::optional(stamp),
                     s.sequence.empty() ? lengthOf(s.coming.get()) : kSequenceStep);
        s.comingNumber = s.decoded++;
    }
}

void VideoSampler::stop() {
    state_->stopped.store(true);
}

std::span<const std::uint8_t> VideoSampler::rgba() const {
    return state_->rgba;
}
int VideoSampler::height() const {
    return state_->placement.frameHeight;
}
std::int64_t VideoSampler::expectedFrames() const {
    return state_->clock ? state_->clock->expectedTicks() : 0;
}
const std::string& VideoSampler::error() const {
    return state_->error;
}

std::vector<std::string> VideoSampler::notes() const {
    const State& s = *state_;
    std::vector<std::string> lines;
    if (std::string shape = shapeNote(s.placement, s.shownWidth, s.shownHeight, s.fit);
        !shape.empty()) {
        lines.push_back(std::move(shape));
    }
    if (s.notPictures > 0) {
        lines.push_back("skipped " + std::to_string(s.notPictures) +
                        " file(s) of the folder that FFmpeg does not read as pictures");
    }
    if (s.damaged > 0) {
        lines.push_back("skipped " + std::to_string(s.damaged) +
                        " damaged packet(s) or picture(s) the decoder refused");
    }
    if (s.endedAtDamage) {
        lines.push_back("damaged or cut short after " + std::to_string(s.decoded) +
                        " picture(s); imported what came before");
    } else if (s.clock && s.clock->jumps() == 0 &&
               s.clock->ticks() < s.clock->expectedTicks() * kMostlyThere / 10) {
        // (After a join the stated duration counts the gap, so falling short says nothing.)
        // A file cut short often just ends, its stated duration still whole.
        lines.push_back("ended after " + std::to_string(s.clock->ticks()) + " of the " +
                        std::to_string(s.clock->expectedTicks()) +
                        " frames its stated duration gives: cut short?");
    }
    if (s.clock && s.clock->jumps() > 0) {
        lines.push_back(std::to_string(s.clock->jumps()) +
                        " time stamp jump(s) (backwards, or more than " +
                        std::to_string(PictureClock::kLongestStill / 1000) +
                        " s ahead) taken as joins: the next picture follows at once");
    }
    if (s.clock && s.clock->cutAtStatedDuration()) {
        lines.push_back("stopped at the duration the file states; its time stamps run beyond it");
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
    if (std::string error = sampler.open(input, options.height, job, options.fit, options.scale);
        !error.empty()) {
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
    if (std::string error = writer.commit(); !error.empty()) {
        return error;
    }
    for (const std::string& line : sampler.notes()) {
        job.tell(line);
    }
    return {};
}

}  // namespace qmz::conv
