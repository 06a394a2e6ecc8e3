// The plugin through every way applications reach a file: decodebin, decodebin3, uridecodebin,
// uridecodebin3, playbin and playbin3 on a local file, playbin and playbin3 over HTTP from a
// server that answers byte ranges, and qmzdec behind a queue (push mode, seeking upstream in
// bytes). Each plays every record exactly and lands each seek of the table on its record.
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <mutex>

#include "tests/plugins/gstreamer/gst_test_support.h"

namespace {

using qmz::test::clipOptions;
using qmz::test::coreWords;
using qmz::test::Frame;
using qmz::test::kFrame;
using qmz::test::kGiveUp;
using qmz::test::TempDir;
using qmz::test::wordBytes;
namespace gen = qmz::gen;

// tests/support/range_http_server.py on 127.0.0.1, serving one folder, for the whole run. It
// ends when its standard input closes, so it goes with this process however that ends.
class RangeServer {
public:
    // The server starts at the first call, so a run that selects no HTTP route never starts it.
    // All later calls share the one server until the process exits.
    static RangeServer& instance() {
        static RangeServer server;
        return server;
    }
    [[nodiscard]] const TempDir& folder() const { return folder_; }
    [[nodiscard]] std::string uri(const std::string& name) const {
        return "http://127.0.0.1:" + port_ + "/" + name;
    }
    // The port stays empty both when the process could not be started and when it ended without
    // printing one, so this covers either failure.
    [[nodiscard]] bool running() const { return !port_.empty(); }

    RangeServer(const RangeServer&) = delete;
    RangeServer& operator=(const RangeServer&) = delete;

private:
    // Starts the script with pipes on its input and output and waits for the line on which it
    // prints its port. The input pipe is kept open for the whole run, since closing it is the
    // signal to end.
    RangeServer() {
        const std::string folder = folder_.path().string();
        const gchar* argv[] = {"python3", QMZ_RANGE_HTTP_SERVER, folder.c_str(), nullptr};
        gint out = -1;
        GError* error = nullptr;
        // The child must not be reaped by GLib, because the destructor waits for it itself. The
        // search flag finds python3 through PATH.
        if (!g_spawn_async_with_pipes(
                nullptr, const_cast<gchar**>(argv), nullptr,
                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                nullptr, &pid_, &in_, &out, nullptr, &error)) {
            ADD_FAILURE() << "cannot start the HTTP server: " << error->message;
            g_error_free(error);
            return;
        }
        char c = 0;
        // Reading byte by byte stops exactly at the line's end. It blocks until the server has
        // printed its port, and ends with an empty port if the server exits first.
        while (::read(out, &c, 1) == 1 && c != '\n') {
            port_ += c;
        }
        ::close(out);
        if (port_.empty()) {
            ADD_FAILURE() << "the HTTP server told no port";
        }
    }
    // The input has to be closed before the wait: the server runs until then, and waiting first
    // would never return. The folder is a member and so is removed after this body, when the
    // server is gone.
    ~RangeServer() {
        if (in_ >= 0) {
            ::close(in_);
        }
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            g_spawn_close_pid(pid_);
        }
    }

    TempDir folder_;
    GPid pid_ = 0;
    // A value of -1 means no pipe was opened, so the destructor has nothing to close.
    gint in_ = -1;
    std::string port_;
};

enum class Route {
    Decodebin,
    Decodebin3,
    Uridecodebin,
    Uridecodebin3,
    Playbin,
    Playbin3,
    PlaybinHttp,
    Playbin3Http,
    QueueThenQmzdec,
};

struct RouteCase {
    const char* name;
    Route route;
};

// Both parts of the names end up in the test names, so they keep to letters, digits and
// underscores.
constexpr RouteCase kRoutes[] = {
    {"decodebin", Route::Decodebin},
    {"decodebin3", Route::Decodebin3},
    {"uridecodebin", Route::Uridecodebin},
    {"uridecodebin3", Route::Uridecodebin3},
    {"playbin", Route::Playbin},
    {"playbin3", Route::Playbin3},
    {"playbin_http", Route::PlaybinHttp},
    {"playbin3_http", Route::Playbin3Http},
    {"queue_qmzdec", Route::QueueThenQmzdec},
};

[[nodiscard]] bool overHttp(Route route) {
    return route == Route::PlaybinHttp || route == Route::Playbin3Http;
}

// The frames a fakesink was handed, kept as they came: those it prerolled on and those it
// rendered playing.
class Frames {
public:
    void add(GstBuffer* buffer, GstPad* pad, bool preroll) {
        Frame f;
        f.pts = GST_BUFFER_PTS(buffer);
        f.duration = GST_BUFFER_DURATION(buffer);
        // The pad hands out its own reference to the event, and the parsed segment points into
        // that event. The start must be copied before the reference is given back.
        if (GstEvent* e = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(e, &segment);
            f.segmentStart = segment->start;
            gst_event_unref(e);
        }
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            GstVideoInfo info;
            if (gst_video_info_from_caps(&info, caps)) {
                f.width = GST_VIDEO_INFO_WIDTH(&info);
                f.height = GST_VIDEO_INFO_HEIGHT(&info);
                f.format = gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info));
            }
            gst_caps_unref(caps);
        }
        f.bytes = qmz::test::bytesOf(buffer);
        // The frame is complete before the lock is taken, so the lock covers only the push.
        const std::lock_guard lock(mutex_);
        (preroll ? prerolled_ : rendered_).push_back(std::move(f));
    }
    std::deque<Frame> takePrerolled() { return take(prerolled_); }
    std::deque<Frame> takeRendered() { return take(rendered_); }

private:
    std::deque<Frame> take(std::deque<Frame>& from) {
        // Swapping under the lock empties the list in one step, so a second call returns only what
        // has come since the first.
        const std::lock_guard lock(mutex_);
        std::deque<Frame> out;
        out.swap(from);
        return out;
    }
    std::mutex mutex_;
    std::deque<Frame> prerolled_;
    std::deque<Frame> rendered_;
};

// A pipeline on one route to a file, ending in a fakesink that hands every frame to Frames.
class RoutePipeline {
public:
    // Builds one of two shapes. The filesrc and uridecodebin routes are written as a launch line
    // that ends in a named fakesink; the playbin routes are single elements that build their own
    // chain and are handed the sink as a property. The path serves the filesrc routes and the URI
    // the rest.
    RoutePipeline(Route route, const std::string& path, const std::string& uri) {
        const char* player = nullptr;
        std::string description;
        switch (route) {
            case Route::Decodebin:
                description = "filesrc location=" + qmz::test::quoted(path) + " ! decodebin";
                break;
            case Route::Decodebin3:
                description = "filesrc location=" + qmz::test::quoted(path) + " ! decodebin3";
                break;
            case Route::Uridecodebin:
                description = "uridecodebin uri=" + qmz::test::quoted(uri);
                break;
            case Route::Uridecodebin3:
                description = "uridecodebin3 uri=" + qmz::test::quoted(uri);
                break;
            case Route::QueueThenQmzdec:
                description = "filesrc location=" + qmz::test::quoted(path) + " ! queue ! qmzdec";
                break;
            case Route::Playbin:
            case Route::PlaybinHttp:
                player = "playbin";
                break;
            case Route::Playbin3:
            case Route::Playbin3Http:
                player = "playbin3";
                break;
        }
        if (player != nullptr) {
            pipeline_ = gst_element_factory_make(player, nullptr);
            sink_ = gst_element_factory_make("fakesink", nullptr);
            // Video only, as the element gives it: no converter between qmzdec and the sink.
            constexpr guint kVideoNativeVideo = 0x1 | 0x40;
            // The URI and the sink are set before the first state change, which is when playbin
            // begins to build its chain.
            g_object_set(pipeline_, "uri", uri.c_str(), "video-sink", sink_, "flags",
                         kVideoNativeVideo, nullptr);
        } else {
            // A demuxer's source pad comes later; gst_parse_launch links it when it appears.
            description += " ! fakesink name=out";
            GError* error = nullptr;
            pipeline_ = gst_parse_launch(description.c_str(), &error);
            // The error is tested rather than the pipeline, because gst_parse_launch can report an
            // error and still return a pipeline.
            if (error != nullptr) {
                ADD_FAILURE() << description << ": " << error->message;
                g_error_free(error);
            }
            // The lookup adds a reference, which is given back at once. In both shapes sink_ is
            // only borrowed, so the destructor releases the pipeline and the bus but not the sink.
            sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
            gst_object_unref(sink_);  // the pipeline holds it
        }
        // Without sync the sink takes frames as fast as they come instead of waiting for the
        // clock. The handoff signals are off by default, and without them no frame would be
        // recorded.
        g_object_set(sink_, "sync", FALSE, "signal-handoffs", TRUE, nullptr);
        // Connected while the pipeline is still stopped, so the first frame cannot slip by
        // unrecorded.
        g_signal_connect(sink_, "handoff", G_CALLBACK(rendered), &frames_);
        g_signal_connect(sink_, "preroll-handoff", G_CALLBACK(prerolled), &frames_);
        bus_ = gst_element_get_bus(pipeline_);
    }
    ~RoutePipeline() {
        // An element must be in the NULL state before its last reference goes. This step also
        // stops the streaming threads, so no handler can touch frames_ when the members are
        // destroyed afterwards.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(bus_);
        gst_object_unref(pipeline_);
    }
    RoutePipeline(const RoutePipeline&) = delete;
    RoutePipeline& operator=(const RoutePipeline&) = delete;

    [[nodiscard]] GstElement* element() const { return pipeline_; }
    Frames& frames() { return frames_; }

    // Changes state and waits until the change is done; false when it failed or an error came.
    bool setState(GstState state) {
        // The change may go on in the background, as going to PAUSED waits for a first frame. The
        // second call waits for it and, when kGiveUp runs out, returns something other than
        // success, which counts as a failure here.
        if (gst_element_set_state(pipeline_, state) == GST_STATE_CHANGE_FAILURE) {
            return false;
        }
        return gst_element_get_state(pipeline_, nullptr, nullptr, kGiveUp) ==
               GST_STATE_CHANGE_SUCCESS;
    }
    // Seeks at normal speed and leaves the stop position alone. A flushing seek makes the sink
    // preroll anew, and the wait lasts until the new frame, or the end of the stream, has reached
    // it. After that the prerolled frame can be taken without a race.
    bool seek(GstFormat format, GstSeekFlags flags, GstSeekType type, gint64 start) {
        if (gst_element_seek(pipeline_, 1.0, format, flags, type, start, GST_SEEK_TYPE_NONE, -1) ==
            FALSE) {
            return false;
        }
        return gst_element_get_state(pipeline_, nullptr, nullptr, kGiveUp) ==
               GST_STATE_CHANGE_SUCCESS;
    }
    // The end of the stream, or the error's text.
    std::string ending() {
        // Other messages met on the way are dropped. A pipeline that hangs yields a null message
        // after kGiveUp, and the text below then makes the comparison with "eos" fail instead of
        // blocking the run.
        GstMessage* m = gst_bus_timed_pop_filtered(
            bus_, kGiveUp, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (m == nullptr) {
            return "neither an end nor an error";
        }
        std::string text = "eos";
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            // Parsing hands over a copy of the error, which has to be freed apart from the
            // message.
            gst_message_parse_error(m, &error, nullptr);
            text = error->message;
            g_error_free(error);
        }
        gst_message_unref(m);
        return text;
    }

private:
    // Static, because GLib calls it through a plain C pointer; the Frames object arrives as the
    // user data given when connecting. It runs on a streaming thread.
    static void rendered(GstElement*, GstBuffer* buffer, GstPad* pad, gpointer frames) {
        static_cast<Frames*>(frames)->add(buffer, pad, false);
    }
    static void prerolled(GstElement*, GstBuffer* buffer, GstPad* pad, gpointer frames) {
        static_cast<Frames*>(frames)->add(buffer, pad, true);
    }
    GstElement* pipeline_ = nullptr;
    GstElement* sink_ = nullptr;
    GstBus* bus_ = nullptr;
    Frames frames_;
};

// A clip written where the route reads it: a local file, or one the HTTP server serves.
class Clip {
public:
    // The counter gives each clip its own name within the process, so clips in the server's shared
    // folder never overwrite one another and no URI is used for two different contents.
    Clip(Route route, const gen::Options& o) {
        static int next = 0;
        const std::string name = "clip" + std::to_string(next++) + ".qmz";
        const TempDir& folder = overHttp(route) ? RangeServer::instance().folder() : local_;
        path_ = qmz::test::writeClip(folder, name, o);
        if (overHttp(route)) {
            uri_ = RangeServer::instance().uri(name);
        } else {
            // The returned string belongs to the caller, so it is copied and freed.
            gchar* uri = g_filename_to_uri(path_.c_str(), nullptr, nullptr);
            uri_ = uri;
            g_free(uri);
        }
    }
    // The server's folder lasts for the whole run, so each clip is removed here rather than left
    // to pile up.
    ~Clip() { std::filesystem::remove(path_); }
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const std::string& uri() const { return uri_; }

private:
    TempDir local_;
    std::string path_;
    std::string uri_;
};

class Routes : public ::testing::TestWithParam<RouteCase> {
protected:
    void SetUp() override {
        if (overHttp(GetParam().route)) {
            // A fatal failure in SetUp keeps the test body from running, so a missing server is
            // reported once and not as a timeout.
            ASSERT_TRUE(RangeServer::instance().running());
        }
    }
};

// Every record once, in order, bit-exact and at its time; the length and seekability as the
// pipeline reports them; then the end.
TEST_P(Routes, PlayEveryRecordExactly) {
    gen::Options o = clipOptions(40, 7);
    o.extraBlocks = 2;
    o.tailBytes = 300;
    const Route route = GetParam().route;
    // Declared before the pipeline and so destroyed after it: the file is removed only when
    // nothing reads it any more.
    const Clip clip(route, o);
    RoutePipeline p(route, clip.path(), clip.uri());
    // Paused first, because the length and the seekability are known only once the stream has
    // prerolled.
    ASSERT_TRUE(p.setState(GST_STATE_PAUSED));
    gint64 duration = 0;
    EXPECT_TRUE(gst_element_query_duration(p.element(), GST_FORMAT_TIME, &duration));
    // Seven records of 78 ms make 546 ms; the 300 tail bytes must add nothing.
    EXPECT_EQ(duration, 7 * static_cast<gint64>(kFrame));
    GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_TIME);
    ASSERT_TRUE(gst_element_query(p.element(), seeking));
    gboolean seekable = FALSE;
    gst_query_parse_seeking(seeking, nullptr, &seekable, nullptr, nullptr);
    gst_query_unref(seeking);
    EXPECT_TRUE(seekable);

    ASSERT_TRUE(p.setState(GST_STATE_PLAYING));
    EXPECT_EQ(p.ending(), "eos");
    // Only the rendered list is used. The first frame is handed over twice, once at preroll and
    // again when playing starts, so adding both lists would count it double.
    const std::deque<Frame> frames = p.frames().takeRendered();
    ASSERT_EQ(frames.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        const Frame& f = frames[static_cast<std::size_t>(i)];
        EXPECT_EQ(f.pts, static_cast<GstClockTime>(i) * kFrame);
        EXPECT_EQ(f.duration, kFrame);
        EXPECT_EQ(f.width, 256);
        EXPECT_EQ(f.height, 40);
        EXPECT_EQ(f.bytes, wordBytes(coreWords(o, i))) << "record " << i;
    }
}

struct SeekCase {
    const char* name;
    GstFormat format;
    // Kept as an int because combining the flags with | gives one in C++; it is cast back when
    // seeking.
    int flags;
    GstSeekType type;
    // Nanoseconds for a TIME seek and a number of records for a DEFAULT one; negative values count
    // back from the end. 118'236'594'301 records of 78 ms come to about 9.2224e18 ns, just below
    // the signed 64-bit limit of about 9.2234e18, while 200'000'000'000 records come to 1.56e19
    // and pass it.
    gint64 target;
    int record;                 // the record shown, or -1: the stream ends
    GstClockTime segmentStart;  // where playback starts counting
};

// Signed, so that the targets counted from the end can be negated.
constexpr gint64 ms(gint64 n) {
    return n * static_cast<gint64>(GST_MSECOND);
}
constexpr GstClockTime at(int record) {
    return static_cast<GstClockTime>(record) * kFrame;
}
// All the flag sets here include a flush, so that a paused pipeline drops its old frame and
// prerolls on the new one.
constexpr int kFlush = GST_SEEK_FLAG_FLUSH;
constexpr int kAccurate = GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE;
// Alone, this goes back to the start of the record. With SNAP_NEAREST the middle of the 78 ms
// span, 39 ms, decides: 40 ms into record 5 goes up to record 6, and 38 ms goes back to 5.
constexpr int kKeyUnit = GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT;
constexpr GstSeekType kSet = GST_SEEK_TYPE_SET;
constexpr GstSeekType kEnd = GST_SEEK_TYPE_END;
// Thirty records of 78 ms last 2340 ms. Counting back 200 ms gives 2140 ms, which lies in record
// 27, from 2106 to 2184 ms; counting back 60'000 ms passes the start and is held at 0.
constexpr int kSeekFrames = 30;

// On a 30-record clip: the record whose 78 ms span holds the target is shown; an accurate seek
// keeps the target as the segment's start, a key-unit seek moves it to the start of the record
// it chose. Positions from the end count back from 30 x 78 ms; frame counts whose times leave
// the 64-bit range are held at its end, so they too lie past the last record.
constexpr SeekCase kSeeks[] = {
    {"accurate_just_inside", GST_FORMAT_TIME, kAccurate, kSet, ms(5 * 78) + 1, 5, at(5) + 1},
    {"accurate_last_nanosecond", GST_FORMAT_TIME, kAccurate, kSet, ms(3 * 78) - 1, 2, at(3) - 1},
    {"accurate_on_a_start", GST_FORMAT_TIME, kAccurate, kSet, ms(3 * 78), 3, at(3)},
    {"plain_flush_mid_record", GST_FORMAT_TIME, kFlush, kSet, ms(10 * 78 + 40), 10,
     at(10) + GST_MSECOND * 40},
    {"key_unit_snaps_back", GST_FORMAT_TIME, kKeyUnit, kSet, ms(5 * 78 + 70), 5, at(5)},
    {"key_unit_snap_after", GST_FORMAT_TIME, kKeyUnit | GST_SEEK_FLAG_SNAP_AFTER, kSet,
     ms(5 * 78) + 1, 6, at(6)},
    {"key_unit_nearest_up", GST_FORMAT_TIME, kKeyUnit | GST_SEEK_FLAG_SNAP_NEAREST, kSet,
     ms(5 * 78 + 40), 6, at(6)},
    {"key_unit_nearest_down", GST_FORMAT_TIME, kKeyUnit | GST_SEEK_FLAG_SNAP_NEAREST, kSet,
     ms(5 * 78 + 38), 5, at(5)},
    {"frames", GST_FORMAT_DEFAULT, kFlush, kSet, 7, 7, at(7)},
    {"inside_the_last_record", GST_FORMAT_TIME, kAccurate, kSet, ms(29 * 78 + 77), 29,
     at(29) + GST_MSECOND * 77},
    {"from_the_end_78_ms", GST_FORMAT_TIME, kAccurate, kEnd, -ms(78), 29, at(29)},
    {"from_the_end_200_ms", GST_FORMAT_TIME, kAccurate, kEnd, -ms(200), 27,
     at(kSeekFrames) - GST_MSECOND * 200},
    {"from_the_end_one_frame", GST_FORMAT_DEFAULT, kFlush, kEnd, -1, 29, at(29)},
    {"from_the_end_before_the_start", GST_FORMAT_TIME, kAccurate, kEnd, -ms(60'000), 0, 0},
    {"at_the_end", GST_FORMAT_TIME, kAccurate, kEnd, 0, -1, 0},
    {"past_the_end", GST_FORMAT_TIME, kAccurate, kSet, ms(kSeekFrames * 78), -1, 0},
    {"frames_far_past_the_end", GST_FORMAT_DEFAULT, kFlush, kSet, 118'236'594'301, -1, 0},
    {"frames_beyond_the_range_of_times", GST_FORMAT_DEFAULT, kFlush, kSet, 200'000'000'000, -1, 0},
};

// Each route is paired with each seek. There is no SetUp here, so the test body checks the server
// itself.
class RouteSeeks : public ::testing::TestWithParam<std::tuple<RouteCase, SeekCase>> {};

TEST_P(RouteSeeks, LandOnTheRecordWhoseSpanHoldsTheTarget) {
    const auto& [routeCase, c] = GetParam();
    if (overHttp(routeCase.route)) {
        ASSERT_TRUE(RangeServer::instance().running());
    }
    const gen::Options o = clipOptions(16, kSeekFrames);
    const Clip clip(routeCase.route, o);
    RoutePipeline p(routeCase.route, clip.path(), clip.uri());
    ASSERT_TRUE(p.setState(GST_STATE_PAUSED));
    (void)p.frames().takePrerolled();
    // The frame prerolled at the start has just been thrown away, so whatever is in the list
    // afterwards came from the seek.
    ASSERT_TRUE(p.seek(c.format, static_cast<GstSeekFlags>(c.flags), c.type, c.target));
    // With no record to show, the seek itself still succeeds, and playing on must reach the end
    // without rendering a single frame.
    if (c.record < 0) {
        EXPECT_TRUE(p.setState(GST_STATE_PLAYING));
        EXPECT_EQ(p.ending(), "eos");
        EXPECT_TRUE(p.frames().takeRendered().empty()) << "a frame after a seek past the end";
        return;
    }
    const std::deque<Frame> shown = p.frames().takePrerolled();
    ASSERT_FALSE(shown.empty());
    // More than one frame may have been prerolled since the list was emptied; the last is the one
    // the pipeline settled on.
    const Frame& f = shown.back();
    EXPECT_EQ(f.record(), c.record);
    EXPECT_EQ(f.pts, at(c.record));
    EXPECT_EQ(f.segmentStart, c.segmentStart);
    EXPECT_EQ(f.bytes, wordBytes(coreWords(o, c.record)));
}

INSTANTIATE_TEST_SUITE_P(Routes, Routes, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Targets, RouteSeeks,
                         ::testing::Combine(::testing::ValuesIn(kRoutes),
                                            ::testing::ValuesIn(kSeeks)),
                         [](const auto& info) {
                             // Joins both names, as in "playbin_http_frames", so that a failure
                             // tells the route and the seek.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
