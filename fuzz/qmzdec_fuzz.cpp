// Fuzz target: qmzdec's events and queries, on a QMZ file read in pull mode (filesrc ! qmzdec)
// or in push mode (filesrc ! queue ! qmzdec, where seeks become byte seeks upstream): seeks of
// every kind with any rate, format, flags, types and positions, conversions and queries with
// any values, state changes and frames taken in between.
//
// Input layout:
//   byte 0            bit 0: push mode (a queue before qmzdec)
//   byte 1            number of operations (at most kMaxOperations are run)
//   operations        kOperationSize bytes each: kind, a, b, c, then two little-endian 64-bit
//                     values v1, v2; kind % 5: 0 seek (start type a % 3 and stop type
//                     (a >> 2) % 3 of none, set, end; format b & 15 and rate b >> 4 of the
//                     tables below; flags c, bit by bit; start v1, stop v2), 1 conversion (from
//                     format a to format b of v1), 2 query (position, duration or seeking by b,
//                     in format a), 3 state (playing when a is odd, else paused), 4 take a % 4
//                     frames
//   the rest          the file
//
// Checked beyond memory errors: nothing hangs (every state change settles within kSettle, or an
// error ends it, or a segment seek's ended segment leaves a paused sink waiting for the next
// seek); a conversion from frames to time answers exactly when the product fits in 64 bits, and
// then with it; one from time to frames divides; and on a file the core plays, a plain accurate
// flushing seek to a time shows the record whose span holds it, or ends past the last record.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "fuzz/fuzz_check.h"
#include "plugins/gstreamer/qmzdec.h"
#include "video/memory_source.h"
#include "video/open_check.h"
#include "video/video_file.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kOperationSize = 20;
constexpr std::size_t kMaxOperations = 24;
constexpr GstClockTime kSettle = 10 * GST_SECOND;
constexpr gint64 kFrameNanoseconds = qmz::kFrameMilliseconds * GST_MSECOND;

// The folder holding the registry, the system plugins used and the file, removed at exit.
fs::path& home() {
    static fs::path path;
    return path;
}

void removeHome() {
    std::error_code ignored;
    fs::remove_all(home(), ignored);
}

std::uint64_t little64(std::span<const std::uint8_t> bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        v |= std::uint64_t{bytes[i]} << (8 * i);
    }
    return v;
}

struct Operation {
    std::uint8_t kind = 0;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint8_t c = 0;
    gint64 v1 = 0;
    gint64 v2 = 0;
};

constexpr GstFormat kFormats[] = {GST_FORMAT_TIME, GST_FORMAT_DEFAULT, GST_FORMAT_BYTES,
                                  GST_FORMAT_PERCENT, GST_FORMAT_BUFFERS};
constexpr GstSeekType kTypes[] = {GST_SEEK_TYPE_NONE, GST_SEEK_TYPE_SET, GST_SEEK_TYPE_END};
constexpr GstSeekFlags kFlagBits[] = {GST_SEEK_FLAG_FLUSH,       GST_SEEK_FLAG_ACCURATE,
                                      GST_SEEK_FLAG_KEY_UNIT,    GST_SEEK_FLAG_SEGMENT,
                                      GST_SEEK_FLAG_SNAP_BEFORE, GST_SEEK_FLAG_SNAP_AFTER,
                                      GST_SEEK_FLAG_TRICKMODE,   GST_SEEK_FLAG_INSTANT_RATE_CHANGE};
constexpr double kRates[] = {1.0, 2.0, 0.5, -1.0, -1e300, 1e300};

template <class T, std::size_t N>
const T& pick(const T (&values)[N], std::uint8_t byte) {
    return values[byte % N];
}

GstSeekFlags flagsOf(std::uint8_t bits) {
    int flags = 0;
    for (std::size_t i = 0; i < std::size(kFlagBits); ++i) {
        if ((bits >> i) & 1U) {
            flags |= kFlagBits[i];
        }
    }
    return static_cast<GstSeekFlags>(flags);
}

class Run {
public:
    Run(const std::string& path, bool push, std::optional<qmz::FrameGeometry> plays)
        : push_(push), plays_(plays) {
        const std::string description = "filesrc location=\"" + path + "\" ! " +
                                        (push ? "queue ! " : "") +
                                        "qmzdec name=dec ! appsink name=out sync=false " +
                                        // Frames nobody takes must not hold the end of the
                                        // stream back (appsink waits for them by default).
                                        "wait-on-eos=false max-buffers=1 drop=true";
        pipeline_ = gst_parse_launch(description.c_str(), nullptr);
        QMZ_FUZZ_CHECK(pipeline_ != nullptr, "the pipeline is made");
        dec_ = gst_bin_get_by_name(GST_BIN(pipeline_), "dec");
        sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
        setState(GST_STATE_PAUSED);
    }
    ~Run() {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(sink_);
        gst_object_unref(dec_);
        gst_object_unref(pipeline_);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void apply(const Operation& op) {
        switch (op.kind % 5) {
            case 0:
                seek(op);
                break;
            case 1:
                convert(pick(kFormats, op.a), op.v1, pick(kFormats, op.b));
                break;
            case 2:
                query(op);
                break;
            case 3:
                setState((op.a & 1U) != 0 ? GST_STATE_PLAYING : GST_STATE_PAUSED);
                break;
            default:
                for (int i = 0; i < op.a % 4; ++i) {
                    if (GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 0)) {
                        gst_sample_unref(s);
                    }
                }
                break;
        }
    }

private:
    // Waits for a state change to settle, or for the error that stops it (a refused file): it
    // never hangs.
    void setState(GstState state) {
        gst_element_set_state(pipeline_, state);
        settle();
    }
    void settle() {
        constexpr GstClockTime kSlice = 10 * GST_MSECOND;
        // Once a segment seek's segment has ended, a sink that has to preroll again (paused
        // after playing) waits for the application's next seek, as behind any demuxer: that is
        // no hang of the element's making.
        constexpr GstClockTime kSegmentWait = 200 * GST_MSECOND;
        const GstClockTime limit = segmentSeek_ ? kSegmentWait : kSettle;
        for (GstClockTime waited = 0; waited < limit; waited += kSlice) {
            if (gst_element_get_state(pipeline_, nullptr, nullptr, kSlice) !=
                GST_STATE_CHANGE_ASYNC) {
                return;
            }
            GstBus* bus = gst_element_get_bus(pipeline_);
            while (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
                errored_ = true;
                gst_message_unref(m);
            }
            gst_object_unref(bus);
            if (errored_) {
                return;
            }
        }
        QMZ_FUZZ_CHECK(segmentSeek_, "a state change settles or an error says why not");
    }

    void seek(const Operation& op) {
        GstSeekType startType = pick(kTypes, op.a);
        GstSeekType stopType = pick(kTypes, static_cast<std::uint8_t>(op.a >> 2));
        const GstFormat format = pick(kFormats, static_cast<std::uint8_t>(op.b & 0x0fU));
        const double rate = pick(kRates, static_cast<std::uint8_t>(op.b >> 4));
        GstSeekFlags flags = flagsOf(op.c);
        if ((flags & GST_SEEK_FLAG_INSTANT_RATE_CHANGE) != 0) {
            // GStreamer makes such a seek only without positions and without a flush.
            startType = stopType = GST_SEEK_TYPE_NONE;
            flags = static_cast<GstSeekFlags>(flags & ~GST_SEEK_FLAG_FLUSH);
        }
        const bool sent = gst_element_seek(pipeline_, rate, format, flags, startType, op.v1,
                                           stopType, op.v2) != FALSE;
        if (stopType != GST_SEEK_TYPE_NONE || (flags & GST_SEEK_FLAG_SEGMENT) != 0) {
            plainSegment_ = false;  // a stop or a segment seek stays; the check below assumes none
        }
        if (sent && (flags & GST_SEEK_FLAG_SEGMENT) != 0) {
            segmentSeek_ = true;
        }
        if (!sent || (flags & GST_SEEK_FLAG_FLUSH) == 0) {
            return;
        }
        settle();
        const bool checkable = plays_ && !errored_ && plainSegment_ && rate == 1.0 &&
                               format == GST_FORMAT_TIME && startType == GST_SEEK_TYPE_SET &&
                               flags == (GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE) &&
                               op.v1 >= 0;
        if (!checkable) {
            return;
        }
        GstState current = GST_STATE_NULL;
        gst_element_get_state(pipeline_, &current, nullptr, 0);
        if (current != GST_STATE_PAUSED) {
            return;  // playing on, the sink has moved past the frame shown
        }
        const std::int64_t record = op.v1 / kFrameNanoseconds;
        GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink_), 0);
        if (record >= plays_->frameCount) {
            QMZ_FUZZ_CHECK(sample == nullptr, "a seek past the last record shows nothing");
            return;
        }
        QMZ_FUZZ_CHECK(sample != nullptr, "a seek inside the file shows a frame");
        const GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(sample));
        gst_sample_unref(sample);
        QMZ_FUZZ_CHECK(pts == static_cast<GstClockTime>(record * kFrameNanoseconds),
                       "the frame shown is the record whose span holds the target");
    }

    void convert(GstFormat from, gint64 value, GstFormat to) {
        GstPad* src = gst_element_get_static_pad(dec_, "src");
        if (src == nullptr) {
            return;  // not opened: there is no source pad to ask
        }
        gint64 result = 0;
        const bool answered = gst_pad_query_convert(src, from, value, to, &result) != FALSE;
        gst_object_unref(src);
        if (from == to || value == -1) {
            return;
        }
        if (from == GST_FORMAT_DEFAULT && to == GST_FORMAT_TIME) {
            gint64 product = 0;
            const bool fits = !__builtin_mul_overflow(value, kFrameNanoseconds, &product);
            QMZ_FUZZ_CHECK(answered == fits, "frames convert to time exactly when they fit");
            QMZ_FUZZ_CHECK(!answered || result == product, "frames x 78 ms");
        } else if (from == GST_FORMAT_TIME && to == GST_FORMAT_DEFAULT) {
            QMZ_FUZZ_CHECK(answered && result == value / kFrameNanoseconds, "time / 78 ms");
        }
    }

    void query(const Operation& op) {
        const GstFormat format = pick(kFormats, op.a);
        gint64 value = 0;
        switch (op.b % 3) {
            case 0:
                (void)gst_element_query_position(pipeline_, format, &value);
                break;
            case 1:
                if (gst_element_query_duration(pipeline_, format, &value) && plays_ &&
                    format == GST_FORMAT_DEFAULT && !push_) {
                    QMZ_FUZZ_CHECK(value == plays_->frameCount, "the duration in frames");
                }
                break;
            default: {
                GstQuery* q = gst_query_new_seeking(format);
                (void)gst_element_query(pipeline_, q);
                gst_query_unref(q);
                break;
            }
        }
    }

    bool push_;
    std::optional<qmz::FrameGeometry> plays_;
    bool plainSegment_ = true;
    bool errored_ = false;
    bool segmentSeek_ = false;  // a segment seek has been accepted
    GstElement* pipeline_ = nullptr;
    GstElement* dec_ = nullptr;
    GstElement* sink_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // A registry of its own, holding only what these pipelines use and this build's element:
    // an installed QMZ plugin must not stand in for the code under test.
    std::string pattern = (fs::temp_directory_path() / "qmzdec_fuzz.XXXXXX").string();
    QMZ_FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "a scratch folder");
    home() = pattern;
    std::atexit(removeHome);
    const fs::path system = home() / "system";
    fs::create_directory(system);
    for (const char* name : {"libgstcoreelements.so", "libgstapp.so"}) {
        std::error_code ignored;
        fs::create_symlink(fs::path(QMZ_GST_SYSTEM_PLUGINS) / name, system / name, ignored);
    }
    setenv("GST_REGISTRY", (home() / "registry.bin").c_str(), 1);
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", system.c_str(), 1);
    setenv("GST_PLUGIN_PATH_1_0", "", 1);
    setenv("GST_PLUGIN_PATH", "", 1);
    setenv("GST_REGISTRY_FORK", "no", 1);
    gst_init(nullptr, nullptr);
    QMZ_FUZZ_CHECK(gst_element_register(nullptr, "qmzdec", GST_RANK_NONE, QMZ_TYPE_DEC) != FALSE,
                   "qmzdec registers");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const bool push = (data[0] & 1U) != 0;
    const std::size_t count = std::min<std::size_t>(data[1], kMaxOperations);
    std::size_t at = 2;
    std::array<Operation, kMaxOperations> ops{};
    std::size_t n = 0;
    for (; n < count && at + kOperationSize <= size; ++n, at += kOperationSize) {
        const std::span<const std::uint8_t> op(data + at, kOperationSize);
        ops[n] = {op[0],
                  op[1],
                  op[2],
                  op[3],
                  static_cast<gint64>(little64(op.subspan(4))),
                  static_cast<gint64>(little64(op.subspan(12)))};
    }
    const std::span<const std::uint8_t> file(data + at, size - at);
    const std::string path = (home() / "input.qmz").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));

    std::optional<qmz::FrameGeometry> plays;
    qmz::MemorySource source(std::vector<std::uint8_t>(file.begin(), file.end()));
    const qmz::CheckedFile checked = qmz::checkFile(source);
    if (checked.status == qmz::OpenStatus::Playing && checked.geometry.frameHeight > 0) {
        plays = checked.geometry;
    }
    {
        Run run(path, push, plays);
        for (std::size_t i = 0; i < n; ++i) {
            run.apply(ops[i]);
        }
    }
    return 0;
}
