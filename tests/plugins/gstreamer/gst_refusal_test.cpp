// Files the player refuses, and every file of the fuzzers' seed corpus, through GStreamer: each
// ends (an error naming the open check's reason, or the end of the stream after exact frames),
// never hangs, and under the sanitizer build never touches memory it should not.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "tests/plugins/gstreamer/gst_test_support.h"
#include "tests/support/case_name.h"
#include "tests/support/sample_files.h"
#include "video/memory_source.h"
#include "video/open_check.h"

namespace {

namespace fs = std::filesystem;
using qmz::test::Pipeline;
using qmz::test::PrintTo;
using qmz::test::TempDir;

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

struct Hostile {
    const char* name;
    std::optional<qmz::OpenStatus> refusal;  // none: refused before the open check, by the source
};

class HostileFile : public ::testing::TestWithParam<Hostile> {
protected:
    // The player's table of refused files, under a .qmz name.
    std::string prepare(const std::string& kind) { return qmz::test::makeRefusedFile(dir, kind); }

    TempDir dir;
};

// Through qmzdec named in the pipeline and through decodebin, each ends in an error; where the
// open check refuses the file, the error is a demux error whose text is the check's own, naming
// the file, with what the check saw as its debug string.
TEST_P(HostileFile, EndsInAnErrorCarryingTheReason) {
    const Hostile& c = GetParam();
    if (std::string(c.name) == "unreadable" && ::geteuid() == 0) {
        GTEST_SKIP() << "running as root, which can read a file without read permission";
    }
    const std::string path = prepare(c.name);
    const std::string source = "filesrc location=" + qmz::test::quoted(path);
    for (const std::string& description : {source + " ! qmzdec ! appsink name=out sync=false",
                                           source + " ! decodebin ! appsink name=out sync=false"}) {
        SCOPED_TRACE(description);
        Pipeline p(description);
        gst_element_set_state(p.element(), GST_STATE_PLAYING);
        const qmz::test::Ending ending = p.ending();
        EXPECT_TRUE(ending.error);
        if (c.refusal) {
            EXPECT_EQ(ending.message, qmz::hostRefusalMessage({*c.refusal, {}}, path));
            // A damaged file, as players show it, not a type no plugin handles.
            EXPECT_EQ(ending.domain, GST_STREAM_ERROR);
            EXPECT_EQ(ending.code, GST_STREAM_ERROR_DEMUX);
            EXPECT_NE(ending.debug.find("bytes"), std::string::npos) << ending.debug;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileFile,
    ::testing::Values(Hostile{"missing", std::nullopt}, Hostile{"directory", std::nullopt},
                      Hostile{"device", std::nullopt}, Hostile{"unreadable", std::nullopt},
                      Hostile{"1023_bytes", qmz::OpenStatus::TooShort},
                      Hostile{"no_whole_frame", qmz::OpenStatus::NoWholeFrame},
                      Hostile{"data_offset_past_end", qmz::OpenStatus::NoWholeFrame},
                      Hostile{"no_rows", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty file holds nothing to find a type in; named to qmzdec it is too short.
TEST(HostileFile, AnEmptyFileEndsInAnError) {
    TempDir dir;
    const std::string path = dir.file("empty.qmz");
    writeBytes(path, {});
    Pipeline viaDecodebin("filesrc location=" + qmz::test::quoted(path) +
                          " ! decodebin ! appsink name=out");
    gst_element_set_state(viaDecodebin.element(), GST_STATE_PLAYING);
    EXPECT_TRUE(viaDecodebin.ending().error);
    Pipeline named("filesrc location=" + qmz::test::quoted(path) + " ! qmzdec ! appsink name=out");
    gst_element_set_state(named.element(), GST_STATE_PLAYING);
    const qmz::test::Ending ending = named.ending();
    EXPECT_TRUE(ending.error);
    EXPECT_EQ(ending.message, qmz::hostRefusalMessage({qmz::OpenStatus::TooShort, {}}, path));
}

// The core's picture of record `index` of a file held in memory, in 32-bit words.
std::vector<std::uint8_t> recordWords(const std::vector<std::uint8_t>& file,
                                      const qmz::FrameGeometry& g, int index) {
    const auto from = static_cast<std::size_t>(qmz::frameOffset(g, index));
    const std::span<const std::uint8_t> record(file.data() + from,
                                               static_cast<std::size_t>(g.frameSize));
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(qmz::kFrameWidth * g.frameHeight));
    qmz::decodeFrame(record, g.frameHeight, [&frame](int row) {
        return frame.data() + static_cast<std::ptrdiff_t>(row) * qmz::kFrameWidth;
    });
    std::vector<std::uint32_t> words(frame.size());
    qmz::widenRow(frame, words);
    return qmz::test::wordBytes(words);
}

// Every seed of the fuzzers, under a .qmz name, through decodebin: a file the core plays gives
// exactly its records and ends; any other ends in an error.
TEST(SeedCorpus, EveryFileEndsCleanlyWithTheCoresFrames) {
    TempDir dir;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(QMZ_VIDEO_SEEDS)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        qmz::MemorySource source(bytes);
        const qmz::CheckedFile checked = qmz::checkFile(source);
        const std::string path = dir.file("seed.qmz");
        fs::copy_file(entry.path(), path, fs::copy_options::overwrite_existing);

        Pipeline p(qmz::test::throughDecodebin(path));
        gst_element_set_state(p.element(), GST_STATE_PLAYING);
        if (checked.status == qmz::OpenStatus::Playing && checked.geometry.frameHeight > 0) {
            for (int i = 0; i < checked.geometry.frameCount; ++i) {
                const std::optional<qmz::test::Frame> f = p.next();
                ASSERT_TRUE(f) << "record " << i;
                EXPECT_EQ(f->record(), i);
                EXPECT_EQ(f->bytes, recordWords(bytes, checked.geometry, i)) << "record " << i;
            }
            EXPECT_FALSE(p.next());
            EXPECT_TRUE(p.ending().eos);
        } else {
            EXPECT_TRUE(p.ending().error);
        }
        ++files;
    }
    EXPECT_GT(files, 10);
}

}  // namespace
