#include "plugins/gstreamer/qmzdec.h"

#include <gst/base/gstadapter.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "plugins/gstreamer/stream_sources.h"
#include "video/colour.h"
#include "video/frame_decoder.h"
#include "video/open_check.h"
#include "video/video_file.h"

GST_DEBUG_CATEGORY_STATIC(qmz_dec_debug);
#define GST_CAT_DEFAULT qmz_dec_debug

namespace {

constexpr GstClockTime kFrameDuration = qmz::kFrameMilliseconds * GST_MSECOND;
constexpr gint kFramesPerSecondNumerator = 1000;
constexpr gint kFramesPerSecondDenominator = static_cast<gint>(qmz::kFrameMilliseconds);

// rgb32Of's words as they lie in memory: B, G, R, unused on a little-endian machine. No
// conversion is needed downstream for X11 and most sinks, which take this layout as it is.
#if G_BYTE_ORDER == G_LITTLE_ENDIAN
#define QMZ_WORD_FORMAT "BGRx"
constexpr GstVideoFormat kWordFormat = GST_VIDEO_FORMAT_BGRx;
#else
#define QMZ_WORD_FORMAT "xRGB"
constexpr GstVideoFormat kWordFormat = GST_VIDEO_FORMAT_xRGB;
#endif

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-qmz"));
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("video/x-raw, format = (string) " QMZ_WORD_FORMAT
                    ", width = (int) 256, height = (int) [ 1, 255 ], "
                    "framerate = (fraction) 1000/78, pixel-aspect-ratio = (fraction) 1/1"));

// Everything the element learns about the stream it reads, reset at each start.
struct State {
    bool pullMode = false;
    bool opened = false;
    qmz::FrameGeometry geometry;
    std::optional<std::int64_t> frameCount;  // unknown for a pipe until its end
    std::string name;                        // what a refusal calls the file

    // What goes downstream before the next record.
    bool needStreamStart = true;
    bool needCaps = true;
    bool needSegment = true;
    bool needTags = true;
    bool discont = true;
    guint32 seqnum = GST_SEQNUM_INVALID;  // of the seek that set the segment
    GstSegment segment{};
    std::int64_t nextRecord = 0;
    GstClockTime position = 0;  // the start of the record last sent, or the seek's target
    bool errorPosted = false;

    // Push mode: the bytes that have arrived, the header kept from them, and where in the file
    // the first byte held in the adapter lies once the header has been taken.
    std::uint64_t received = 0;
    std::optional<std::uint64_t> upstreamSize;
    bool sizeAsked = false;
    bool headerKept = false;
    qmz::HeaderBytes header{};
    std::uint64_t streamOffset = 0;
    bool finished = false;  // the segment's end has gone downstream; upstream's EOS adds nothing
    bool framesInSegment = false;  // whether a record has gone downstream in this segment

    // A seek planned in the application's thread for the streaming thread to take up: in pull
    // mode a non-flushing one, at the streaming thread's next record; in push mode one sent
    // upstream as a byte seek, when upstream's segment starts at its offset.
    std::optional<GstSegment> pendingSegment;
    std::int64_t pendingRecord = 0;
    std::uint64_t pendingOffset = 0;
    guint32 pendingSeqnum = GST_SEQNUM_INVALID;
};

}  // namespace

struct _QmzDec {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;  // added once the file is known to play, as a demuxer adds its pads
    GstAdapter* adapter;
    State* state;
};

G_DEFINE_TYPE(QmzDec, qmz_dec, GST_TYPE_ELEMENT)

namespace {

State& stateOf(QmzDec* self) {
    return *self->state;
}

void resetState(QmzDec* self) {
    *self->state = State{};
    gst_segment_init(&self->state->segment, GST_FORMAT_TIME);
    gst_adapter_clear(self->adapter);
}

// The file's name from the upstream element's URI (a local path when it has one), so the error a
// refusal gives names it as the player's error box would.
std::string upstreamName(QmzDec* self) {
    std::string name = "the stream";
    GstQuery* query = gst_query_new_uri();
    if (gst_pad_peer_query(self->sinkpad, query)) {
        gchar* uri = nullptr;
        gst_query_parse_uri(query, &uri);
        if (uri != nullptr) {
            if (gchar* path = g_filename_from_uri(uri, nullptr, nullptr)) {
                name = path;
                g_free(path);
            } else {
                name = uri;
            }
            g_free(uri);
        }
    }
    gst_query_unref(query);
    return name;
}

// Posts a stream error saying why the file is not played. It comes from the sink pad rather than
// the element: decodebin drops errors from an element it is still starting, and the check can
// finish while decodebin is still inside that start, which would leave the pipeline waiting.
void postStreamError(QmzDec* self, GstStreamError code, const std::string& text,
                     const gchar* debug) {
    GError* error = g_error_new_literal(GST_STREAM_ERROR, code, text.c_str());
    GstMessage* message = gst_message_new_error(GST_OBJECT_CAST(self->sinkpad), error, debug);
    g_error_free(error);
    gst_element_post_message(GST_ELEMENT_CAST(self), message);
    stateOf(self).errorPosted = true;
}

// The reason is the open check's own text. The file is damaged, not of another type: players
// read a wrong-type error as a missing plugin and tell the person to install one.
void refuse(QmzDec* self, const qmz::CheckedFile& checked) {
    const State& s = stateOf(self);
    gchar* debug = g_strdup_printf(
        "open check: %" G_GUINT64_FORMAT " bytes, %s, data from byte %d in %d-byte records",
        checked.size, checked.hasHeader ? "header read" : "no header read",
        checked.geometry.dataOffset, checked.geometry.frameSize);
    postStreamError(self, GST_STREAM_ERROR_DEMUX,
                    qmz::hostRefusalMessage({checked.status, {}}, s.name), debug);
    g_free(debug);
}

// Takes the open check's verdict. False when the stream cannot be played (an error is posted).
bool acceptFile(QmzDec* self, const qmz::CheckedFile& checked, bool countKnown) {
    State& s = stateOf(self);
    if (checked.status != qmz::OpenStatus::Playing) {
        refuse(self, checked);
        return false;
    }
    if (checked.geometry.frameHeight == 0) {
        // The player shows such a file as a picture with no rows; raw video needs at least one.
        postStreamError(
            self, GST_STREAM_ERROR_FORMAT,
            "\"" + s.name + "\" holds frames with no rows, which GStreamer cannot show.",
            "frame height 0");
        return false;
    }
    s.geometry = checked.geometry;
    if (countKnown) {
        s.frameCount = checked.geometry.frameCount;
        // Seeks measured from the end need it.
        s.segment.duration = static_cast<guint64>(checked.geometry.frameCount) * kFrameDuration;
    }
    s.opened = true;
    GST_INFO_OBJECT(self, "height %d, %d-byte records from %d, %s records", s.geometry.frameHeight,
                    s.geometry.frameSize, s.geometry.dataOffset,
                    countKnown ? std::to_string(s.geometry.frameCount).c_str() : "unknown");
    return true;
}

// Pull mode: the open check on the upstream element, read by offset.
GstFlowReturn openPulled(QmzDec* self) {
    State& s = stateOf(self);
    s.name = upstreamName(self);
    gint64 size = 0;
    if (!gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &size) || size < 0) {
        postStreamError(self, GST_STREAM_ERROR_FAILED, "The size of \"" + s.name + "\" is unknown.",
                        "upstream answers no duration query in bytes");
        return GST_FLOW_ERROR;
    }
    qmz::gst::PulledSource source(self->sinkpad, static_cast<std::uint64_t>(size));
    const qmz::CheckedFile checked = qmz::checkFile(source);
    if (source.lastFlow() != GST_FLOW_OK && source.lastFlow() != GST_FLOW_EOS) {
        return source.lastFlow();
    }
    return acceptFile(self, checked, true) ? GST_FLOW_OK : GST_FLOW_ERROR;
}

GstEvent* withSeqnum(GstEvent* event, guint32 seqnum) {
    if (seqnum != GST_SEQNUM_INVALID) {
        gst_event_set_seqnum(event, seqnum);
    }
    return event;
}

gboolean srcEvent(GstPad* pad, GstObject* parent, GstEvent* event);
gboolean srcQuery(GstPad* pad, GstObject* parent, GstQuery* query);

// The source pad appears with the first frame, its stream start and caps already set, so whoever
// links it on pad-added (decodebin, an application) is linked before any data flows.
void addSrcPad(QmzDec* self) {
    GstPad* pad =
        GST_PAD(gst_object_ref_sink(gst_pad_new_from_static_template(&srcTemplate, "src")));
    gst_pad_set_event_function(pad, srcEvent);
    gst_pad_set_query_function(pad, srcQuery);
    gst_pad_use_fixed_caps(pad);
    gst_pad_set_active(pad, TRUE);
    self->srcpad = pad;
    State& s = stateOf(self);
    s.needStreamStart = s.needCaps = s.needSegment = s.needTags = true;
}

// Events downstream; none before the source pad exists.
void pushDownstream(QmzDec* self, GstEvent* event) {
    if (self->srcpad != nullptr) {
        gst_pad_push_event(self->srcpad, event);
    } else {
        gst_event_unref(event);
    }
}

// Stream start, caps, the segment and a tag naming the format, each when it is due.
void sendPendingEvents(QmzDec* self) {
    State& s = stateOf(self);
    if (self->srcpad == nullptr) {
        addSrcPad(self);
    }
    if (s.needStreamStart) {
        gchar* id = gst_pad_create_stream_id(self->srcpad, GST_ELEMENT_CAST(self), nullptr);
        GstEvent* start = gst_event_new_stream_start(id);
        g_free(id);
        gst_event_set_group_id(start, gst_util_group_id_next());
        gst_pad_push_event(self->srcpad, start);
        s.needStreamStart = false;
    }
    if (s.needCaps) {
        GstVideoInfo info;
        gst_video_info_set_format(&info, kWordFormat, qmz::kFrameWidth,
                                  static_cast<guint>(s.geometry.frameHeight));
        info.fps_n = kFramesPerSecondNumerator;
        info.fps_d = kFramesPerSecondDenominator;
        GstCaps* caps = gst_video_info_to_caps(&info);
        gst_pad_push_event(self->srcpad, gst_event_new_caps(caps));
        gst_caps_unref(caps);
        s.needCaps = false;
        if (GST_OBJECT_PARENT(self->srcpad) == nullptr) {
            gst_element_add_pad(GST_ELEMENT_CAST(self), self->srcpad);
            gst_element_no_more_pads(GST_ELEMENT_CAST(self));
        }
    }
    if (s.needSegment) {
        gst_pad_push_event(self->srcpad, withSeqnum(gst_event_new_segment(&s.segment), s.seqnum));
        s.needSegment = false;
    }
    if (s.needTags) {
        GstTagList* tags = gst_tag_list_new(GST_TAG_VIDEO_CODEC, "QMZ", nullptr);
        gst_pad_push_event(self->srcpad, gst_event_new_tag(tags));
        s.needTags = false;
    }
}

// Decodes one whole record in 32-bit colour with the core's decoder and sends it as frame `index`.
GstFlowReturn pushRecord(QmzDec* self, GstBuffer* record, std::int64_t index) {
    State& s = stateOf(self);
    const auto height = s.geometry.frameHeight;
    constexpr std::size_t rowBytes = qmz::kFrameWidth * sizeof(std::uint32_t);
    GstBuffer* out =
        gst_buffer_new_allocate(nullptr, rowBytes * static_cast<std::size_t>(height), nullptr);
    GstMapInfo in;
    GstMapInfo map;
    if (out == nullptr || !gst_buffer_map(out, &map, GST_MAP_WRITE)) {
        if (out != nullptr) {
            gst_buffer_unref(out);
        }
        gst_buffer_unref(record);
        return GST_FLOW_ERROR;
    }
    if (!gst_buffer_map(record, &in, GST_MAP_READ)) {
        gst_buffer_unmap(out, &map);
        gst_buffer_unref(out);
        gst_buffer_unref(record);
        return GST_FLOW_ERROR;
    }
    qmz::decodeFrameRgb32(std::span<const std::uint8_t>(in.data, in.size), height,
                          reinterpret_cast<std::uint32_t*>(map.data), rowBytes);
    gst_buffer_unmap(record, &in);
    gst_buffer_unref(record);
    gst_buffer_unmap(out, &map);

    const GstClockTime pts = static_cast<GstClockTime>(index) * kFrameDuration;
    GST_BUFFER_PTS(out) = pts;
    GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(out) = kFrameDuration;
    GST_BUFFER_OFFSET(out) = static_cast<guint64>(index);
    GST_BUFFER_OFFSET_END(out) = static_cast<guint64>(index) + 1;
    if (s.discont) {
        GST_BUFFER_FLAG_SET(out, GST_BUFFER_FLAG_DISCONT);
        s.discont = false;
    }
    sendPendingEvents(self);
    s.position = pts;
    s.segment.position = pts + kFrameDuration;
    s.nextRecord = index + 1;
    s.framesInSegment = true;
    return gst_pad_push(self->srcpad, out);
}

// The end of the segment or of the file, as the seek that started it asked.
void finishSegment(QmzDec* self) {
    State& s = stateOf(self);
    sendPendingEvents(self);
    if ((s.segment.flags & GST_SEGMENT_FLAG_SEGMENT) != 0) {
        const gint64 stop = GST_CLOCK_TIME_IS_VALID(s.segment.stop)
                                ? static_cast<gint64>(s.segment.stop)
                                : static_cast<gint64>(s.segment.position);
        GstMessage* done =
            gst_message_new_segment_done(GST_OBJECT_CAST(self), GST_FORMAT_TIME, stop);
        if (s.seqnum != GST_SEQNUM_INVALID) {
            gst_message_set_seqnum(done, s.seqnum);
        }
        gst_element_post_message(GST_ELEMENT_CAST(self), done);
        if (!s.framesInSegment) {
            // A segment holding no record: the gap lets a paused sink finish its preroll, which
            // segment-done alone would leave waiting for ever. The sink holds it until playing,
            // so the message has gone first.
            pushDownstream(self, withSeqnum(gst_event_new_gap(s.segment.start, 0), s.seqnum));
        }
        pushDownstream(self,
                       withSeqnum(gst_event_new_segment_done(GST_FORMAT_TIME, stop), s.seqnum));
    } else {
        pushDownstream(self, withSeqnum(gst_event_new_eos(), s.seqnum));
    }
}

// Whether record `index` lies past the segment's stop or the file's end.
bool pastEnd(const State& s, std::int64_t index) {
    if (s.frameCount && index >= *s.frameCount) {
        return true;
    }
    const GstClockTime pts = static_cast<GstClockTime>(index) * kFrameDuration;
    return GST_CLOCK_TIME_IS_VALID(s.segment.stop) && pts >= s.segment.stop;
}

void takeSegment(QmzDec* self, const GstSegment& segment, std::int64_t record, guint32 seqnum);

void pullLoop(gpointer data) {
    auto* self = static_cast<QmzDec*>(data);
    State& s = stateOf(self);
    GST_OBJECT_LOCK(self);
    std::optional<GstSegment> planned;
    planned.swap(s.pendingSegment);
    const std::int64_t plannedRecord = s.pendingRecord;
    const guint32 plannedSeqnum = s.pendingSeqnum;
    GST_OBJECT_UNLOCK(self);
    if (planned) {
        takeSegment(self, *planned, plannedRecord, plannedSeqnum);
    }
    GstFlowReturn flow = GST_FLOW_OK;
    if (!s.opened) {
        flow = openPulled(self);
    }
    if (flow == GST_FLOW_OK) {
        if (pastEnd(s, s.nextRecord)) {
            flow = GST_FLOW_EOS;
        } else {
            GstBuffer* record = nullptr;
            const auto size = static_cast<guint>(s.geometry.frameSize);
            flow = gst_pad_pull_range(
                self->sinkpad, static_cast<guint64>(qmz::frameOffset(s.geometry, s.nextRecord)),
                size, &record);
            if (flow == GST_FLOW_OK && gst_buffer_get_size(record) < size) {
                // Cut short since the check (or at the end): the stream ends, as in the player.
                gst_buffer_unref(record);
                flow = GST_FLOW_EOS;
            } else if (flow == GST_FLOW_OK) {
                flow = pushRecord(self, record, s.nextRecord);
            }
        }
    }
    if (flow == GST_FLOW_OK) {
        return;
    }
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(flow));
    gst_pad_pause_task(self->sinkpad);
    if (flow == GST_FLOW_EOS) {
        finishSegment(self);
    } else if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
        if (!s.errorPosted) {
            GST_ELEMENT_FLOW_ERROR(self, flow);
        }
        pushDownstream(self, withSeqnum(gst_event_new_eos(), s.seqnum));
    }
}

// The record whose time span holds `time`; a key-unit seek may move to the next or nearest
// start instead, as its snap flags ask (every record is a key unit).
std::int64_t recordFor(GstClockTime time, GstSeekFlags flags) {
    auto index = static_cast<std::int64_t>(time / kFrameDuration);
    const GstClockTime into = time % kFrameDuration;
    if ((flags & GST_SEEK_FLAG_KEY_UNIT) != 0 && into != 0) {
        if ((flags & GST_SEEK_FLAG_SNAP_AFTER) != 0 && (flags & GST_SEEK_FLAG_SNAP_BEFORE) == 0) {
            ++index;
        } else if ((flags & GST_SEEK_FLAG_SNAP_NEAREST) == GST_SEEK_FLAG_SNAP_NEAREST &&
                   into * 2 >= kFrameDuration) {
            ++index;
        }
    }
    return index;
}

constexpr auto kFrameNanoseconds = static_cast<gint64>(kFrameDuration);

// Frames as nanoseconds; false where the product leaves the 64-bit range.
[[nodiscard]] bool framesToTime(gint64 frames, gint64& time) {
    return !__builtin_mul_overflow(frames, kFrameNanoseconds, &time);
}

// Seek positions in frames become times, so one path handles both. A count of frames beyond the
// range of times is held at the range's end, past any file's last record: such a seek ends the
// stream, as the core's 64-bit arithmetic would have it.
gint64 toTime(GstFormat format, GstSeekType type, gint64 value) {
    if (format != GST_FORMAT_DEFAULT || type == GST_SEEK_TYPE_NONE ||
        (type == GST_SEEK_TYPE_SET && value == -1)) {
        return value;
    }
    gint64 time = 0;
    if (!framesToTime(value, time)) {
        return value < 0 ? G_MININT64 : G_MAXINT64;
    }
    return time;
}

// A position measured from the end becomes one measured from the start: before the start is
// the start, after the end is the end. False when the length is not known.
bool fromStart(GstSeekType& type, gint64& value, const State& s) {
    if (type != GST_SEEK_TYPE_END) {
        return true;
    }
    if (!s.frameCount) {
        return false;
    }
    const auto duration = static_cast<gint64>(*s.frameCount) * kFrameNanoseconds;
    gint64 position = 0;
    if (__builtin_add_overflow(duration, value, &position)) {
        position = value < 0 ? 0 : duration;
    }
    value = std::clamp<gint64>(position, 0, duration);
    type = GST_SEEK_TYPE_SET;
    return true;
}

// What a seek asks for, in TIME, with positions from the start.
struct SeekRequest {
    gdouble rate = 1.0;
    GstSeekFlags flags = GST_SEEK_FLAG_NONE;
    GstSeekType startType = GST_SEEK_TYPE_NONE;
    gint64 start = 0;
    GstSeekType stopType = GST_SEEK_TYPE_NONE;
    gint64 stop = -1;
    guint32 seqnum = GST_SEQNUM_INVALID;
};

// The seek event as a request this element can carry out, or nothing for one it refuses before
// anything is flushed: reverse playback, formats other than time and frames, a start before the
// start of the file, an empty range, or a position from the end of a stream of unknown length.
std::optional<SeekRequest> requestOf(QmzDec* self, GstEvent* event) {
    const State& s = stateOf(self);
    SeekRequest r;
    GstFormat format = GST_FORMAT_UNDEFINED;
    gst_event_parse_seek(event, &r.rate, &format, &r.flags, &r.startType, &r.start, &r.stopType,
                         &r.stop);
    r.seqnum = gst_event_get_seqnum(event);
    if (r.rate <= 0.0 || (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT)) {
        GST_DEBUG_OBJECT(self, "refusing a seek at rate %f in %s", r.rate,
                         gst_format_get_name(format));
        return std::nullopt;
    }
    r.start = toTime(format, r.startType, r.start);
    r.stop = toTime(format, r.stopType, r.stop);
    if (!fromStart(r.startType, r.start, s) || !fromStart(r.stopType, r.stop, s)) {
        GST_DEBUG_OBJECT(self, "refusing a seek from the end of a stream of unknown length");
        return std::nullopt;
    }
    if ((r.startType == GST_SEEK_TYPE_SET && r.start < 0) ||
        (r.stopType == GST_SEEK_TYPE_SET && r.stop < -1)) {
        GST_DEBUG_OBJECT(self, "refusing a seek to before the start");
        return std::nullopt;
    }
    if (r.startType == GST_SEEK_TYPE_SET && r.stopType == GST_SEEK_TYPE_SET && r.stop != -1 &&
        r.start > r.stop) {
        return std::nullopt;  // an empty range
    }
    return r;
}

// The segment a request gives and the record it starts with.
struct SeekPlan {
    GstSegment segment;
    std::int64_t record = 0;
};

std::optional<SeekPlan> planSeek(const State& s, const GstSegment& from, const SeekRequest& r) {
    // A position left as it was comes from the current segment; GStreamer's own check of the
    // range would complain aloud about a start after the stop kept.
    const auto start =
        r.startType == GST_SEEK_TYPE_NONE ? from.start : static_cast<guint64>(r.start);
    const auto stop = r.stopType == GST_SEEK_TYPE_NONE ? from.stop : static_cast<guint64>(r.stop);
    if (stop != GST_CLOCK_TIME_NONE && start > stop) {
        return std::nullopt;
    }
    SeekPlan plan{from, 0};
    gboolean update = FALSE;
    if (!gst_segment_do_seek(&plan.segment, r.rate, GST_FORMAT_TIME, r.flags, r.startType,
                             static_cast<guint64>(r.start), r.stopType,
                             static_cast<guint64>(r.stop), &update)) {
        return std::nullopt;
    }
    plan.record = recordFor(plan.segment.position, r.flags);
    if (s.frameCount) {
        plan.record = std::min(plan.record, std::int64_t{*s.frameCount});
    }
    if ((r.flags & GST_SEEK_FLAG_KEY_UNIT) != 0) {
        // The segment starts where the chosen record starts, so it is shown whole.
        const GstClockTime at = static_cast<GstClockTime>(plan.record) * kFrameDuration;
        plan.segment.start = plan.segment.time = plan.segment.position = at;
    }
    return plan;
}

// Makes a planned seek the element's segment: what goes downstream next starts there.
void takeSegment(QmzDec* self, const GstSegment& segment, std::int64_t record, guint32 seqnum) {
    State& s = stateOf(self);
    s.segment = segment;
    s.nextRecord = record;
    s.position = segment.position;
    s.seqnum = seqnum;
    s.needSegment = true;
    s.discont = true;
    s.finished = false;
    s.framesInSegment = false;
    GST_DEBUG_OBJECT(self, "segment from %" GST_TIME_FORMAT ": record %" G_GINT64_FORMAT,
                     GST_TIME_ARGS(segment.position), record);
    if ((segment.flags & GST_SEGMENT_FLAG_SEGMENT) != 0) {
        GstMessage* started = gst_message_new_segment_start(GST_OBJECT_CAST(self), GST_FORMAT_TIME,
                                                            static_cast<gint64>(segment.position));
        if (seqnum != GST_SEQNUM_INVALID) {
            gst_message_set_seqnum(started, seqnum);
        }
        gst_element_post_message(GST_ELEMENT_CAST(self), started);
    }
}

// Pull mode, without a flush: the streaming thread may be held in a push by a paused sink for as
// long as the pipeline stays paused, so rather than wait for it, the seek is planned here and
// taken up by that thread before its next record (the segment then follows the last one sent).
gboolean seekPulledLater(QmzDec* self, const SeekRequest& r) {
    State& s = stateOf(self);
    if (!s.opened) {
        return FALSE;
    }
    GST_OBJECT_LOCK(self);
    const GstSegment current = s.pendingSegment.value_or(s.segment);
    GST_OBJECT_UNLOCK(self);
    const std::optional<SeekPlan> plan = planSeek(s, current, r);
    if (!plan) {
        return FALSE;
    }
    GST_OBJECT_LOCK(self);
    s.pendingSegment = plan->segment;
    s.pendingRecord = plan->record;
    s.pendingSeqnum = r.seqnum;
    GST_OBJECT_UNLOCK(self);
    gst_pad_start_task(self->sinkpad, pullLoop, self, nullptr);  // it may have ended its segment
    return TRUE;
}

// Pull mode: the element reads where it likes, so it carries the seek out itself. A flushing
// seek flushes both ways: downstream, to free a push the sink holds, and upstream, to free a
// read waiting there. Whatever happens after the flush starts, it is stopped again.
gboolean seekPulled(QmzDec* self, const SeekRequest& r) {
    State& s = stateOf(self);
    if ((r.flags & GST_SEEK_FLAG_FLUSH) == 0) {
        return seekPulledLater(self, r);
    }
    pushDownstream(self, withSeqnum(gst_event_new_flush_start(), r.seqnum));
    gst_pad_push_event(self->sinkpad, withSeqnum(gst_event_new_flush_start(), r.seqnum));
    GST_PAD_STREAM_LOCK(self->sinkpad);
    gst_pad_push_event(self->sinkpad, withSeqnum(gst_event_new_flush_stop(TRUE), r.seqnum));
    GST_OBJECT_LOCK(self);
    s.pendingSegment.reset();  // this seek replaces one planned without a flush
    GST_OBJECT_UNLOCK(self);
    const bool opened = s.opened || openPulled(self) == GST_FLOW_OK;
    const std::optional<SeekPlan> plan = opened ? planSeek(s, s.segment, r) : std::nullopt;
    // A seek refused here changes nothing: playback goes on where it was.
    pushDownstream(self, withSeqnum(gst_event_new_flush_stop(plan ? TRUE : FALSE), r.seqnum));
    if (plan) {
        takeSegment(self, plan->segment, plan->record, r.seqnum);
    } else {
        s.needSegment = true;
        s.discont = true;
    }
    if (opened) {
        gst_pad_start_task(self->sinkpad, pullLoop, self, nullptr);
    }
    GST_PAD_STREAM_UNLOCK(self->sinkpad);
    return plan ? TRUE : FALSE;
}

// Push mode: records have one size, so the record chosen lies at a byte offset upstream can
// seek to (as a wav reader does it). Upstream flushes, and its next segment, starting at that
// offset, brings the planned segment into force.
gboolean seekPushed(QmzDec* self, const SeekRequest& r) {
    State& s = stateOf(self);
    if (!s.opened) {
        GST_DEBUG_OBJECT(self, "refusing a seek before the header has arrived");
        return FALSE;
    }
    // The streaming thread owns the current segment and may be held inside a push downstream,
    // so the seek starts from a fresh one rather than wait for that thread.
    GstSegment fresh;
    gst_segment_init(&fresh, GST_FORMAT_TIME);
    if (s.frameCount) {
        fresh.duration = static_cast<guint64>(*s.frameCount) * kFrameDuration;
    }
    const std::optional<SeekPlan> plan = planSeek(s, fresh, r);
    if (!plan) {
        return FALSE;
    }
    // Past the last record, upstream goes to the last one, which is then passed over: a web
    // server refuses a range that starts at the end of the file.
    std::int64_t from = plan->record;
    if (s.frameCount) {
        from = std::min(from, std::int64_t{*s.frameCount} - 1);
    }
    const auto offset = static_cast<std::uint64_t>(qmz::frameOffset(s.geometry, from));
    // Upstream knows bytes only: snapping, accuracy and segments are this element's business.
    // It is always asked to flush: without one, a source waits for the push it is held in,
    // which a paused sink does not return while the pipeline stays paused.
    const GstSeekFlags flags = GST_SEEK_FLAG_FLUSH;
    GstEvent* bytes = gst_event_new_seek(r.rate, GST_FORMAT_BYTES, flags, GST_SEEK_TYPE_SET,
                                         static_cast<gint64>(offset), GST_SEEK_TYPE_NONE, -1);
    gst_event_set_seqnum(bytes, r.seqnum);
    GST_OBJECT_LOCK(self);
    s.pendingSegment = plan->segment;
    s.pendingRecord = plan->record;
    s.pendingOffset = offset;
    s.pendingSeqnum = r.seqnum;
    GST_OBJECT_UNLOCK(self);
    GST_DEBUG_OBJECT(self, "record %" G_GINT64_FORMAT ": byte seek to %" G_GUINT64_FORMAT,
                     plan->record, offset);
    if (gst_pad_push_event(self->sinkpad, bytes) == FALSE) {
        GST_OBJECT_LOCK(self);
        s.pendingSegment.reset();
        GST_OBJECT_UNLOCK(self);
        GST_DEBUG_OBJECT(self, "upstream refused the byte seek");
        return FALSE;
    }
    return TRUE;
}

gboolean handleSeek(QmzDec* self, GstEvent* event) {
    const std::optional<SeekRequest> request = requestOf(self, event);
    if (!request) {
        return FALSE;
    }
    return stateOf(self).pullMode ? seekPulled(self, *request) : seekPushed(self, *request);
}

// Push mode: whether upstream can go to any byte offset.
bool upstreamSeeksInBytes(QmzDec* self) {
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_BYTES);
    gboolean seekable = FALSE;
    if (gst_pad_peer_query(self->sinkpad, query)) {
        gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    }
    gst_query_unref(query);
    return seekable != FALSE;
}

gboolean srcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    auto* self = QMZ_DEC(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const gboolean done = handleSeek(self, event);
        gst_event_unref(event);
        return done;
    }
    return gst_pad_event_default(pad, parent, event);
}

// TIME <-> DEFAULT (frames); false for any other pair, and for a count of frames whose time
// lies beyond the 64-bit range, which has no answer.
bool convert(GstFormat from, gint64 value, GstFormat to, gint64& result) {
    if (from == to || value == -1) {
        result = value;
        return true;
    }
    if (from == GST_FORMAT_DEFAULT && to == GST_FORMAT_TIME) {
        return framesToTime(value, result);
    }
    if (from == GST_FORMAT_TIME && to == GST_FORMAT_DEFAULT) {
        result = value / kFrameNanoseconds;
        return true;
    }
    return false;
}

gboolean srcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
    auto* self = QMZ_DEC(parent);
    State& s = stateOf(self);
    switch (GST_QUERY_TYPE(query)) {
        case GST_QUERY_DURATION: {
            GstFormat format = GST_FORMAT_UNDEFINED;
            gst_query_parse_duration(query, &format, nullptr);
            gint64 duration = 0;
            if (!s.frameCount || !convert(GST_FORMAT_DEFAULT, *s.frameCount, format, duration)) {
                return FALSE;
            }
            gst_query_set_duration(query, format, duration);
            return TRUE;
        }
        case GST_QUERY_POSITION: {
            GstFormat format = GST_FORMAT_UNDEFINED;
            gst_query_parse_position(query, &format, nullptr);
            gint64 position = 0;
            if (!s.opened ||
                !convert(GST_FORMAT_TIME, static_cast<gint64>(s.position), format, position)) {
                return FALSE;
            }
            gst_query_set_position(query, format, position);
            return TRUE;
        }
        case GST_QUERY_SEEKING: {
            GstFormat format = GST_FORMAT_UNDEFINED;
            gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
            gint64 end = -1;
            if (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT) {
                return FALSE;
            }
            if (s.frameCount) {
                (void)convert(GST_FORMAT_DEFAULT, *s.frameCount, format, end);
            }
            const bool seekable = s.opened && (s.pullMode || upstreamSeeksInBytes(self));
            gst_query_set_seeking(query, format, seekable ? TRUE : FALSE, 0, end);
            return TRUE;
        }
        case GST_QUERY_CONVERT: {
            GstFormat from = GST_FORMAT_UNDEFINED;
            GstFormat to = GST_FORMAT_UNDEFINED;
            gint64 value = 0;
            gint64 result = 0;
            gst_query_parse_convert(query, &from, &value, &to, nullptr);
            if (!convert(from, value, to, result)) {
                return FALSE;
            }
            gst_query_set_convert(query, from, value, to, result);
            return TRUE;
        }
        default:
            return gst_pad_query_default(pad, parent, query);
    }
}

// Push mode: keeps the header as it goes by, then runs the open check on what has arrived. The
// verdict is final once upstream has told the size or the stream has ended; before that, only
// "playable" is (more bytes never take a record away). False once the stream is refused.
bool tryOpenPushed(QmzDec* self, bool atEnd) {
    State& s = stateOf(self);
    if (!s.sizeAsked) {
        s.sizeAsked = true;
        s.name = upstreamName(self);
        gint64 size = 0;
        if (gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &size) && size >= 0) {
            s.upstreamSize = static_cast<std::uint64_t>(size);
        }
    }
    if (!s.headerKept && gst_adapter_available(self->adapter) >= qmz::kFileHeaderSize) {
        gst_adapter_copy(self->adapter, s.header.data(), 0, qmz::kFileHeaderSize);
        gst_adapter_flush(self->adapter, qmz::kFileHeaderSize);
        s.headerKept = true;
        s.streamOffset = qmz::kFileHeaderSize;
    }
    const bool final = atEnd || s.upstreamSize.has_value();
    const std::uint64_t size = s.upstreamSize.value_or(s.received);
    if (!s.headerKept && !(final && !qmz::isPlayable(size))) {
        return true;  // the header is still to come
    }
    qmz::gst::StreamHeadSource source(s.header, size);
    const qmz::CheckedFile checked = qmz::checkFile(source);
    if (checked.status != qmz::OpenStatus::Playing && !final) {
        return true;
    }
    return acceptFile(self, checked, s.upstreamSize.has_value());
}

// Push mode: drops what lies before the next record's start (the extra header blocks, or the
// part of a record where upstream's byte segment began). True once the adapter starts a record.
bool skipToRecord(QmzDec* self) {
    State& s = stateOf(self);
    const auto dataOffset = static_cast<std::uint64_t>(s.geometry.dataOffset);
    const auto frameSize = static_cast<std::uint64_t>(s.geometry.frameSize);
    std::uint64_t target = dataOffset;
    if (s.streamOffset > dataOffset) {
        const std::uint64_t into = (s.streamOffset - dataOffset) % frameSize;
        target = s.streamOffset + (into == 0 ? 0 : frameSize - into);
    }
    const auto skip = static_cast<gsize>(
        std::min<std::uint64_t>(target - s.streamOffset, gst_adapter_available(self->adapter)));
    gst_adapter_flush(self->adapter, skip);
    s.streamOffset += skip;
    return s.streamOffset == target;
}

GstFlowReturn chain(GstPad* /*pad*/, GstObject* parent, GstBuffer* buffer) {
    auto* self = QMZ_DEC(parent);
    State& s = stateOf(self);
    s.received += gst_buffer_get_size(buffer);
    gst_adapter_push(self->adapter, buffer);
    if (!s.opened) {
        if (s.errorPosted || !tryOpenPushed(self, false)) {
            return GST_FLOW_ERROR;
        }
        if (!s.opened) {
            return GST_FLOW_OK;
        }
    }
    if (s.finished) {
        gst_adapter_clear(self->adapter);
        return GST_FLOW_EOS;
    }
    const auto size = static_cast<gsize>(s.geometry.frameSize);
    while (skipToRecord(self) && gst_adapter_available(self->adapter) >= size) {
        const auto index = static_cast<std::int64_t>(
            (s.streamOffset - static_cast<std::uint64_t>(s.geometry.dataOffset)) / size);
        if (index < s.nextRecord) {
            // Before the record a seek chose (one past the last record lies there).
            gst_adapter_flush(self->adapter, size);
            s.streamOffset += size;
            continue;
        }
        if (pastEnd(s, index)) {
            // The tail after the last whole record, or the end of a seek's segment.
            gst_adapter_clear(self->adapter);
            finishSegment(self);
            s.finished = true;
            return GST_FLOW_EOS;
        }
        s.streamOffset += size;
        const GstFlowReturn flow =
            pushRecord(self, gst_adapter_take_buffer(self->adapter, size), index);
        if (flow != GST_FLOW_OK) {
            return flow;
        }
    }
    return GST_FLOW_OK;
}

// Push mode: upstream's byte segment says where its next bytes lie in the file. One starting
// where a seek sent upstream asked brings that seek's segment into force; any other (upstream
// moved by itself) starts playback at the first record from there.
void takeUpstreamSegment(QmzDec* self, const GstSegment& bytes, guint32 seqnum) {
    State& s = stateOf(self);
    GST_OBJECT_LOCK(self);
    std::optional<GstSegment> planned;
    std::int64_t plannedRecord = 0;
    guint32 plannedSeqnum = GST_SEQNUM_INVALID;
    if (s.pendingSegment && s.pendingOffset == bytes.start) {
        planned = s.pendingSegment;
        plannedRecord = s.pendingRecord;
        plannedSeqnum = s.pendingSeqnum;
        s.pendingSegment.reset();
    }
    GST_OBJECT_UNLOCK(self);
    if (!s.headerKept) {
        return;  // the stream's own start, where the header comes first
    }
    gst_adapter_clear(self->adapter);
    s.streamOffset = bytes.start;
    if (planned) {
        takeSegment(self, *planned, plannedRecord, plannedSeqnum);
        return;
    }
    const std::uint64_t dataOffset = static_cast<std::uint64_t>(s.geometry.dataOffset);
    const auto record = static_cast<std::int64_t>(
        (std::max(s.streamOffset, dataOffset) - dataOffset + s.geometry.frameSize - 1) /
        static_cast<std::uint64_t>(s.geometry.frameSize));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.duration = s.segment.duration;
    segment.start = segment.time = segment.position =
        static_cast<GstClockTime>(record) * kFrameDuration;
    takeSegment(self, segment, record, seqnum);
}

gboolean sinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    auto* self = QMZ_DEC(parent);
    State& s = stateOf(self);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_SEGMENT: {
            // Upstream's are about bytes; this element sends its own, about frames.
            const GstSegment* bytes = nullptr;
            gst_event_parse_segment(event, &bytes);
            if (!s.pullMode && bytes->format == GST_FORMAT_BYTES) {
                takeUpstreamSegment(self, *bytes, gst_event_get_seqnum(event));
            }
            gst_event_unref(event);
            return TRUE;
        }
        case GST_EVENT_STREAM_START:
        case GST_EVENT_CAPS:
            gst_event_unref(event);
            return TRUE;
        case GST_EVENT_FLUSH_STOP:
            gst_adapter_clear(self->adapter);
            return gst_pad_event_default(pad, parent, event);
        case GST_EVENT_EOS:
            if (!s.opened && !s.errorPosted && !tryOpenPushed(self, true)) {
                gst_event_unref(event);
                return TRUE;  // refused: the error ends the pipeline
            }
            if (!s.opened || s.finished) {
                gst_event_unref(event);
                return TRUE;
            }
            // Whatever is left is a record cut short or the tail: the stream ends here.
            gst_adapter_clear(self->adapter);
            sendPendingEvents(self);
            return gst_pad_event_default(pad, parent, event);
        default:
            return gst_pad_event_default(pad, parent, event);
    }
}

gboolean sinkActivate(GstPad* pad, GstObject* /*parent*/) {
    GstQuery* query = gst_query_new_scheduling();
    bool pull = false;
    if (gst_pad_peer_query(pad, query)) {
        pull = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL,
                                                        GST_SCHEDULING_FLAG_SEEKABLE) != FALSE;
    }
    gst_query_unref(query);
    return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

gboolean sinkActivateMode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
    auto* self = QMZ_DEC(parent);
    switch (mode) {
        case GST_PAD_MODE_PUSH:
            stateOf(self).pullMode = false;
            return TRUE;
        case GST_PAD_MODE_PULL:
            if (active) {
                stateOf(self).pullMode = true;
                return gst_pad_start_task(pad, pullLoop, self, nullptr);
            }
            return gst_pad_stop_task(pad);
        default:
            return FALSE;
    }
}

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
    auto* self = QMZ_DEC(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        resetState(self);
    }
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(qmz_dec_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        resetState(self);
        if (self->srcpad != nullptr) {
            if (GST_OBJECT_PARENT(self->srcpad) != nullptr) {
                gst_element_remove_pad(element, self->srcpad);
            }
            gst_clear_object(&self->srcpad);
        }
    }
    return result;
}

void finalize(GObject* object) {
    auto* self = QMZ_DEC(object);
    delete self->state;
    gst_clear_object(&self->srcpad);
    g_object_unref(self->adapter);
    G_OBJECT_CLASS(qmz_dec_parent_class)->finalize(object);
}

}  // namespace

static void qmz_dec_class_init(QmzDecClass* klass) {
    GST_DEBUG_CATEGORY_INIT(qmz_dec_debug, "qmzdec", 0, "QMZ video decoder");
    auto* element = GST_ELEMENT_CLASS(klass);
    G_OBJECT_CLASS(klass)->finalize = finalize;
    element->change_state = changeState;
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    // A demuxer by class, as raw-video and raw-audio readers are: its source pad appears once
    // the header is known, and decodebin3 and playbin3 link only a decoder's pad from the start.
    gst_element_class_set_static_metadata(
        element, "QMZ video decoder", "Codec/Demuxer",
        "Plays QMZ files: palette frames 256 pixels wide, one every 78 ms", "qmzplayer");
}

static void qmz_dec_init(QmzDec* self) {
    self->state = new State{};
    self->adapter = gst_adapter_new();
    gst_segment_init(&self->state->segment, GST_FORMAT_TIME);

    self->sinkpad = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    gst_pad_set_activate_function(self->sinkpad, sinkActivate);
    gst_pad_set_activatemode_function(self->sinkpad, sinkActivateMode);
    gst_pad_set_chain_function(self->sinkpad, chain);
    gst_pad_set_event_function(self->sinkpad, sinkEvent);
    gst_element_add_pad(GST_ELEMENT_CAST(self), self->sinkpad);
    self->srcpad = nullptr;
}
