#include "conv/ffmpeg/video_input.h"

#include <cstdlib>
#include <vector>

#include "conv/ffmpeg/import.h"

namespace qmz::conv {

namespace {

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
    const std::uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (data == nullptr || size < 9 * sizeof(std::int32_t)) {
        return nullptr;
    }
    return reinterpret_cast<const std::int32_t*>(data);
#endif
}

}  // namespace

bool DamageCount::skip() {
    ++skipped_;
    if (++inARow_ < mostInARow_) {
        return true;
    }
    endedAtDamage_ = true;
    return false;
}

std::string VideoInput::open(const std::filesystem::path& file, const AVIOInterruptCB& interrupt) {
    decoder_.reset();
    input_.reset();
    input_.emplace();
    stream_ = -1;
    demuxEnded_ = false;
    if (!packet_) {
        packet_.reset(av_packet_alloc());
        if (!packet_) {
            return "out of memory";
        }
    }
    if (std::string error = input_->open(file, interrupt); !error.empty()) {
        return error;
    }
    AVFormatContext* context = input_->format();
    // Pictures beyond the limit are refused by the decoders themselves, before their memory is
    // taken, while the streams are probed as well as later.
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
    stream_ = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || codec == nullptr) {
        return stream_ == AVERROR_DECODER_NOT_FOUND ? "no decoder for its video" : "holds no video";
    }
    const AVCodecParameters* parameters = context->streams[stream_]->codecpar;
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
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) {
        return "out of memory";
    }
    if (const int error = avcodec_parameters_to_context(decoder_.get(), parameters); error < 0) {
        return avError(error);
    }
    decoder_->thread_count = 0;
    decoder_->max_pixels = kMaxSourcePixels;
    if (const int error = avcodec_open2(decoder_.get(), codec, nullptr); error < 0) {
        return "cannot decode its video: " + avError(error);
    }
    orientation_ = orientationOf(displayMatrixOf(context->streams[stream_]));
    return {};
}

const AVStream* VideoInput::stream() const {
    return stream_ >= 0 ? input_->format()->streams[stream_] : nullptr;
}

int VideoInput::audioStreams() const {
    int count = 0;
    if (const AVFormatContext* context = format(); context != nullptr) {
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            count += context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? 1 : 0;
        }
    }
    return count;
}

bool VideoInput::seekBefore(std::int64_t stamp) {
    if (av_seek_frame(input_->format(), stream_, stamp, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    avcodec_flush_buffers(decoder_.get());
    demuxEnded_ = false;
    return true;
}

VideoInput::Got VideoInput::decode(Picture& picture, DamageCount& damage, std::string& error) {
    AVFrame* frame = picture.frame.get();
    for (;;) {
        const int got = avcodec_receive_frame(decoder_.get(), frame);
        if (got == 0) {
            damage.decoded();
            picture.orientation = orientation_;
            picture.sampleAspect = av_guess_sample_aspect_ratio(
                input_->format(), input_->format()->streams[stream_], frame);
            return Got::Picture;
        }
        if (got == AVERROR_EOF) {
            return Got::End;
        }
        if (got != AVERROR(EAGAIN)) {
            // With frame threads a damaged picture surfaces here rather than when sent.
            if (!damage.skip()) {
                return Got::End;
            }
            continue;
        }
        if (demuxEnded_) {
            return Got::End;  // a decoder that wants input after the flush is done
        }
        AVPacket* packet = packet_.get();
        const int read = av_read_frame(input_->format(), packet);
        if (read == AVERROR_EXIT) {
            error = kInterrupted;
            return Got::Failed;
        }
        if (read < 0) {
            // A damaged or cut tail ends the video where the damage starts, as players do.
            if (read != AVERROR_EOF) {
                damage.endAtDamage();
            }
            demuxEnded_ = true;
            (void)avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (packet->stream_index == stream_) {
            const int sent = avcodec_send_packet(decoder_.get(), packet);
            if (sent < 0 && sent != AVERROR(EAGAIN) && !damage.skip()) {
                av_packet_unref(packet);
                return Got::End;
            }
        }
        av_packet_unref(packet);
    }
}

}  // namespace qmz::conv
