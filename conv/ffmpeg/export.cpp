#include "conv/ffmpeg/export.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "conv/colour.h"
#include "conv/ffmpeg/av_handles.h"
#include "conv/ffmpeg/local_file.h"
#include "output/messages.h"
#include "output/target_check.h"
#include "output/temporary_folder.h"
#include "video/enlarge.h"
#include "video/frame_decoder.h"
#include "video/qmz_writer.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace qmz::conv {

namespace {

namespace fs = std::filesystem;

constexpr AVRational kMillisecond{1, 1000};
constexpr AVRational kCentisecond{1, 100};
constexpr AVRational kPlayerRate{1000, static_cast<int>(kFrameMilliseconds)};
constexpr int kFfv1SliceMinRows = 16;  // comfortably above the 3 rows that fail
// Visually lossless for these flat, sharp-edged pictures, and far smaller than lossless H.264.
constexpr const char* kH264Quality = "18";

struct FormatTraits {
    ExportFormat format;
    std::string_view extension;
    const char* muxer;  // null where each packet is a file of its own
    AVCodecID codec;
    // What the encoder is fed: palette formats get each frame's own palette.
    AVPixelFormat encoderPixels;
    AVRational timeBase;
};

constexpr std::array<FormatTraits, 4> kFormats{{
    {ExportFormat::Gif, ".gif", "gif", AV_CODEC_ID_GIF, AV_PIX_FMT_PAL8, kCentisecond},
    {ExportFormat::Mkv, ".mkv", "matroska", AV_CODEC_ID_FFV1, AV_PIX_FMT_0RGB32, kMillisecond},
    // No muxer: each packet is one whole PNG file, written by Encoder itself.
    {ExportFormat::Png, ".png", nullptr, AV_CODEC_ID_PNG, AV_PIX_FMT_PAL8, kMillisecond},
    {ExportFormat::Mp4, ".mp4", "mp4", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, kMillisecond},
}};

// The largest picture browsers decode in H.264: level 5.2's 36864 macroblocks of 16 x 16 (as
// 4096 x 2304). Beyond it x264 picks level 6, which browsers refuse, and its memory grows past
// a gigabyte.
constexpr std::int64_t kBrowserMacroblocks = 36864;
constexpr int kMacroblock = 16;

std::int64_t macroblocksOf(int width, int height) {
    const auto blocks = [](int pixels) { return (pixels + kMacroblock - 1) / kMacroblock; };
    return std::int64_t{blocks(width)} * blocks(height);
}

// The largest even zoom whose MP4 browsers decode, for frames of `height` rows.
int largestMp4Zoom(int height) {
    int zoom = 2;
    while (zoom + 2 <= kMaxZoom &&
           macroblocksOf(kFrameWidth * (zoom + 2), height * (zoom + 2)) <= kBrowserMacroblocks) {
        zoom += 2;
    }
    return zoom;
}

const FormatTraits& traitsOf(ExportFormat format) {
    return *std::find_if(kFormats.begin(), kFormats.end(),
                         [format](const FormatTraits& t) { return t.format == format; });
}

// A frame with pixels of its own; null, with `error` saying why, when they cannot be had.
Frame makeFrame(int format, int width, int height, std::string& error) {
    Frame frame(av_frame_alloc());
    if (!frame) {
        error = "out of memory";
        return frame;
    }
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (const int code = av_frame_get_buffer(frame.get(), 0); code < 0) {
        error = avError(code);
        frame.reset();
    }
    return frame;
}

// The frame as the encoder gets it, built from one record: indices and palette for palette
// formats, 32-bit colour (converted by swscale where the encoder wants YUV) for the others.
class FramePainter {
public:
    FramePainter(int height, int zoom, AVPixelFormat target)
        : height_(height), zoom_(zoom), target_(target) {}

    std::string prepare() {
        const bool palette = target_ == AV_PIX_FMT_PAL8;
        // 0RGB32 is RGB32 with its alpha byte ignored, so the colours are painted straight into
        // the encoder's frame: a conversion pass would only copy every pixel once more.
        const bool paintedAsIs =
            palette || target_ == AV_PIX_FMT_RGB32 || target_ == AV_PIX_FMT_0RGB32;
        std::string error;
        canvas_ = makeFrame(paintedAsIs ? target_ : AV_PIX_FMT_RGB32, kFrameWidth * zoom_,
                            height_ * zoom_, error);
        if (!canvas_ || paintedAsIs) {
            return error;
        }
        converted_ = makeFrame(target_, canvas_->width, canvas_->height, error);
        if (!converted_) {
            return error;
        }
        // Same size: swscale only changes the colour form. BT.709 with limited range is what
        // browsers assume for H.264 and what the stream is tagged with.
        scaler_.reset(sws_getContext(canvas_->width, canvas_->height, AV_PIX_FMT_RGB32,
                                     canvas_->width, canvas_->height, target_,
                                     SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!scaler_) {
            return "cannot convert colours for the encoder";
        }
        sws_setColorspaceDetails(scaler_.get(), sws_getCoefficients(SWS_CS_ITU709), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, kSwsBrightness, kSwsUnity,
                                 kSwsUnity);
        return {};
    }

    // Paints record `record` and returns the frame to encode, or null when out of memory.
    AVFrame* paint(std::span<const std::uint8_t> record) {
        if (!takeFreeFrame(canvas_, canvasSpares_)) {
            return nullptr;
        }
        if (canvas_->format == AV_PIX_FMT_PAL8) {
            paintIndices(record);
            return canvas_.get();
        }
        paintColours(record);
        if (!converted_) {
            return canvas_.get();
        }
        if (!takeFreeFrame(converted_, convertedSpares_)) {
            return nullptr;
        }
        sws_scale(scaler_.get(), canvas_->data, canvas_->linesize, 0, canvas_->height,
                  converted_->data, converted_->linesize);
        return converted_.get();
    }

private:
    // The encoder may keep the frames it is given for a while (FFV1's does, until the next one).
    // Painting goes to a frame it has let go of, and a new one is made only while it holds them
    // all, so that the pixels' pages are not faulted in afresh for every frame. Every paint
    // overwrites the whole frame, so what a reused one held does not matter.
    static bool takeFreeFrame(Frame& frame, std::vector<Frame>& spares) {
        if (av_frame_is_writable(frame.get()) != 0) {
            return true;
        }
        const auto free = std::find_if(spares.begin(), spares.end(), [](const Frame& spare) {
            return av_frame_is_writable(spare.get()) != 0;
        });
        if (free != spares.end()) {
            std::swap(frame, *free);
            return true;
        }
        std::string error;
        Frame fresh = makeFrame(frame->format, frame->width, frame->height, error);
        if (!fresh) {
            return false;
        }
        spares.push_back(std::move(frame));
        frame = std::move(fresh);
        return true;
    }

    // Frame row `row` of `source` enlarged into the plane: `zoom_` equal rows, each pixel
    // `zoom_` equal pixels.
    template <class Pixel>
    void enlargeRowInto(const Pixel* source, int row, std::uint8_t* plane, int lineSize) {
        auto* first =
            reinterpret_cast<Pixel*>(plane + static_cast<std::ptrdiff_t>(row) * zoom_ * lineSize);
        repeatEachPixel(source, kFrameWidth, zoom_, first);
        for (int copy = 1; copy < zoom_; ++copy) {
            std::memcpy(reinterpret_cast<std::uint8_t*>(first) +
                            static_cast<std::ptrdiff_t>(copy) * lineSize,
                        first, sizeof(Pixel) * static_cast<std::size_t>(kFrameWidth * zoom_));
        }
    }

    // Pixels of duplicate colours use the first entry of their colour (see firstOfEachColour),
    // each index through that table, a look-up per pixel, then enlarged.
    void paintIndices(std::span<const std::uint8_t> record) {
        const WidePalette colours = widePaletteOf(record);
        std::copy(colours.begin(), colours.end(),
                  reinterpret_cast<std::uint32_t*>(canvas_->data[1]));
        const std::array<std::uint8_t, kPaletteEntries> firstIndex = firstOfEachColour(colours);
        std::array<std::uint8_t, kFrameWidth> row{};
        for (int r = 0; r < height_; ++r) {
            const std::uint8_t* in =
                record.data() + kPaletteSize + static_cast<std::ptrdiff_t>(r) * kFrameWidth;
            for (int x = 0; x < kFrameWidth; ++x) {
                row[static_cast<std::size_t>(x)] = firstIndex[in[x]];
            }
            enlargeRowInto(row.data(), r, canvas_->data[0], canvas_->linesize[0]);
        }
    }

    // The player's colours in one pass, straight into the canvas at zoom 1; enlarged from a
    // picture of the frame's own size otherwise.
    void paintColours(std::span<const std::uint8_t> record) {
        auto* canvas = reinterpret_cast<std::uint32_t*>(canvas_->data[0]);
        if (zoom_ == 1) {
            decodeFrameRgb32(record, height_, canvas, canvas_->linesize[0]);
            return;
        }
        constexpr auto rowBytes = static_cast<std::ptrdiff_t>(kFrameWidth * sizeof(std::uint32_t));
        picture_.resize(static_cast<std::size_t>(kFrameWidth) * static_cast<std::size_t>(height_));
        decodeFrameRgb32(record, height_, picture_.data(), rowBytes);
        for (int r = 0; r < height_; ++r) {
            enlargeRowInto(picture_.data() + static_cast<std::ptrdiff_t>(r) * kFrameWidth, r,
                           canvas_->data[0], canvas_->linesize[0]);
        }
    }

    int height_;
    int zoom_;
    AVPixelFormat target_;
    Frame canvas_;
    std::vector<Frame> canvasSpares_;
    Frame converted_;
    std::vector<Frame> convertedSpares_;
    Scaler scaler_;
    std::vector<std::uint32_t> picture_;  // one frame in the player's colours, before enlarging
};

// One encoder feeding one muxer that writes `file`.
class Encoder {
public:
    Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    // A run that stops early still ends the file: some muxers (GIF's, in FFmpeg 5.1) free what
    // they hold only in their trailer. The file itself is thrown away with its folder.
    ~Encoder() {
        if (headerWritten_) {
            (void)av_write_trailer(format_.get());
        }
    }

    // `file` is where the muxer writes; formats without one write each picture into `file`'s
    // folder under the name `pictures` gives it.
    std::string open(const FormatTraits& traits, const fs::path& file, int width, int height,
                     std::int64_t frames, const PngFrames& pictures) {
        if (traits.muxer == nullptr) {
            pictureFolder_ = file.parent_path();
            pictureNames_ = &pictures;
        }
        AVFormatContext* context = nullptr;
        if (traits.muxer != nullptr) {
            // The name is only kept in the context; the file is opened below, as a local file.
            if (const int error =
                    avformat_alloc_output_context2(&context, nullptr, traits.muxer, nullptr);
                error < 0) {
                return avError(error);
            }
            format_.reset(context);
        }
        const AVCodec* codec = traits.codec == AV_CODEC_ID_H264
                                   ? avcodec_find_encoder_by_name("libx264")
                                   : avcodec_find_encoder(traits.codec);
        if (codec == nullptr) {
            codec = avcodec_find_encoder(traits.codec);
        }
        if (codec == nullptr) {
            return std::string("this FFmpeg has no ") + avcodec_get_name(traits.codec) + " encoder";
        }
        codec_.reset(avcodec_alloc_context3(codec));
        packet_.reset(av_packet_alloc());
        stream_ = context != nullptr ? avformat_new_stream(context, nullptr) : nullptr;
        if (!codec_ || !packet_ || (context != nullptr && stream_ == nullptr)) {
            return "out of memory";
        }
        codec_->width = width;
        codec_->height = height;
        codec_->pix_fmt = traits.encoderPixels;
        codec_->time_base = traits.timeBase;
        codec_->framerate = kPlayerRate;
        codec_->sample_aspect_ratio = AVRational{1, 1};
        codec_->thread_count = 0;  // as many as the machine has
        if (context != nullptr && (context->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        AVDictionary* codecOptions = nullptr;
        AVDictionary* muxerOptions = nullptr;
        switch (traits.format) {
            case ExportFormat::Gif:
                // No cropping to the changed area and no transparent "unchanged" pixels: those
                // compare indices with the previous frame, whose palette may differ.
                av_dict_set(&codecOptions, "gifflags", "0", 0);
                if (frames > 0) {
                    av_dict_set_int(&muxerOptions, "final_delay",
                                    gifCentiseconds(frames) - gifCentiseconds(frames - 1), 0);
                }
                break;
            case ExportFormat::Mkv:
                // Level 3 cuts the picture into slices that threads share; FFmpeg 5.1 decodes
                // such files black when the picture has fewer than 4 rows, so short pictures
                // get level 1, which has no slices.
                av_dict_set(&codecOptions, "level", height >= kFfv1SliceMinRows ? "3" : "1", 0);
                break;
            case ExportFormat::Png:
                break;
            case ExportFormat::Mp4:
                codec_->colorspace = AVCOL_SPC_BT709;
                codec_->color_primaries = AVCOL_PRI_BT709;
                codec_->color_trc = AVCOL_TRC_IEC61966_2_1;
                codec_->color_range = AVCOL_RANGE_MPEG;
                av_dict_set(&codecOptions, "crf", kH264Quality, 0);
                av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
                break;
        }
        const int opened = avcodec_open2(codec_.get(), codec, &codecOptions);
        av_dict_free(&codecOptions);
        if (opened < 0 || context == nullptr) {
            av_dict_free(&muxerOptions);
            return opened < 0 ? avError(opened) : std::string();
        }
        stream_->time_base = traits.timeBase;
        stream_->avg_frame_rate = kPlayerRate;
        if (const int error = avcodec_parameters_from_context(stream_->codecpar, codec_.get());
            error < 0) {
            av_dict_free(&muxerOptions);
            return avError(error);
        }
        if ((context->oformat->flags & AVFMT_NOFILE) == 0) {
            if (const int error = openLocalOutput(context, file); error < 0) {
                av_dict_free(&muxerOptions);
                return avError(error);
            }
        }
        const int header = avformat_write_header(context, &muxerOptions);
        av_dict_free(&muxerOptions);
        headerWritten_ = header >= 0;
        return header < 0 ? avError(header) : std::string();
    }

    // Encodes `frame` (null to flush) and writes whatever packets come out.
    std::string send(AVFrame* frame) {
        if (const int error = avcodec_send_frame(codec_.get(), frame); error < 0) {
            return avError(error);
        }
        for (;;) {
            const int got = avcodec_receive_packet(codec_.get(), packet_.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                return {};
            }
            if (got < 0) {
                return avError(got);
            }
            if (!format_) {
                if (std::string error = writePicture(); !error.empty()) {
                    return error;
                }
                continue;
            }
            packet_->stream_index = stream_->index;
            av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
            if (const int error = av_interleaved_write_frame(format_.get(), packet_.get());
                error < 0) {
                return avError(error);
            }
        }
    }

    std::string finish() {
        if (std::string error = send(nullptr); !error.empty()) {
            return error;
        }
        if (!format_) {
            return {};
        }
        headerWritten_ = false;
        if (const int error = av_write_trailer(format_.get()); error < 0) {
            return avError(error);
        }
        if (format_->pb != nullptr && (format_->oformat->flags & AVFMT_NOFILE) == 0) {
            if (const int error = avio_closep(&format_->pb); error < 0) {
                return avError(error);
            }
        }
        return {};
    }

private:
    // Packet n (from 0), the picture of output frame n, under its temporary name.
    std::string writePicture() {
        const fs::path file = pictureFolder_ / pictureNames_->temporaryName(pictures_++);
        std::FILE* out = openNewFile(file);
        if (out == nullptr) {
            return file.filename().string() + ": " + std::strerror(errno);
        }
        const std::size_t size = static_cast<std::size_t>(packet_->size);
        const bool written = std::fwrite(packet_->data, 1, size, out) == size;
        const int savedErrno = errno;
        const bool closed = std::fclose(out) == 0;
        av_packet_unref(packet_.get());
        if (!written || !closed) {
            return file.filename().string() + ": " + std::strerror(written ? errno : savedErrno);
        }
        return {};
    }

    fs::path pictureFolder_;
    const PngFrames* pictureNames_ = nullptr;
    std::int64_t pictures_ = 0;
    OutputFormat format_;
    Codec codec_;
    Packet packet_;
    AVStream* stream_ = nullptr;
    bool headerWritten_ = false;
};

// Output frame n's time stamp in the encoder's time base: exact multiples of 78 ms, except in
// GIF, whose centiseconds cannot hold them.
std::int64_t timestampOf(const FormatTraits& traits, std::int64_t n) {
    if (traits.format == ExportFormat::Gif) {
        return gifCentiseconds(n);
    }
    return av_rescale_q(n * kFrameMilliseconds, kMillisecond, traits.timeBase);
}

}  // namespace

std::optional<ExportFormat> exportFormatFor(const fs::path& output) {
    const std::string extension = lowercaseExtension(output);
    for (const FormatTraits& traits : kFormats) {
        if (extension == traits.extension) {
            return traits.format;
        }
    }
    return std::nullopt;
}

int defaultZoom(ExportFormat format) {
    return format == ExportFormat::Mp4 ? 2 : 1;
}

namespace {

// What an export will do, settled before any work: every refusal of the options, the input or an
// output comes while it is made.
struct ExportPlan {
    const FormatTraits* traits = nullptr;
    int zoom = 1;
    QmzInput qmz;
    PngFrames frames;  // the frames to write: their numbers, and for PNG their files
};

// The options and the input's frames, against each other.
std::string planFrames(const fs::path& input, const fs::path& output, const ExportOptions& options,
                       ExportPlan& plan) {
    const std::optional<ExportFormat> format = exportFormatFor(output);
    if (!format) {
        return fault(output, "unknown output extension '" + output.extension().string() +
                                 "' (use .gif, .mkv, .png or .mp4)");
    }
    plan.traits = &traitsOf(*format);
    plan.zoom = options.zoom.value_or(defaultZoom(*format));
    if (plan.zoom < 1 || plan.zoom > kMaxZoom) {
        return fault(output, "zoom " + std::to_string(plan.zoom) + " is outside 1-" +
                                 std::to_string(kMaxZoom));
    }
    if (*format == ExportFormat::Mp4 && plan.zoom % 2 != 0) {
        return fault(output, "H.264 in MP4 keeps one colour per 2x2 pixels, so an odd zoom (" +
                                 std::to_string(plan.zoom) +
                                 ") would blur frame pixels; use an even --zoom");
    }
    plan.qmz = openQmz(input);
    if (!plan.qmz.file) {
        return fault(input, plan.qmz.openError);
    }
    if (!plan.qmz.playable()) {
        return fault(input, plan.qmz.refusal);
    }
    const FrameGeometry& g = plan.qmz.geometry;
    if (g.frameHeight == 0) {
        return fault(input, "frames have no rows, so there is no picture to export");
    }
    if (*format == ExportFormat::Mp4 &&
        macroblocksOf(kFrameWidth * plan.zoom, g.frameHeight * plan.zoom) > kBrowserMacroblocks) {
        return fault(output, "an MP4 of " + std::to_string(kFrameWidth * plan.zoom) + "x" +
                                 std::to_string(g.frameHeight * plan.zoom) +
                                 " is larger than browsers decode (H.264 level 5.2, as "
                                 "4096x2304); use --zoom " +
                                 std::to_string(largestMp4Zoom(g.frameHeight)) + " or less");
    }
    const std::int64_t first = options.first.value_or(1);
    const std::int64_t last = options.last.value_or(g.frameCount);
    if (first < 1 || last > g.frameCount || first > last) {
        return fault(input, "frames " + std::to_string(first) + "-" + std::to_string(last) +
                                " are outside the file's 1-" + std::to_string(g.frameCount));
    }
    plan.frames = {output, first, last - first + 1};
    return {};
}

// Every name the run will write, checked before any work, so nothing is converted only to be
// refused, and nothing already there is touched when one of them cannot be replaced. The frames
// of a PNG export are checked in one pass over their folder, whatever their number: only names
// that exist can be refused, and the last frame's is the longest.
std::string checkOutputs(const ExportPlan& plan, const fs::path& input, const fs::path& output,
                         const Job& job) {
    if (plan.traits->format != ExportFormat::Png) {
        return checkTarget(output, input);
    }
    if (std::string refused = checkTarget(plan.frames.target(plan.frames.count - 1), input);
        !refused.empty()) {
        return refused;
    }
    return checkTargetsIn(
        output.parent_path(), [&plan](const fs::path& name) { return plan.frames.holds(name); },
        input, job.stopFlag());
}

// Encodes the planned frames into `file`, inside a temporary folder (for PNG, beside it).
std::string encode(ExportPlan& plan, const fs::path& file, const fs::path& input,
                   const fs::path& output, const Job& job) {
    const FrameGeometry& g = plan.qmz.geometry;
    FramePainter painter(g.frameHeight, plan.zoom, plan.traits->encoderPixels);
    if (std::string error = painter.prepare(); !error.empty()) {
        return fault(output, error);
    }
    Encoder encoder;
    if (std::string error = encoder.open(*plan.traits, file, kFrameWidth * plan.zoom,
                                         g.frameHeight * plan.zoom, plan.frames.count, plan.frames);
        !error.empty()) {
        return fault(output, error);
    }
    std::vector<std::uint8_t> record(static_cast<std::size_t>(g.frameSize));
    const std::int64_t count = plan.frames.count;
    for (std::int64_t n = 0; n < count; ++n) {
        if (job.cancelled()) {
            return fault(output, kInterrupted);
        }
        const std::int64_t frame = plan.frames.first + n;
        if (!readRecord(plan.qmz, frame - 1, record)) {
            return fault(input, "frame " + std::to_string(frame) +
                                    " could not be read (did the file shrink?)");
        }
        AVFrame* picture = painter.paint(record);
        if (picture == nullptr) {
            return fault(output, "out of memory");
        }
        picture->pts = timestampOf(*plan.traits, n);
        if (std::string error = encoder.send(picture); !error.empty()) {
            return fault(output, error);
        }
        job.report(n + 1, count);
    }
    if (std::string error = encoder.finish(); !error.empty()) {
        return fault(output, error);
    }
    return {};
}

}  // namespace

std::string exportQmz(const fs::path& input, const fs::path& output, const ExportOptions& options,
                      const Job& job) {
    ExportPlan plan;
    if (std::string error = planFrames(input, output, options, plan); !error.empty()) {
        return error;
    }
    if (std::string refused = checkOutputs(plan, input, output, job); !refused.empty()) {
        return job.cancelled() ? fault(output, kInterrupted) : refused;
    }

    // The temporary folder goes where the files will go, so that they move in by a rename on one
    // file system: beside the frames, or beside the file a link as the output leads to.
    const bool png = plan.traits->format == ExportFormat::Png;
    TemporaryFolder folder;
    if (const std::error_code error =
            folder.create(png ? output : resolvedTarget(output), "qmzconv");
        error) {
        return writeFailure(output, error);
    }
    const fs::path single = fs::path("out") += plan.traits->extension;
    if (std::string error = encode(plan, folder.path() / single, input, output, job);
        !error.empty()) {
        return error;
    }
    if (job.cancelled()) {
        return fault(output, kInterrupted);
    }

    // For PNG, all the frames take their places, or none does and the files that were there
    // stay as they were.
    const PngFrames& frames = plan.frames;
    const auto moveAt = [&](std::int64_t n) -> TemporaryFolder::Move {
        return png ? TemporaryFolder::Move{frames.temporaryName(n), frames.target(n)}
                   : TemporaryFolder::Move{single, output};
    };
    std::string error = folder.moveAllOut(png ? frames.count : 1, moveAt, input, job.stopFlag());
    // Stopped, it names the output rather than the frame it stopped at, unless earlier files are
    // left in the folder, which the message says.
    return !error.empty() && job.cancelled() && !folder.holdsOnlyCopies()
               ? fault(output, kInterrupted)
               : error;
}

}  // namespace qmz::conv
