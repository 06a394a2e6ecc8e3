// The VLC module inside VLC itself: libvlc, in this process, loads the freshly built module (and
// VLC's own decoder, scene filter and dummy outputs) and plays generated files. VLC's scene filter
// writes each picture it shows as a PNG, which must be exactly the record's frame in the player's
// colours. libvlc, unlike the vlc program, runs as root, and in the sanitizer build the module runs
// instrumented in this process.
#include <vlc/vlc.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generator/qmz_generator.h"
#include "tests/support/expected_frame.h"
#include "tests/support/sample_files.h"
#include "tests/support/temp_dir.h"
#include "video/file_reader.h"
#include "video/open_check.h"

namespace {

namespace fs = std::filesystem;
using qmz::test::expectedImage;
using qmz::test::randomFile;
using qmz::test::TempDir;

// Only a guard against a VLC that never ends: every wait below ends on an event from VLC.
constexpr auto kGuard = std::chrono::seconds(60);
constexpr std::int64_t kFrameMs = qmz::kFrameMilliseconds;
// Two ways VLC itself loses pictures of any source, which the checks below allow and no more:
// - it ends the input once its decoder has handed the last pictures to the video output, which
//   closes before showing those still waiting for their time (at most two, at the end only);
// - it may rebuild its filter chain after the first picture, and the new scene filter numbers its
//   files from 1 again, so the second picture's file replaces the first's.
constexpr int kUnshownAtEnd = 2;
constexpr int kLostAtStart = 1;

// What the player last reported, guarded for libvlc's event thread.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    bool paused = false;
    bool ended = false;
    bool failed = false;
};

void onEvent(const libvlc_event_t* event, void* data) {
    auto* events = static_cast<Events*>(data);
    {
        const std::lock_guard lock(events->mutex);
        switch (event->type) {
            case libvlc_MediaPlayerPaused:
                events->paused = true;
                break;
            case libvlc_MediaPlayerEndReached:
                events->ended = true;
                break;
            case libvlc_MediaPlayerEncounteredError:
                events->failed = true;
                break;
            default:
                break;
        }
    }
    events->changed.notify_all();
}

// What VLC told the person (its error dialogs) and wrote to its log, for one instance.
struct Reports {
    struct Dialog {
        std::string title;
        std::string text;
    };
    struct Line {
        int level = 0;
        std::string module;
        std::string text;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Dialog> dialogs;
    std::vector<Line> log;

    // Whether a line of the log met `wanted` before the guard ran out.
    template <typename Wanted>
    [[nodiscard]] bool waitForLine(Wanted wanted) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kGuard,
                                [&] { return std::any_of(log.begin(), log.end(), wanted); });
    }

    std::vector<Dialog> dialogsSoFar() {
        const std::lock_guard lock(mutex);
        return dialogs;
    }
    std::vector<Line> logSoFar() {
        const std::lock_guard lock(mutex);
        return log;
    }
};

void onDialogError(void* data, const char* title, const char* text) {
    auto* reports = static_cast<Reports*>(data);
    const std::lock_guard lock(reports->mutex);
    reports->dialogs.push_back({title, text});
}

void onLog(void* data, int level, const libvlc_log_t* context, const char* format, va_list args) {
    constexpr std::size_t kLongestLine = 4096;
    char text[kLongestLine];
    std::vsnprintf(text, sizeof text, format, args);
    const char* module = nullptr;
    const char* file = nullptr;
    unsigned line = 0;
    libvlc_log_get_context(context, &module, &file, &line);
    auto* reports = static_cast<Reports*>(data);
    {
        const std::lock_guard lock(reports->mutex);
        reports->log.push_back({level, module != nullptr ? module : "", text});
    }
    reports->changed.notify_all();
}

// One libvlc instance with the module's folder on VLC's plugin path, no display or sound, every
// shown picture written to `scenes`, and no picture dropped for being late (the machine running
// the tests may be busy).
class Vlc {
public:
    // `modules`: VLC's plugin path, the freshly built module's folder unless told otherwise.
    explicit Vlc(const fs::path& scenes, const std::string& modules = QMZ_VLC_MODULE_DIR) {
        setenv("VLC_PLUGIN_PATH", modules.c_str(), 1);
        const std::string path = "--scene-path=" + scenes.string();
        const char* args[] = {"--intf=dummy",
                              "--vout=dummy",
                              "--aout=dummy",
                              "--no-video-title-show",
                              "--no-drop-late-frames",
                              "--no-skip-frames",
                              "--video-filter=scene",
                              "--scene-format=png",
                              "--scene-ratio=1",
                              path.c_str(),
                              "--quiet"};
        instance_ = libvlc_new(static_cast<int>(std::size(args)), args);
    }
    ~Vlc() { close(); }

    // Stops and ends VLC with all its threads: the video output writes its pictures on its own
    // thread, which may still be at work when the playback reports its end.
    void close() {
        if (player_ != nullptr) {
            libvlc_media_player_stop(player_);
            libvlc_media_player_release(player_);
            player_ = nullptr;
        }
        if (instance_ != nullptr) {
            libvlc_release(instance_);
            instance_ = nullptr;
        }
    }
    Vlc(const Vlc&) = delete;
    Vlc& operator=(const Vlc&) = delete;

    [[nodiscard]] bool ready() const { return instance_ != nullptr; }

    // VLC's error dialogs and every line of its log go to `reports` from here on.
    void reportTo(Reports& reports) {
        // Only errors are answered; VLC asks nothing else of a provider without the others.
        static const libvlc_dialog_cbs kDialogs = {.pf_display_error = onDialogError,
                                                   .pf_display_login = nullptr,
                                                   .pf_display_question = nullptr,
                                                   .pf_display_progress = nullptr,
                                                   .pf_cancel = nullptr,
                                                   .pf_update_progress = nullptr};
        libvlc_dialog_set_callbacks(instance_, &kDialogs, &reports);
        libvlc_log_set(instance_, onLog, &reports);
    }

    // Starts `file` with media options such as ":start-paused".
    void play(const std::string& file, const std::vector<std::string>& options = {}) {
        libvlc_media_t* media = libvlc_media_new_path(instance_, file.c_str());
        for (const std::string& option : options) {
            libvlc_media_add_option(media, option.c_str());
        }
        player_ = libvlc_media_player_new_from_media(media);
        libvlc_media_release(media);
        libvlc_event_manager_t* manager = libvlc_media_player_event_manager(player_);
        for (const libvlc_event_e type : {libvlc_MediaPlayerPaused, libvlc_MediaPlayerEndReached,
                                          libvlc_MediaPlayerEncounteredError}) {
            libvlc_event_attach(manager, type, onEvent, &events_);
        }
        if (height_ > 0) {
            startCapture();
        }
        libvlc_media_player_play(player_);
    }

    // Whether the playback ended (at the end or in an error) before the guard ran out.
    [[nodiscard]] bool waitForEnd() {
        std::unique_lock lock(events_.mutex);
        return events_.changed.wait_for(lock, kGuard,
                                        [&] { return events_.ended || events_.failed; });
    }
    [[nodiscard]] bool waitForPause() {
        std::unique_lock lock(events_.mutex);
        return events_.changed.wait_for(lock, kGuard, [&] { return events_.paused; });
    }
    [[nodiscard]] bool failed() {
        const std::lock_guard lock(events_.mutex);
        return events_.failed;
    }

    // Instead of the dummy output, hand each shown picture to this program (VLC's vmem output),
    // which keeps the order exact however VLC rebuilds its filters. Call before play().
    void captureShownPictures(int height) { height_ = height; }
    [[nodiscard]] std::vector<QImage> captured() {
        const std::lock_guard lock(captureMutex_);
        return captured_;
    }
    // Waits until more than `count` pictures were shown; false if none came.
    [[nodiscard]] bool waitForPictures(std::size_t count) {
        std::unique_lock lock(captureMutex_);
        return shown_.wait_for(lock, kGuard, [&] { return captured_.size() > count; });
    }

    libvlc_media_player_t* player() { return player_; }

private:
    static void* lockPicture(void* data, void** planes) {
        auto* self = static_cast<Vlc*>(data);
        planes[0] = self->frame_.bits();
        return nullptr;
    }
    static void showPicture(void* data, void*) {
        auto* self = static_cast<Vlc*>(data);
        {
            const std::lock_guard lock(self->captureMutex_);
            self->captured_.push_back(self->frame_.copy());
        }
        self->shown_.notify_all();
    }
    void startCapture() {
        frame_ = QImage(256, height_, QImage::Format_RGB32);
        libvlc_video_set_callbacks(player_, lockPicture, nullptr, showPicture, this);
        libvlc_video_set_format(player_, "RV32", 256, static_cast<unsigned>(height_),
                                static_cast<unsigned>(frame_.bytesPerLine()));
    }

    int height_ = 0;
    QImage frame_;
    std::mutex captureMutex_;
    std::condition_variable shown_;
    std::vector<QImage> captured_;

    libvlc_instance_t* instance_ = nullptr;
    libvlc_media_player_t* player_ = nullptr;
    Events events_;
};

// The pictures the scene filter wrote, in the order it numbered them.
std::vector<QImage> scenePictures(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<QImage> pictures;
    for (const fs::path& file : files) {
        pictures.push_back(
            QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32));
    }
    return pictures;
}

// Every record of the file as the player colours it.
std::vector<QImage> expectedPictures(const qmz::gen::Options& options) {
    std::vector<QImage> pictures;
    for (int record = 0; record < options.frames; ++record) {
        pictures.push_back(expectedImage(options, record).convertToFormat(QImage::Format_RGB32));
    }
    return pictures;
}

// Which record a shown picture is; none when it is no record's frame.
std::optional<int> recordOf(const QImage& picture, const std::vector<QImage>& records) {
    const auto found = std::find(records.begin(), records.end(), picture);
    if (found == records.end()) {
        return std::nullopt;
    }
    return static_cast<int>(found - records.begin());
}

// `shown` must be records from..end-1 in order, short of at most kLostAtStart at the start and
// `unshownAtEnd` at the end.
void expectRun(const std::vector<int>& shown, int from, int end, int unshownAtEnd = kUnshownAtEnd) {
    ASSERT_FALSE(shown.empty());
    EXPECT_GE(shown.front(), from);
    EXPECT_LE(shown.front(), from + kLostAtStart);
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i], shown[i - 1] + 1)
            << "picture " << i + 1 << " after record " << shown[i - 1];
    }
    EXPECT_LT(shown.back(), end);
    EXPECT_GE(shown.back(), end - 1 - unshownAtEnd);
}

class VlcModuleTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path scenes = dir.path() / "scenes";

    void SetUp() override { fs::create_directory(scenes); }

    std::string makeFile(const std::string& name, const qmz::gen::Options& options) {
        const std::string path = dir.file(name);
        const std::string error = qmz::gen::writeFile(path, options);
        EXPECT_EQ(error, "");
        return path;
    }

    // The records the shown pictures are, in order; fails the test on a picture that is none.
    std::vector<int> shownRecords(const qmz::gen::Options& options) {
        const std::vector<QImage> records = expectedPictures(options);
        std::vector<int> shown;
        for (const QImage& picture : scenePictures(scenes)) {
            const std::optional<int> record = recordOf(picture, records);
            EXPECT_TRUE(record.has_value())
                << "picture " << shown.size() + 1 << " is no record's frame";
            shown.push_back(record.value_or(-1));
        }
        return shown;
    }
};

TEST_F(VlcModuleTest, ShowsEveryRecordExactlyAndInOrderAndReportsTheLength) {
    const qmz::gen::Options o = randomFile(40, 12);
    const std::string file = makeFile("clip.qmz", o);
    Vlc vlc(scenes);
    ASSERT_TRUE(vlc.ready());
    vlc.play(file);
    ASSERT_TRUE(vlc.waitForEnd());
    EXPECT_FALSE(vlc.failed());
    EXPECT_EQ(libvlc_media_player_get_length(vlc.player()), o.frames * kFrameMs);
    vlc.close();

    expectRun(shownRecords(o), 0, o.frames);
}

TEST_F(VlcModuleTest, EveryHeightKeepsItsRows) {
    // A single row and the tallest frame: the block's size and the picture's lines follow the file.
    for (const int height : {1, 255}) {
        SCOPED_TRACE(height);
        const qmz::gen::Options o = randomFile(height, 6, 11);
        fs::remove_all(scenes);
        fs::create_directory(scenes);
        Vlc vlc(scenes);
        ASSERT_TRUE(vlc.ready());
        // Appended, not joined with +, which g++ 12 takes for overlapping copies (-Wrestrict).
        std::string name = "h";
        name.append(std::to_string(height)).append(".qmz");
        vlc.play(makeFile(name, o));
        ASSERT_TRUE(vlc.waitForEnd());
        vlc.close();
        expectRun(shownRecords(o), 0, o.frames);
    }
}

// A seek from the paused start, by time (the record whose 78 ms span holds the time) and by
// position (through the time it stands for).
struct Seek {
    const char* what;
    std::int64_t timeMs;  // used when position < 0
    float position;
    int record;
};

TEST_F(VlcModuleTest, SeeksLandOnTheRecordWhoseSpanHoldsTheTarget) {
    const qmz::gen::Options o = randomFile(20, 12, 5);  // 936 ms
    const Seek seeks[] = {
        {"time at a record's start", 5 * kFrameMs, -1.0f, 5},
        {"time 1 ms before it", 5 * kFrameMs - 1, -1.0f, 4},
        {"time inside the last record", 11 * kFrameMs + 40, -1.0f, 11},
        {"position one half (468 ms)", 0, 0.5f, 6},
        {"position 0.49 (458.6 ms)", 0, 0.49f, 5},
    };
    const std::string file = makeFile("seek.qmz", o);
    for (const Seek& seek : seeks) {
        SCOPED_TRACE(seek.what);
        fs::remove_all(scenes);
        fs::create_directory(scenes);
        Vlc vlc(scenes);
        ASSERT_TRUE(vlc.ready());
        vlc.captureShownPictures(o.frameHeight);
        vlc.play(file, {":start-paused"});
        ASSERT_TRUE(vlc.waitForPause());
        const std::size_t beforeSeek = vlc.captured().size();
        if (seek.position < 0) {
            libvlc_media_player_set_time(vlc.player(), seek.timeMs);
        } else {
            libvlc_media_player_set_position(vlc.player(), seek.position);
        }
        // Paused, VLC shows the picture a seek lands on at once.
        ASSERT_TRUE(vlc.waitForPictures(beforeSeek));
        libvlc_media_player_set_pause(vlc.player(), 0);
        ASSERT_TRUE(vlc.waitForEnd());
        vlc.close();

        const std::vector<QImage> records = expectedPictures(o);
        std::vector<int> shown;
        for (const QImage& picture : vlc.captured()) {
            shown.push_back(recordOf(picture, records).value_or(-1));
        }
        const std::string all = ::testing::PrintToString(shown);
        ASSERT_GT(shown.size(), beforeSeek);
        for (std::size_t i = 0; i < beforeSeek; ++i) {
            EXPECT_EQ(shown[i], static_cast<int>(i)) << all;
        }
        EXPECT_EQ(shown[beforeSeek], seek.record) << all;
        // Then on in order; a still picture (paused, or the last) may be shown again.
        for (std::size_t i = beforeSeek + 1; i < shown.size(); ++i) {
            EXPECT_TRUE(shown[i] == shown[i - 1] || shown[i] == shown[i - 1] + 1) << all;
        }
        EXPECT_GE(shown.back(), o.frames - 1 - kUnshownAtEnd) << all;
    }
}

// A file named .qmz that the module cannot play is the module's: VLC shows the reason in its
// error dialog, once, and writes it to the log once, and no other reader takes the file (VLC's
// MPEG-PS reader would, and play nothing without a word). VLC here has the module twice, as when
// the package is installed and a build folder is on VLC_PLUGIN_PATH: the first refusal ends the
// search, so the second copy never repeats it.
struct Refusal {
    const char* what;
    qmz::gen::Options file;
    std::uint64_t cutTo;  // 0: as written
    // The reason for a file at `path`.
    std::string (*reason)(const std::string& path);
};

constexpr const char* kRefusalTitle = "Cannot play the QMZ file";

std::string noWholeFrame(const std::string& path) {
    return qmz::hostRefusalMessage({qmz::OpenStatus::NoWholeFrame, {}}, path);
}
std::string tooShort(const std::string& path) {
    return qmz::hostRefusalMessage({qmz::OpenStatus::TooShort, {}}, path);
}
std::string noRows(const std::string& path) {
    return '"' + path + "\" holds frames of no rows, which VLC cannot show.";
}

bool isReaderChoice(const Reports::Line& line) {
    return line.text.rfind("using demux module", 0) == 0;
}

TEST_F(VlcModuleTest, ARefusedQmzFileIsShownInVlcsDialogAndLeftToNoOtherReader) {
    const Refusal refusals[] = {
        {"cut to 5000 bytes: no whole frame", randomFile(40, 8), 5000, noWholeFrame},
        {"under 1024 bytes", randomFile(1, 8), 1000, tooShort},
        {"frames of no rows", randomFile(0, 2), 0, noRows},
    };
    const fs::path again = dir.path() / "module-again";
    fs::create_directory(again);
    const fs::path module = fs::path(QMZ_VLC_MODULE_DIR) / "libqmz_plugin.so";
    fs::copy_file(module, again / module.filename());
    const std::string twice = std::string(QMZ_VLC_MODULE_DIR) + ":" + again.string();
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        const std::string path = makeFile("refused.qmz", refusal.file);
        if (refusal.cutTo > 0) {
            fs::resize_file(path, refusal.cutTo);
        }
        const std::string reason = refusal.reason(path);
        Reports reports;
        Vlc vlc(scenes, twice);
        ASSERT_TRUE(vlc.ready());
        vlc.reportTo(reports);
        vlc.play(path);
        ASSERT_TRUE(vlc.waitForEnd());
        EXPECT_TRUE(vlc.failed());
        vlc.close();

        int shown = 0;
        for (const Reports::Dialog& dialog : reports.dialogsSoFar()) {
            if (dialog.title == kRefusalTitle) {
                ++shown;
                EXPECT_EQ(dialog.text, reason);
            }
        }
        EXPECT_EQ(shown, 1);
        int logged = 0;
        for (const Reports::Line& line : reports.logSoFar()) {
            if (line.text == reason) {
                ++logged;
                EXPECT_EQ(line.level, LIBVLC_ERROR);
                EXPECT_EQ(line.module, "qmz");
            }
            EXPECT_FALSE(isReaderChoice(line)) << line.module << ": " << line.text;
        }
        EXPECT_EQ(logged, 1);
    }
}

// The same bytes under another name are not the module's: it stays silent and VLC's other readers
// may have them.
TEST_F(VlcModuleTest, AnotherNameIsLeftToVlcsOtherReadersInSilence) {
    const std::string path = makeFile("refused.bin", randomFile(40, 8));
    fs::resize_file(path, 5000);
    Reports reports;
    Vlc vlc(scenes);
    ASSERT_TRUE(vlc.ready());
    vlc.reportTo(reports);
    vlc.play(path);
    ASSERT_TRUE(vlc.waitForEnd());
    vlc.close();

    for (const Reports::Dialog& dialog : reports.dialogsSoFar()) {
        EXPECT_NE(dialog.title, kRefusalTitle) << dialog.text;
    }
    const std::vector<Reports::Line> log = reports.logSoFar();
    for (const Reports::Line& line : log) {
        EXPECT_NE(line.module, "qmz") << line.text;
    }
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), isReaderChoice));
}

// A real picture named .qmz keeps VLC's own reader, which knows its signature and comes before
// the module, so the module never refuses it.
TEST_F(VlcModuleTest, ARealPictureNamedQmzKeepsItsOwnReader) {
    constexpr int kSide = 64;
    QImage picture(kSide, kSide, QImage::Format_RGB32);
    std::uint32_t noise = 1;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            noise =
                noise * 1664525u + 1013904223u;  // a picture PNG cannot squeeze below 1024 bytes
            picture.setPixel(x, y, noise >> 8);
        }
    }
    const std::string path = dir.file("picture.qmz");
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
    ASSERT_GE(fs::file_size(path), qmz::kMinPlayableSize);
    Reports reports;
    Vlc vlc(scenes);
    ASSERT_TRUE(vlc.ready());
    vlc.reportTo(reports);
    vlc.play(path);
    // A still picture plays until stopped: wait for VLC to choose its reader.
    EXPECT_TRUE(reports.waitForLine(isReaderChoice));
    vlc.close();
    for (const Reports::Dialog& dialog : reports.dialogsSoFar()) {
        EXPECT_NE(dialog.title, kRefusalTitle) << dialog.text;
    }
    std::vector<std::string> chosen;
    for (const Reports::Line& line : reports.logSoFar()) {
        if (isReaderChoice(line)) {
            chosen.push_back(line.text);
        }
    }
    EXPECT_EQ(chosen, std::vector<std::string>{"using demux module \"image\""});
}

// The player's hostile files (the fuzzers' seeds), each named .qmz so the module is asked: VLC
// must end every one, showing no more different pictures than the open check counts records.
TEST_F(VlcModuleTest, HostileFilesEndCleanly) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(QMZ_HOSTILE_DIR)) {
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        const fs::path copy = dir.path() / (entry.path().stem().string() + ".qmz");
        fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
        fs::remove_all(scenes);
        fs::create_directory(scenes);

        int frames = 0;
        {
            qmz::FileOpenResult opened = qmz::FileReader::open(copy);
            ASSERT_TRUE(opened.file);
            const qmz::CheckedFile checked = qmz::checkFile(*opened.file);
            if (checked.status == qmz::OpenStatus::Playing) {
                frames = checked.geometry.frameCount;
            }
        }
        Vlc vlc(scenes);
        ASSERT_TRUE(vlc.ready());
        vlc.play(copy.string());
        ASSERT_TRUE(vlc.waitForEnd());
        vlc.close();
        // A still picture may be written again; different pictures are at most the records.
        std::vector<QImage> different;
        for (const QImage& picture : scenePictures(scenes)) {
            if (std::find(different.begin(), different.end(), picture) == different.end()) {
                different.push_back(picture);
            }
        }
        EXPECT_LE(static_cast<int>(different.size()), frames);
    }
    EXPECT_GE(files, 10);
}

}  // namespace
