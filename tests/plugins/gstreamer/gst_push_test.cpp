// The plugin in push mode: the file flows past in pieces of any size (a pipe), so the element
// keeps the header, skips to the records and cuts the stream into them itself.
#include <gst/check/gstharness.h>
#include <unistd.h>

#include <thread>

#include "tests/plugins/gstreamer/gst_test_support.h"
#include "tests/support/sample_files.h"
#include "video/open_check.h"

namespace {

using qmz::test::clipOptions;
using qmz::test::coreWords;
using qmz::test::kFrame;
using qmz::test::wordBytes;
namespace gen = qmz::gen;

// qmzdec between a harness's pads, fed `bytes` in pieces of `chunk` bytes, then EOS.
class Fed {
public:
    Fed(const std::vector<std::uint8_t>& bytes, std::size_t chunk)
        : harness_(gst_harness_new_with_padnames("qmzdec", "sink", nullptr)), bus_(gst_bus_new()) {
        // The source pad appears with the first frame; the harness takes it then.
        g_signal_connect(harness_->element, "pad-added",
                         G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer harness) {
                             gst_harness_add_element_src_pad(static_cast<GstHarness*>(harness),
                                                             pad);
                         }),
                         harness_);
        gst_element_set_bus(harness_->element, bus_);
        gst_harness_set_src_caps_str(harness_, "video/x-qmz");
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            const std::size_t n = std::min(chunk, bytes.size() - at);
            GstBuffer* piece = gst_buffer_new_memdup(bytes.data() + at, n);
            lastFlow_ = gst_harness_push(harness_, piece);
            if (lastFlow_ != GST_FLOW_OK) {
                break;
            }
        }
        gst_harness_push_event(harness_, gst_event_new_eos());
    }
    ~Fed() {
        gst_element_set_bus(harness_->element, nullptr);
        gst_object_unref(bus_);
        gst_harness_teardown(harness_);
    }
    Fed(const Fed&) = delete;
    Fed& operator=(const Fed&) = delete;

    [[nodiscard]] GstHarness* harness() const { return harness_; }
    [[nodiscard]] GstFlowReturn lastFlow() const { return lastFlow_; }

    // Every buffer that came out, in order.
    std::vector<GstBuffer*> takeBuffers() {
        std::vector<GstBuffer*> out;
        while (GstBuffer* b = gst_harness_try_pull(harness_)) {
            out.push_back(b);
        }
        return out;
    }
    // How many buffers came out, letting go of them.
    std::size_t dropBuffers() {
        std::vector<GstBuffer*> out = takeBuffers();
        for (GstBuffer* b : out) {
            gst_buffer_unref(b);
        }
        return out.size();
    }
    bool sawEos() {
        bool eos = false;
        while (GstEvent* e = gst_harness_try_pull_event(harness_)) {
            eos = eos || GST_EVENT_TYPE(e) == GST_EVENT_EOS;
            gst_event_unref(e);
        }
        return eos;
    }
    // The text of the error the element posted, or nothing.
    std::string errorText() {
        std::string text;
        if (GstMessage* m = gst_bus_pop_filtered(bus_, GST_MESSAGE_ERROR)) {
            GError* error = nullptr;
            gst_message_parse_error(m, &error, nullptr);
            text = error->message;
            g_error_free(error);
            gst_message_unref(m);
        }
        return text;
    }

private:
    GstHarness* harness_;
    GstBus* bus_;
    GstFlowReturn lastFlow_ = GST_FLOW_OK;
};

class Pieces : public ::testing::TestWithParam<std::size_t> {};

// Whatever the pieces, every whole record comes out once, exact, at its time; the extra header
// blocks and the tail never show.
TEST_P(Pieces, GiveEveryRecordOnceAndExact) {
    gen::Options o = clipOptions(40, 6);
    o.extraBlocks = 2;
    o.tailBytes = 700;
    Fed fed(gen::makeFile(o), GetParam());
    std::vector<GstBuffer*> out = fed.takeBuffers();
    ASSERT_EQ(out.size(), 6u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(GST_BUFFER_PTS(out[i]), i * kFrame);
        EXPECT_EQ(GST_BUFFER_DURATION(out[i]), kFrame);
        EXPECT_EQ(qmz::test::bytesOf(out[i]), wordBytes(coreWords(o, static_cast<int>(i))))
            << "record " << i;
        gst_buffer_unref(out[i]);
    }
    EXPECT_TRUE(fed.sawEos());
    EXPECT_EQ(fed.errorText(), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, Pieces, ::testing::Values(1, 511, 4096, 10'753, 1 << 20),
                         [](const auto& info) { return std::to_string(info.param) + "Bytes"; });

// Without the size a pipe cannot tell, there is no length to report. A seek goes upstream as a
// byte seek to the record's offset; with an upstream that cannot seek (the harness answers no
// seeking query) the element is not seekable.
TEST(PushMode, KnowsNoDurationAndSeeksUpstreamInBytes) {
    gen::Options o = clipOptions(10, 3);
    o.extraBlocks = 1;
    Fed fed(gen::makeFile(o), 1000);
    GstHarness* h = fed.harness();
    gint64 duration = 0;
    EXPECT_FALSE(gst_pad_peer_query_duration(h->sinkpad, GST_FORMAT_TIME, &duration));
    GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_TIME);
    ASSERT_TRUE(gst_pad_peer_query(h->sinkpad, seeking));
    gboolean seekable = TRUE;
    gst_query_parse_seeking(seeking, nullptr, &seekable, nullptr, nullptr);
    gst_query_unref(seeking);
    EXPECT_FALSE(seekable);

    while (GstEvent* e = gst_harness_try_pull_upstream_event(h)) {
        gst_event_unref(e);
    }
    GstEvent* seek =
        gst_event_new_seek(1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                           2 * static_cast<gint64>(kFrame) + 5, GST_SEEK_TYPE_NONE, -1);
    const guint32 seqnum = gst_event_get_seqnum(seek);
    EXPECT_TRUE(gst_harness_push_upstream_event(h, seek));
    GstEvent* sent = gst_harness_try_pull_upstream_event(h);
    ASSERT_NE(sent, nullptr);
    GstFormat format = GST_FORMAT_UNDEFINED;
    GstSeekType type = GST_SEEK_TYPE_NONE;
    gint64 offset = 0;
    gst_event_parse_seek(sent, nullptr, &format, nullptr, &type, &offset, nullptr, nullptr);
    EXPECT_EQ(format, GST_FORMAT_BYTES);
    EXPECT_EQ(type, GST_SEEK_TYPE_SET);
    EXPECT_EQ(offset, 1024 + 2 * qmz::frameSizeOf(10));
    EXPECT_EQ(gst_event_get_seqnum(sent), seqnum);
    gst_event_unref(sent);
    EXPECT_EQ(fed.dropBuffers(), 3u);
}

// A stream that stops inside a record: the whole records before it, then the end.
TEST(PushMode, ARecordCutShortEndsTheStream) {
    const gen::Options o = clipOptions(30, 5);
    std::vector<std::uint8_t> bytes = gen::makeFile(o);
    bytes.resize(bytes.size() - static_cast<std::size_t>(qmz::frameSizeOf(30)) / 2);
    Fed fed(bytes, 3000);
    EXPECT_EQ(fed.dropBuffers(), 4u);
    EXPECT_TRUE(fed.sawEos());
    EXPECT_EQ(fed.errorText(), "");
}

struct StreamRefusal {
    const char* name;
    std::vector<std::uint8_t> bytes;
    qmz::OpenStatus refusal;
};

// A stream the open check refuses, known only at its end, gives the check's own reason.
TEST(PushMode, RefusesWhatTheOpenCheckRefusesWithItsReason) {
    const StreamRefusal cases[] = {
        {"empty", {}, qmz::OpenStatus::TooShort},
        {"1023_bytes", qmz::test::headerThen({0, 1}, 1023, 0), qmz::OpenStatus::TooShort},
        {"no_whole_frame", qmz::test::headerThen({0, 192}, 512 + 49'000, 1),
         qmz::OpenStatus::NoWholeFrame},
        {"data_offset_past_end", qmz::test::headerThen({65535, 10}, 4096, 3),
         qmz::OpenStatus::NoWholeFrame},
    };
    for (const StreamRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        Fed fed(c.bytes, 700);
        EXPECT_EQ(fed.dropBuffers(), 0u);
        EXPECT_EQ(fed.errorText(), qmz::hostRefusalMessage({c.refusal, {}}, "the stream"));
    }
}

// fdsrc reading a pipe, as `cat clip.qmz | gst-launch-1.0 fdsrc ! decodebin ! ...` does: push
// mode from a real source, found by the typefinder without a length, or named; the same frames
// as from the file.
TEST(PushMode, PlaysFromAPipeThroughFdsrc) {
    const gen::Options o = clipOptions(33, 4);
    const std::vector<std::uint8_t> bytes = gen::makeFile(o);
    for (const char* reader : {"qmzdec", "decodebin"}) {
        SCOPED_TRACE(reader);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread writer([&] {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(ends[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
            ::close(ends[1]);
        });
        {
            qmz::test::Pipeline p("fdsrc fd=" + std::to_string(ends[0]) + " ! " + reader +
                                  " ! appsink name=out sync=false");
            EXPECT_TRUE(p.setState(GST_STATE_PLAYING));
            for (int i = 0; i < 4; ++i) {
                const std::optional<qmz::test::Frame> f = p.next();
                ASSERT_TRUE(f);
                EXPECT_EQ(f->record(), i);
                EXPECT_EQ(f->bytes, wordBytes(coreWords(o, i)));
            }
            EXPECT_FALSE(p.next());
            EXPECT_TRUE(p.ending().eos);
        }
        writer.join();
        ::close(ends[0]);
    }
}

}  // namespace
