// The page's way into the player core: C functions the page's script calls on each event, and a
// face whose every call goes to the page's script (Module.qmzFace, set by web/index.html). Every
// rule is here or in the core: the window's layout, how the zoom field and the seek bar's keys
// are read, how large the canvas is, which bytes of a file to load, which load belongs to which
// file, and what a refusal says. The script reads files, keeps time and puts pixels on the canvas.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/file_drop.h"
#include "player/picture_size.h"
#include "player/player_core.h"
#include "player/seek_keys.h"
#include "player/window_layout.h"
#include "player/zoom_field.h"
#include "video/colour.h"
#include "video/open_check.h"
#include "web/windowed_source.h"

namespace {

// Records loaded ahead of the one a tick needs: a few, so a tick seldom waits on the file and
// memory stays small whatever the file's size.
constexpr std::uint64_t kReadAheadRecords = 4;
// Longer text in the zoom field is no number the field can hold.
constexpr int kZoomTextCapacity = 32;

// clang-format off
EM_JS(void, face_place, (const char* control, int left, int top, int width, int height),
      { Module.qmzFace.place(UTF8ToString(control), left, top, width, height); });
EM_JS(void, face_set_panel_width, (int width), { Module.qmzFace.setPanelWidth(width); });
EM_JS(void, face_set_seek_range, (int minimum, int maximum, int step),
      { Module.qmzFace.setSeekRange(minimum, maximum, step); });
EM_JS(void, face_set_seek_position, (int position), { Module.qmzFace.setSeekPosition(position); });
EM_JS(int, face_seek_position, (), { return Module.qmzFace.seekPosition(); });
EM_JS(void, face_set_zoom_field, (int minimum, int maximum, int step),
      { Module.qmzFace.setZoomField(minimum, maximum, step); });
EM_JS(void, face_set_zoom_text, (const char* text),
      { Module.qmzFace.setZoomText(UTF8ToString(text)); });
// Copies the zoom field's text into `out` and returns its length in bytes, which may exceed the
// room given.
EM_JS(int, face_zoom_text, (char* out, int capacity), {
    const text = Module.qmzFace.zoomText();
    stringToUTF8(text, out, capacity);
    return lengthBytesUTF8(text);
});
EM_JS(void, face_show_text, (const char* control, const char* text),
      { Module.qmzFace.showText(UTF8ToString(control), UTF8ToString(text)); });
EM_JS(void, face_ticks, (int run), { Module.qmzFace.ticks(run !== 0); });
EM_JS(double, face_device_pixel_ratio, (), { return Module.qmzFace.devicePixelRatio(); });
EM_JS(void, face_set_canvas, (int width, int height, double cssWidth, double cssHeight,
                             int pictureWidth, int pictureHeight),
      {
          Module.qmzFace.setCanvas(width, height, cssWidth, cssHeight, pictureWidth,
                                   pictureHeight);
      });
EM_JS(void, face_paint, (const std::uint8_t* rgba, int height),
      { Module.qmzFace.paint(HEAPU8.subarray(rgba, rgba + 4 * 256 * height), height); });
EM_JS(void, face_refuse, (const char* text), { Module.qmzFace.refuse(UTF8ToString(text)); });
// clang-format on

// The narrowest panel that holds every control in its designed place: the seek bar, the widest,
// with the margin at its left on its right too. A narrower page lets the controls flow.
constexpr int kPanelWholeWidth =
    layout::kSeekBar.left + layout::kSeekBar.width + layout::kSeekBar.left;

// The page's elements the binding names, by their ids in web/index.html.
constexpr const char* kCounter = "counter";
constexpr const char* kFps = "fps";
constexpr const char* kPause = "pause";

// The zoom field's text; text too long to be a number the field can hold reads as none.
std::string zoomText() {
    std::array<char, kZoomTextCapacity> text{};
    const int length = face_zoom_text(text.data(), static_cast<int>(text.size()));
    return length < static_cast<int>(text.size())
               ? std::string(text.data(), static_cast<std::size_t>(length))
               : std::string();
}

void place(const char* control, layout::Place where) {
    face_place(control, where.left, where.top, where.width, where.height);
}

class WebFace final : public PlayerFace {
public:
    void setSeekMaximum(std::int32_t maximum) override {
        face_set_seek_range(layout::kSeekMinimum, maximum, layout::kSeekStep);
    }
    void setSeekPosition(std::int32_t position) override { face_set_seek_position(position); }
    [[nodiscard]] std::int32_t seekPosition() const override { return face_seek_position(); }
    void showFrameCounter(const std::string& text) override {
        face_show_text(kCounter, text.c_str());
    }
    void showFramesPerSecond(const std::string& text) override {
        face_show_text(kFps, text.c_str());
    }
    void showPauseCaption(const std::string& text) override {
        face_show_text(kPause, text.c_str());
    }
    void startTicks() override { face_ticks(1); }
    void stopTicks() override { face_ticks(0); }
    [[nodiscard]] int zoomFactor() const override {
        zoom_ = zoomOfText(zoomText());
        return zoom_;
    }
    // The picture is in device pixels, each frame pixel a whole block of them. The canvas holding
    // it is a whole number of CSS pixels that is a whole number of device pixels too, its backing
    // store exactly those device pixels, so no browser scales it on its way to the screen; the
    // picture fills it from its top left, and the rest of it is left clear, showing the view's
    // background.
    void setPictureSize(int width, int height) override {
        const double ratio = face_device_pixel_ratio();
        const int block = blockSide(zoom_, ratio, kMaxCanvasSide / qmz::kFrameWidth);
        const bool shown = width > 0 && height >= 0 && frame_ != nullptr;
        const int pictureWidth = shown ? qmz::kFrameWidth * block : 0;
        const int pictureHeight = shown ? frame_->height() * block : 0;
        const ViewSide across = wholeDeviceSide(pictureWidth, ratio);
        const ViewSide down = wholeDeviceSide(pictureHeight, ratio);
        face_set_canvas(across.device, down.device, across.logical, down.logical, pictureWidth,
                        pictureHeight);
        dirty_ = true;  // a canvas loses its pixels when it is resized
    }
    void pictureChanged(const FrameImage& frame) override {
        frame_ = &frame;
        dirty_ = true;
    }
    void repaintNow() override { paint(); }

    // Paints what changed since the last paint; the page's calls all end here.
    void flush() {
        if (dirty_) {
            paint();
        }
    }

private:
    // The 15-bit frame widened to the canvas's 8-bit RGBA, as the desktop widens it.
    void paint() {
        dirty_ = false;
        if (frame_ == nullptr) {
            return;
        }
        const std::int32_t height = frame_->height();
        rgba_.resize(static_cast<std::size_t>(FrameImage::kWidth * height));
        auto* out = rgba_.data();
        for (std::int32_t r = 0; r < height; ++r) {
            const std::uint16_t* row = frame_->row(r);
            for (std::int32_t x = 0; x < FrameImage::kWidth; ++x) {
                *out++ = qmz::rgbaOf(row[x]);
            }
        }
        face_paint(reinterpret_cast<const std::uint8_t*>(rgba_.data()), height);
    }

    mutable int zoom_ = layout::kInitialZoom;
    const FrameImage* frame_ = nullptr;
    bool dirty_ = false;
    std::vector<std::uint32_t> rgba_;
};

// Every file the page is given gets a number of its own. The page reads a file's bytes
// asynchronously and hands them over with that number, so bytes read from one file can never land
// in another that was chosen while they were on their way.
struct Page {
    WebFace face;
    PlayerCore core{face};
    int lastId = 0;
    // The file chosen last, while its header loads; open() then hands it to the core.
    std::unique_ptr<qmz::web::WindowedSource> opening;
    int openingId = 0;
    bool headerLoaded = false;
    // The number of the file the core plays (its source), 0 when none.
    int playingId = 0;
    // A refusal is on show: the page takes no dropped file until it is answered, or the answer
    // would follow, and replace, the file dropped behind it.
    bool refusing = false;
};

Page& page() {
    static Page thePage;
    return thePage;
}

qmz::web::WindowedSource* playingSource() {
    // Every source the page gives the core is a windowed one.
    return static_cast<qmz::web::WindowedSource*>(page().core.source());
}

// The source file `id` is read into, or null when that file is no longer wanted.
qmz::web::WindowedSource* sourceFor(int id) {
    Page& p = page();
    if (id == p.openingId && p.opening) {
        return p.opening.get();
    }
    if (id == p.playingId && id != 0) {
        return playingSource();
    }
    return nullptr;
}

// What file `id` needs loaded next: its header while it is being opened (asked for even when the
// file is empty, since reading it is what tells whether it can be read at all), then the bytes
// the next tick reads and the window lacks, with a few records beyond. Length -1: nothing.
struct Missing {
    double offset = 0;
    double length = -1;
};

Missing missingFor(int id) {
    Page& p = page();
    if (id == p.openingId && p.opening) {
        if (p.headerLoaded) {
            return {};
        }
        const std::uint64_t header =
            std::min<std::uint64_t>(p.opening->size(), qmz::kFileHeaderSize);
        return {0, static_cast<double>(header)};
    }
    const auto* source = id == p.playingId && id != 0 ? playingSource() : nullptr;
    if (source == nullptr) {
        return {};
    }
    const auto frameSize = static_cast<std::uint64_t>(p.core.frameGeometry().frameSize);
    const qmz::web::ByteRange range = source->missing(frameSize, kReadAheadRecords * frameSize);
    if (range.length == 0) {
        return {};
    }
    return {static_cast<double>(range.offset), static_cast<double>(range.length)};
}

void refuse(const qmz::OpenOutcome& outcome, std::string_view name) {
    if (const auto text = qmz::refusalMessage(outcome, name)) {
        page().refusing = true;
        face_refuse(text->c_str());
    }
}

template <class Operation>
void run(Operation&& operation) {
    operation(page().core);
    page().face.flush();
}

// The seek key a browser names `key` (KeyboardEvent.key), if any. Home and End are left to the
// page's range control, which jumps to the ends as the desktop's bar does.
std::optional<SeekKey> seekKeyOfName(std::string_view key) {
    constexpr struct {
        std::string_view name;
        SeekKey key;
    } kNames[] = {
        {"ArrowLeft", SeekKey::Left}, {"ArrowRight", SeekKey::Right},
        {"ArrowUp", SeekKey::Up},     {"ArrowDown", SeekKey::Down},
        {"PageUp", SeekKey::PageUp},  {"PageDown", SeekKey::PageDown},
    };
    for (const auto& n : kNames) {
        if (n.name == key) {
            return n.key;
        }
    }
    return std::nullopt;
}

}  // namespace

extern "C" {

// The two timers' periods, so the page schedules by the same numbers as the desktop.
EMSCRIPTEN_KEEPALIVE int qmz_tick_interval_ms() {
    return static_cast<int>(qmz::kFrameMilliseconds);
}
EMSCRIPTEN_KEEPALIVE int qmz_rate_interval_ms() {
    return kRateIntervalMs;
}

// Lays the panel out as the window is designed (the view fills the page below it), sets its
// controls and readouts, and creates the player.
EMSCRIPTEN_KEEPALIVE void qmz_create() {
    place("panel", {0, 0, 0, layout::kPanelHeight});
    face_set_panel_width(kPanelWholeWidth);
    place("open", layout::kOpenButton);
    place("pause", layout::kPauseButton);
    place("stop", layout::kStopButton);
    place(kCounter, layout::kFrameLabel);
    place("zoom-label", layout::kZoomLabel);
    place("zoom", layout::kZoomField);
    place(kFps, layout::kFpsLabel);
    place("seek", layout::kSeekBar);
    face_set_seek_range(layout::kSeekMinimum, layout::kInitialSeekMaximum, layout::kSeekStep);
    face_set_seek_position(layout::kSeekMinimum);
    face_set_zoom_field(layout::kMinZoom, layout::kMaxZoom, 1);
    face_set_zoom_text(std::to_string(layout::kInitialZoom).c_str());
    face_show_text(kCounter, frameCounterText(0, 0).c_str());
    face_show_text(kPause, kPauseCaption);
    run([](PlayerCore& core) { core.create(); });
}

// A file of `size` bytes was chosen (or dropped): returns the number its loads go by. It replaces
// any file chosen before it that has not opened yet.
EMSCRIPTEN_KEEPALIVE int qmz_choose(double size) {
    Page& p = page();
    p.opening = std::make_unique<qmz::web::WindowedSource>(static_cast<std::uint64_t>(size));
    p.openingId = ++p.lastId;
    p.headerLoaded = false;
    return p.openingId;
}

// Opens file `id` once its header has loaded; `name` is what a refusal calls it. Returns 1 when
// it plays, 0 when it was refused or a later choice has replaced it.
EMSCRIPTEN_KEEPALIVE int qmz_open(int id, const char* name) {
    Page& p = page();
    if (id != p.openingId || !p.opening) {
        return 0;
    }
    p.openingId = 0;
    bool playing = false;
    run([&](PlayerCore& core) {
        const OpenOutcome outcome = core.open(std::move(p.opening));
        playing = outcome.status == OpenStatus::Playing;
        p.playingId = playing ? id : 0;
        refuse(outcome, name);
    });
    return playing ? 1 : 0;
}

// File `id` could not be read at all: playback ends, as at any Open, and the page says why.
EMSCRIPTEN_KEEPALIVE void qmz_open_failed(int id, const char* name, const char* reason) {
    Page& p = page();
    if (id != p.openingId) {
        return;
    }
    p.opening.reset();
    p.openingId = 0;
    run([&](PlayerCore& core) {
        core.stop();
        refuse({OpenStatus::CannotOpen, reason}, name);
    });
}

EMSCRIPTEN_KEEPALIVE void qmz_tick() {
    run([](PlayerCore& core) { core.tick(); });
}
EMSCRIPTEN_KEEPALIVE void qmz_stop() {
    run([](PlayerCore& core) { core.stop(); });
}
EMSCRIPTEN_KEEPALIVE void qmz_pause() {
    run([](PlayerCore& core) { core.pause(); });
}
EMSCRIPTEN_KEEPALIVE void qmz_seek() {
    run([](PlayerCore& core) { core.seek(); });
}
EMSCRIPTEN_KEEPALIVE void qmz_zoom() {
    run([](PlayerCore& core) { core.zoom(); });
}
EMSCRIPTEN_KEEPALIVE void qmz_rate_tick() {
    run([](PlayerCore& core) { core.rateTick(); });
}

// The person left the zoom field: a value outside the range becomes the nearer limit, and applies.
EMSCRIPTEN_KEEPALIVE void qmz_zoom_left() {
    if (const auto settled = zoomOnLeaving(zoomText())) {
        face_set_zoom_text(std::to_string(*settled).c_str());
        run([](PlayerCore& core) { core.zoom(); });
    }
}

// A key pressed on the seek bar: returns 1 when the binding moved the bar for it (the page then
// keeps the browser from acting on it too), 0 when the key is the browser's.
EMSCRIPTEN_KEEPALIVE int qmz_seek_key(const char* key) {
    const auto seekKey = seekKeyOfName(key);
    if (!seekKey) {
        return 0;
    }
    const int before = face_seek_position();
    // The bar keeps itself within its range.
    face_set_seek_position(before + seekKeyStep(*seekKey));
    if (face_seek_position() != before) {
        run([](PlayerCore& core) { core.seek(); });
    }
    return 1;
}

// Whether FILES files dropped now would open.
EMSCRIPTEN_KEEPALIVE int qmz_takes_drop(int files) {
    return qmz::takesDrop(static_cast<std::size_t>(std::max(files, 0)), page().refusing) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE void qmz_refusal_answered() {
    page().refusing = false;
}

// The number of the file that plays, 0 when none: the page loads its bytes by this number.
EMSCRIPTEN_KEEPALIVE int qmz_playing() {
    return page().playingId != 0 && playingSource() != nullptr ? page().playingId : 0;
}

// What file `id` needs loaded next (see missingFor): an offset and a length, -1 when nothing.
EMSCRIPTEN_KEEPALIVE double qmz_missing_offset(int id) {
    return missingFor(id).offset;
}
EMSCRIPTEN_KEEPALIVE double qmz_missing_length(int id) {
    return missingFor(id).length;
}

// Room for bytes of file `id` loaded at `offset`, or null when that file is no longer wanted; the
// page copies them in and then calls qmz_loaded.
EMSCRIPTEN_KEEPALIVE std::uint8_t* qmz_prepare_load(int id, double offset, double length) {
    auto* source = sourceFor(id);
    return source == nullptr ? nullptr
                             : source->prepareLoad(static_cast<std::uint64_t>(offset),
                                                   static_cast<std::uint64_t>(length));
}
EMSCRIPTEN_KEEPALIVE void qmz_loaded(int id, double requested) {
    if (auto* source = sourceFor(id)) {
        source->loaded(static_cast<std::uint64_t>(requested));
        if (source == page().opening.get()) {
            page().headerLoaded = true;
        }
    }
}
EMSCRIPTEN_KEEPALIVE void qmz_load_failed(int id, double offset) {
    if (auto* source = sourceFor(id)) {
        source->loadFailed(static_cast<std::uint64_t>(offset));
    }
}

}  // extern "C"
