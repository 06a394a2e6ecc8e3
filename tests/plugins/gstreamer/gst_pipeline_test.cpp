// The plugin in pull mode, as GStreamer applications use it: filesrc, decodebin, seeking and
// queries.
#include <atomic>
#include <filesystem>
#include <fstream>

#include "tests/plugins/gstreamer/gst_test_support.h"
#include "tests/support/case_name.h"

namespace {

namespace fs = std::filesystem;
using qmz::test::clipOptions;
using qmz::test::coreWords;
using qmz::test::Frame;
using qmz::test::kFrame;
using qmz::test::Pipeline;
using qmz::test::PrintTo;
using qmz::test::TempDir;
using qmz::test::writeClip;
namespace gen = qmz::gen;

std::vector<std::uint8_t> coreFrame(const gen::Options& o, int record) {
    return qmz::test::wordBytes(coreWords(o, record));
}

struct ClipCase {
    const char* name;
    int height;
    int frames;
    std::uint16_t extraBlocks;
    std::uint64_t tail;
    gen::Pattern pattern;
};

class EveryRecord : public ::testing::TestWithParam<ClipCase> {};

// Every record, in order, bit-exact against the core's frame, with its time and length, and
// nothing after the last whole record (a tail is ignored).
TEST_P(EveryRecord, ComesOutOfDecodebinExactlyAsTheCoreDecodesIt) {
    const ClipCase& c = GetParam();
    gen::Options o = clipOptions(c.height, c.frames, c.pattern);
    o.extraBlocks = c.extraBlocks;
    o.tailBytes = c.tail;
    TempDir dir;
    Pipeline p(qmz::test::throughDecodebin(writeClip(dir, "clip.qmz", o)));
    ASSERT_TRUE(p.setState(GST_STATE_PLAYING));
    for (int i = 0; i < c.frames; ++i) {
        const std::optional<Frame> f = p.next();
        ASSERT_TRUE(f) << "record " << i << " is missing";
        EXPECT_EQ(f->pts, static_cast<GstClockTime>(i) * kFrame);
        EXPECT_EQ(f->duration, kFrame);
        EXPECT_EQ(f->width, 256);
        EXPECT_EQ(f->height, c.height);
        ASSERT_EQ(f->bytes, coreFrame(o, i)) << "record " << i;
    }
    EXPECT_FALSE(p.next()) << "a frame after the last whole record";
    EXPECT_TRUE(p.ending().eos);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, EveryRecord,
    ::testing::Values(ClipCase{"random_tail", 40, 7, 0, 300, gen::Pattern::Random},
                      ClipCase{"tallest_extra_blocks", 255, 3, 3, 0, gen::Pattern::Random},
                      ClipCase{"one_row", 1, 5, 0, 0, gen::Pattern::Gradient},
                      ClipCase{"testcard", 192, 4, 0, 0, gen::Pattern::TestCard},
                      ClipCase{"odd_height_solid", 37, 3, 1, 511, gen::Pattern::Solid}),
    [](const auto& info) { return std::string(info.param.name); });

// qmzdec's own output: 32-bit words as rgb32Of lays them out, 256 wide, at 1000/78 frames a
// second.
TEST(QmzDec, GivesTheCoresWordsAt1000Over78FramesASecond) {
    const gen::Options o = clipOptions(24, 2);
    TempDir dir;
    Pipeline p("filesrc location=" + qmz::test::quoted(writeClip(dir, "c.qmz", o)) +
               " ! qmzdec ! appsink name=out sync=false");
    ASSERT_TRUE(p.setState(GST_STATE_PAUSED));
    GstElement* sink = p.byName("out");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    GstCaps* caps = gst_pad_get_current_caps(pad);
    ASSERT_NE(caps, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gint n = 0;
    gint d = 0;
    ASSERT_TRUE(gst_structure_get_fraction(s, "framerate", &n, &d));
    EXPECT_EQ(gint64{n} * 78, gint64{d} * 1000);
    gst_caps_unref(caps);
    gst_object_unref(pad);
    gst_object_unref(sink);
    const std::optional<Frame> f = p.preroll();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->format, G_BYTE_ORDER == G_LITTLE_ENDIAN ? "BGRx" : "xRGB");
    EXPECT_EQ(f->bytes, qmz::test::wordBytes(coreWords(o, 0)));
}

// The length and the place, in time and in frames, for the pipeline and for the element.
TEST(QmzDec, AnswersDurationAndPositionInTimeAndFrames) {
    const int frames = 23;
    TempDir dir;
    const std::string path = writeClip(dir, "c.qmz", clipOptions(8, frames));
    Pipeline p("filesrc location=" + qmz::test::quoted(path) +
               " ! qmzdec name=dec ! appsink name=out sync=false");
    ASSERT_TRUE(p.setState(GST_STATE_PAUSED));
    gint64 duration = 0;
    ASSERT_TRUE(gst_element_query_duration(p.element(), GST_FORMAT_TIME, &duration));
    EXPECT_EQ(duration, frames * static_cast<gint64>(kFrame));
    ASSERT_TRUE(gst_element_query_duration(p.element(), GST_FORMAT_DEFAULT, &duration));
    EXPECT_EQ(duration, frames);

    ASSERT_TRUE(p.seek(GST_FORMAT_DEFAULT, GST_SEEK_FLAG_FLUSH, 17));
    ASSERT_EQ(p.preroll()->record(), 17);
    GstElement* dec = p.byName("dec");
    GstPad* src = gst_element_get_static_pad(dec, "src");
    gint64 position = 0;
    EXPECT_TRUE(gst_pad_query_position(src, GST_FORMAT_TIME, &position));
    EXPECT_EQ(position, 17 * static_cast<gint64>(kFrame));
    EXPECT_TRUE(gst_pad_query_position(src, GST_FORMAT_DEFAULT, &position));
    EXPECT_EQ(position, 17);
    GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_TIME);
    ASSERT_TRUE(gst_pad_query(src, seeking));
    gboolean seekable = FALSE;
    gint64 end = 0;
    gst_query_parse_seeking(seeking, nullptr, &seekable, nullptr, &end);
    EXPECT_TRUE(seekable);
    EXPECT_EQ(end, frames * static_cast<gint64>(kFrame));
    gst_query_unref(seeking);
    gst_object_unref(src);
    gst_object_unref(dec);
}

constexpr gint64 ms(gint64 n) {
    return n * static_cast<gint64>(GST_MSECOND);
}
constexpr int kAccurate = GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE;

// A segment seek ends in segment-done rather than EOS, and a non-flushing segment seek made then
// carries on from another place without a flush: the way an application loops part of a clip.
TEST(QmzDec, SegmentSeeksLoopAndNonFlushingSeeksCarryOn) {
    const gen::Options o = clipOptions(12, 10);
    TempDir dir;
    Pipeline p(qmz::test::throughDecodebin(writeClip(dir, "c.qmz", o)));
    ASSERT_TRUE(p.setState(GST_STATE_PAUSED));
    const auto segment = static_cast<GstSeekFlags>(kAccurate | GST_SEEK_FLAG_SEGMENT);
    ASSERT_TRUE(p.seek(GST_FORMAT_TIME, segment, ms(2 * 78), ms(4 * 78)));
    ASSERT_TRUE(p.setState(GST_STATE_PLAYING));
    for (int record : {2, 3}) {
        const std::optional<Frame> f = p.next();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->record(), record);
        EXPECT_EQ(f->bytes, coreFrame(o, record));
    }
    ASSERT_TRUE(p.segmentDone().eos);

    ASSERT_TRUE(p.seek(GST_FORMAT_DEFAULT, GST_SEEK_FLAG_SEGMENT, 0, 2));
    for (int record : {0, 1}) {
        const std::optional<Frame> f = p.next();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->record(), record);
    }
    ASSERT_TRUE(p.segmentDone().eos);

    ASSERT_TRUE(p.seek(GST_FORMAT_TIME, GST_SEEK_FLAG_NONE, ms(8 * 78)));
    for (int record : {8, 9}) {
        const std::optional<Frame> f = p.next();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->record(), record);
        EXPECT_EQ(f->bytes, coreFrame(o, record));
    }
    EXPECT_FALSE(p.next());
    EXPECT_TRUE(p.ending().eos);
}

// A seek without a flush while paused: the sink holds the element's push of the prerolled frame
// until the pipeline plays, so the seek is taken up then rather than waited for. In pull mode the
// records after the prerolled one come from the target; behind a queue the byte seek upstream
// flushes, so the target's record is prerolled afresh.
TEST(QmzDec, ANonFlushingSeekWhilePausedReturnsAndIsTakenUpWhenPlaying) {
    const gen::Options o = clipOptions(12, 9);
    TempDir dir;
    const std::string path = writeClip(dir, "c.qmz", o);
    for (const char* between : {"", "queue ! "}) {
        SCOPED_TRACE(between);
        Pipeline p("filesrc location=" + qmz::test::quoted(path) + " ! " + between +
                   "qmzdec ! appsink name=out sync=false");
        ASSERT_TRUE(p.setState(GST_STATE_PAUSED));
        ASSERT_TRUE(p.seek(GST_FORMAT_DEFAULT, GST_SEEK_FLAG_NONE, 5));
        ASSERT_TRUE(p.setState(GST_STATE_PLAYING));
        std::vector<int> records;
        while (const std::optional<Frame> f = p.next()) {
            EXPECT_EQ(f->bytes, coreFrame(o, f->record()));
            records.push_back(f->record());
        }
        const std::vector<int> pulled{0, 5, 6, 7, 8};
        const std::vector<int> pushed{5, 6, 7, 8};
        EXPECT_EQ(records, std::string(between).empty() ? pulled : pushed);
        EXPECT_TRUE(p.ending().eos);
    }
}

// A segment seek to the end holds no record: the paused pipeline still settles (a gap lets the
// sink preroll) and the segment ends at once.
TEST(QmzDec, ASegmentSeekHoldingNoRecordStillSettles) {
    TempDir dir;
    Pipeline p(qmz::test::throughDecodebin(writeClip(dir, "c.qmz", clipOptions(12, 5))));
    ASSERT_TRUE(p.setState(GST_STATE_PAUSED));
    ASSERT_TRUE(p.seek(GST_FORMAT_DEFAULT,
                       static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_SEGMENT), 5));
    EXPECT_EQ(gst_element_get_state(p.element(), nullptr, nullptr, 0), GST_STATE_CHANGE_SUCCESS);
    EXPECT_TRUE(p.segmentDone().eos);
}

// A file cut short while it plays: the records before the cut come out, the one cut short ends
// the stream without an error, as in the player.
TEST(QmzDec, ARecordCutShortWhilePlayingEndsTheStream) {
    const gen::Options o = clipOptions(20, 8);
    TempDir dir;
    const std::string path = writeClip(dir, "c.qmz", o);
    Pipeline p("filesrc location=" + qmz::test::quoted(path) +
               " ! qmzdec ! appsink name=out sync=false max-buffers=1");
    // Paused, the element waits inside its push of record 0 until the sink plays: nothing after
    // it has been read yet.
    ASSERT_TRUE(p.setState(GST_STATE_PAUSED));
    const auto record = static_cast<std::uintmax_t>(qmz::frameSizeOf(20));
    fs::resize_file(path, 512 + 3 * record + record / 2);
    ASSERT_TRUE(p.setState(GST_STATE_PLAYING));
    int count = 0;
    while (const std::optional<Frame> f = p.next()) {
        ASSERT_EQ(f->record(), count);
        ++count;
    }
    // Records 0 (held by the prerolled sink), 1 and 2; the one cut short and those after it
    // never come.
    EXPECT_EQ(count, 3);
    const qmz::test::Ending ending = p.ending();
    EXPECT_TRUE(ending.eos) << ending.message;
}

struct ConvertCase {
    const char* name;
    GstFormat from;
    gint64 value;
    GstFormat to;
    std::optional<gint64> result;  // none: refused
};

// Frames to time and back; a count of frames whose time leaves the 64-bit range has no answer.
TEST(QmzDec, ConvertsFramesAndTimeWithinTheRangeOfTimes) {
    constexpr auto frame = static_cast<gint64>(kFrame);
    const ConvertCase cases[] = {
        {"seven_frames", GST_FORMAT_DEFAULT, 7, GST_FORMAT_TIME, 7 * frame},
        {"none", GST_FORMAT_DEFAULT, -1, GST_FORMAT_TIME, -1},
        {"far_frames", GST_FORMAT_DEFAULT, 118'236'594'301, GST_FORMAT_TIME,
         118'236'594'301 * frame},
        {"last_frame_count_with_a_time", GST_FORMAT_DEFAULT, G_MAXINT64 / frame, GST_FORMAT_TIME,
         G_MAXINT64 / frame * frame},
        {"first_frame_count_without", GST_FORMAT_DEFAULT, G_MAXINT64 / frame + 1, GST_FORMAT_TIME,
         std::nullopt},
        {"frames_beyond_the_range", GST_FORMAT_DEFAULT, 200'000'000'000, GST_FORMAT_TIME,
         std::nullopt},
        {"negative_beyond_the_range", GST_FORMAT_DEFAULT, -200'000'000'000, GST_FORMAT_TIME,
         std::nullopt},
        {"time_inside_a_record", GST_FORMAT_TIME, 3 * frame + 1, GST_FORMAT_DEFAULT, 3},
        {"largest_time", GST_FORMAT_TIME, G_MAXINT64, GST_FORMAT_DEFAULT, G_MAXINT64 / frame},
        {"bytes", GST_FORMAT_DEFAULT, 3, GST_FORMAT_BYTES, std::nullopt},
    };
    TempDir dir;
    Pipeline p("filesrc location=" + qmz::test::quoted(writeClip(dir, "c.qmz", clipOptions(8, 4))) +
               " ! qmzdec name=dec ! appsink name=out sync=false");
    ASSERT_TRUE(p.setState(GST_STATE_PAUSED));
    GstElement* dec = p.byName("dec");
    GstPad* src = gst_element_get_static_pad(dec, "src");
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        gint64 result = 0;
        const bool answered = gst_pad_query_convert(src, c.from, c.value, c.to, &result) != FALSE;
        ASSERT_EQ(answered, c.result.has_value());
        if (answered) {
            EXPECT_EQ(result, *c.result);
        }
    }
    gst_object_unref(src);
    gst_object_unref(dec);
}

// Counts the flush events that pass a pad, either way.
class FlushCount {
public:
    explicit FlushCount(GstPad* pad) : pad_(pad) {
        id_ = gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                                count, this, nullptr);
    }
    ~FlushCount() {
        gst_pad_remove_probe(pad_, id_);
        gst_object_unref(pad_);
    }
    FlushCount(const FlushCount&) = delete;
    FlushCount& operator=(const FlushCount&) = delete;

    [[nodiscard]] int starts() const { return starts_; }
    [[nodiscard]] int stops() const { return stops_; }

private:
    static GstPadProbeReturn count(GstPad*, GstPadProbeInfo* info, gpointer self) {
        auto* counter = static_cast<FlushCount*>(self);
        const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
        if (type == GST_EVENT_FLUSH_START) {
            ++counter->starts_;
        } else if (type == GST_EVENT_FLUSH_STOP) {
            ++counter->stops_;
        }
        return GST_PAD_PROBE_OK;
    }
    GstPad* pad_;
    gulong id_ = 0;
    std::atomic<int> starts_{0};
    std::atomic<int> stops_{0};
};

GstPad* padOf(Pipeline& p, const char* element, const char* pad) {
    GstElement* e = p.byName(element);
    GstPad* found = gst_element_get_static_pad(e, pad);
    gst_object_unref(e);
    return found;
}

// A flushing seek in pull mode flushes upstream as well as downstream, so neither a read nor a
// push can keep it waiting; one refused after its flush began (a start after the stop it keeps
// from the current segment) still stops the flush both ways, and playback goes on.
TEST(QmzDec, FlushingSeeksFlushBothWaysAndAlwaysStop) {
    TempDir dir;
    Pipeline p("filesrc name=src location=" +
               qmz::test::quoted(writeClip(dir, "c.qmz", clipOptions(8, 12))) +
               " ! qmzdec ! appsink name=out sync=false");
    ASSERT_TRUE(p.setState(GST_STATE_PAUSED));
    FlushCount upstream(padOf(p, "src", "src"));
    FlushCount downstream(padOf(p, "out", "sink"));
    ASSERT_TRUE(p.seek(GST_FORMAT_DEFAULT, static_cast<GstSeekFlags>(kAccurate), 5, 10));
    EXPECT_EQ(p.preroll()->record(), 5);
    EXPECT_EQ(upstream.starts(), 1);
    EXPECT_EQ(upstream.stops(), 1);
    EXPECT_EQ(downstream.starts(), 1);
    EXPECT_EQ(downstream.stops(), 1);

    EXPECT_FALSE(gst_element_seek(p.element(), 1.0, GST_FORMAT_DEFAULT,
                                  static_cast<GstSeekFlags>(kAccurate), GST_SEEK_TYPE_SET, 11,
                                  GST_SEEK_TYPE_NONE, -1));
    EXPECT_EQ(upstream.starts(), 2);
    EXPECT_EQ(upstream.stops(), 2);
    EXPECT_EQ(downstream.starts(), 2);
    EXPECT_EQ(downstream.stops(), 2);
    ASSERT_TRUE(p.setState(GST_STATE_PLAYING));
    int last = 5;
    while (const std::optional<Frame> f = p.next()) {
        EXPECT_GT(f->record(), last - 1);
        last = f->record();
    }
    EXPECT_EQ(last, 9) << "the first seek's segment ends before record 10";
    EXPECT_TRUE(p.ending().eos);
}

}  // namespace
