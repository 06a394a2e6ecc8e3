// Owning handles for the FFmpeg and libimagequant objects qmzconv uses, so every path out of a
// conversion, an error or an interruption included, frees them.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libimagequant.h>
#include <libswscale/swscale.h>
}

namespace qmz::conv {

struct InputFormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using InputFormat = std::unique_ptr<AVFormatContext, InputFormatCloser>;

// An output context, closing its file (when one was opened) before freeing it.
struct OutputFormatCloser {
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr && (context->oformat->flags & AVFMT_NOFILE) == 0) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};
using OutputFormat = std::unique_ptr<AVFormatContext, OutputFormatCloser>;

struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;

struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFreer>;

struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketFreer>;

struct ScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using Scaler = std::unique_ptr<SwsContext, ScalerFreer>;

struct LiqAttrFreer {
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
using LiqAttr = std::unique_ptr<liq_attr, LiqAttrFreer>;

struct LiqImageFreer {
    void operator()(liq_image* image) const { liq_image_destroy(image); }
};
using LiqImage = std::unique_ptr<liq_image, LiqImageFreer>;

struct LiqResultFreer {
    void operator()(liq_result* result) const { liq_result_destroy(result); }
};
using LiqResult = std::unique_ptr<liq_result, LiqResultFreer>;

// swscale's brightness 0, contrast and saturation 1.0, in its 16.16 fixed point.
inline constexpr int kSwsBrightness = 0;
inline constexpr int kSwsUnity = 1 << 16;

// FFmpeg's own words for an error code.
[[nodiscard]] inline std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace qmz::conv
