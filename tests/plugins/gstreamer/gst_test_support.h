// Pipelines, samples and expected pictures for the GStreamer plugin's tests. Every expected
// picture comes from the core (decodeFrame and rgb32Of) on a record made again by the generator,
// so a frame that differs by one bit or comes from the wrong record shows.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "generator/qmz_generator.h"
#include "tests/support/temp_dir.h"
#include "video/colour.h"
#include "video/frame_decoder.h"
#include "video/video_file.h"

namespace qmz::test {

inline constexpr GstClockTime kFrame = kFrameMilliseconds * GST_MSECOND;
// A safety net against a pipeline that never settles; no test waits for it to pass.
inline constexpr GstClockTime kGiveUp = 60 * GST_SECOND;

inline gen::Options clipOptions(int height, int frames, gen::Pattern pattern = gen::Pattern::Random,
                                std::uint32_t seed = 5) {
    gen::Options o;
    o.frameHeight = height;
    o.frames = frames;
    o.pattern = pattern;
    o.seed = seed;
    return o;
}

inline std::string writeClip(const TempDir& dir, const std::string& name, const gen::Options& o) {
    const std::string path = dir.file(name);
    const std::string error = gen::writeFile(path, o);
    EXPECT_EQ(error, "");
    return path;
}

// The core's frame for `record`, as 32-bit words (BGRx in memory).
inline std::vector<std::uint32_t> coreWords(const gen::Options& o, int record) {
    const std::vector<std::uint8_t> bytes = gen::makeRecord(o, record);
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(kFrameWidth * o.frameHeight));
    decodeFrame(bytes, o.frameHeight, [&frame](int row) {
        return frame.data() + static_cast<std::ptrdiff_t>(row) * kFrameWidth;
    });
    std::vector<std::uint32_t> words(frame.size());
    widenRow(frame, words);
    return words;
}

inline std::vector<std::uint8_t> bytesOf(GstBuffer* buffer) {
    std::vector<std::uint8_t> bytes(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
    return bytes;
}

inline std::vector<std::uint8_t> wordBytes(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (int b = 0; b < 4; ++b) {
            bytes[i * 4 + static_cast<std::size_t>(b)] =
                static_cast<std::uint8_t>(words[i] >> (8 * b));
        }
    }
    return bytes;
}

// A frame that came out of a pipeline: its time, its record and its bytes.
struct Frame {
    GstClockTime pts = GST_CLOCK_TIME_NONE;
    GstClockTime duration = GST_CLOCK_TIME_NONE;
    GstClockTime segmentStart = GST_CLOCK_TIME_NONE;
    int width = 0;
    int height = 0;
    std::string format;
    std::vector<std::uint8_t> bytes;

    [[nodiscard]] int record() const { return static_cast<int>(pts / kFrame); }
};

inline Frame frameOf(GstSample* sample) {
    Frame f;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    f.pts = GST_BUFFER_PTS(buffer);
    f.duration = GST_BUFFER_DURATION(buffer);
    f.segmentStart = gst_sample_get_segment(sample)->start;
    GstVideoInfo info;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
        f.width = GST_VIDEO_INFO_WIDTH(&info);
        f.height = GST_VIDEO_INFO_HEIGHT(&info);
        f.format = gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info));
    }
    f.bytes = bytesOf(buffer);
    gst_sample_unref(sample);
    return f;
}

// What a pipeline ended with.
struct Ending {
    bool eos = false;
    bool error = false;
    std::string message;  // the error's text
    GQuark domain = 0;
    int code = 0;
    std::string debug;  // the error's debug string
};

// A pipeline from gst-launch syntax whose sink is an appsink named "out".
class Pipeline {
public:
    explicit Pipeline(const std::string& description) {
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(description.c_str(), &error);
        if (error != nullptr) {
            ADD_FAILURE() << description << ": " << error->message;
            g_error_free(error);
        }
        if (pipeline_ != nullptr) {
            sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
            bus_ = gst_element_get_bus(pipeline_);
        }
    }
    ~Pipeline() {
        if (pipeline_ != nullptr) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
        }
        if (sink_ != nullptr) {
            gst_object_unref(sink_);
        }
        if (bus_ != nullptr) {
            gst_object_unref(bus_);
        }
        if (pipeline_ != nullptr) {
            gst_object_unref(pipeline_);
        }
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    [[nodiscard]] GstElement* element() const { return pipeline_; }
    [[nodiscard]] GstElement* byName(const char* name) const {
        return gst_bin_get_by_name(GST_BIN(pipeline_), name);  // caller unrefs
    }

    // Changes state and waits until the change is done; false when it failed.
    bool setState(GstState state) {
        if (gst_element_set_state(pipeline_, state) == GST_STATE_CHANGE_FAILURE) {
            return false;
        }
        return gst_element_get_state(pipeline_, nullptr, nullptr, kGiveUp) ==
               GST_STATE_CHANGE_SUCCESS;
    }

    // A seek on the whole pipeline (a stop of -1 is the end), waited for when it flushes (the
    // pipeline prerolls again).
    bool seek(GstFormat format, GstSeekFlags flags, gint64 start, gint64 stop = -1) {
        const bool sent = gst_element_seek(pipeline_, 1.0, format, flags, GST_SEEK_TYPE_SET, start,
                                           GST_SEEK_TYPE_SET, stop) != FALSE;
        if (sent && (flags & GST_SEEK_FLAG_FLUSH) != 0) {
            (void)gst_element_get_state(pipeline_, nullptr, nullptr, kGiveUp);
        }
        return sent;
    }

    // The frame the sink prerolled on, or none (at the end).
    std::optional<Frame> preroll() {
        GstSample* sample = gst_app_sink_pull_preroll(GST_APP_SINK(sink_));
        return sample != nullptr ? std::optional<Frame>(frameOf(sample)) : std::nullopt;
    }
    // The next frame while playing, or none at the end of the stream.
    std::optional<Frame> next() {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), kGiveUp);
        return sample != nullptr ? std::optional<Frame>(frameOf(sample)) : std::nullopt;
    }

    // Waits for the end of the stream or an error.
    Ending ending() { return waitFor(GST_MESSAGE_EOS); }
    // Waits for the end of a segment seek's segment (or an error).
    Ending segmentDone() { return waitFor(GST_MESSAGE_SEGMENT_DONE); }

private:
    Ending waitFor(GstMessageType type) {
        Ending ending;
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus_, kGiveUp, static_cast<GstMessageType>(type | GST_MESSAGE_ERROR));
        if (message == nullptr) {
            ADD_FAILURE() << "the pipeline neither ended nor failed";
            return ending;
        }
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            ending.error = true;
            ending.message = error->message;
            ending.domain = error->domain;
            ending.code = error->code;
            ending.debug = debug != nullptr ? debug : "";
            g_error_free(error);
            g_free(debug);
        } else {
            ending.eos = true;
        }
        gst_message_unref(message);
        return ending;
    }

    GstElement* pipeline_ = nullptr;
    GstElement* sink_ = nullptr;
    GstBus* bus_ = nullptr;
};

// gst-launch syntax for a location: quoted, so spaces and other characters pass unchanged.
inline std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// A file played through decodebin, as every GStreamer application plays it. The frames are taken
// as qmzdec gives them: videoconvert, which players add after it, repeats the first frame of a
// clip one row high.
inline std::string throughDecodebin(const std::string& path) {
    return "filesrc location=" + quoted(path) + " ! decodebin ! appsink name=out sync=false";
}

}  // namespace qmz::test
