// The page's way into the player core: C functions the page's script calls on each event, and a
// face whose every call goes to the page's script (Module.qmzFace, set by web/index.html). The
// state machine is the core's; the script forwards events, loads the bytes a tick will read, and
// paints.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/player_core.h"
#include "video/colour.h"
#include "video/open_check.h"
#include "web/windowed_source.h"

namespace {

// Records loaded ahead of the one a tick needs: a few, so a tick seldom waits on the file and
// memory stays small whatever the file's size.
constexpr std::uint64_t kReadAheadRecords = 4;

// clang-format off
EM_JS(void, face_set_seek_maximum, (int maximum), { Module.qmzFace.setSeekMaximum(maximum); });
EM_JS(void, face_set_seek_position, (int position), { Module.qmzFace.setSeekPosition(position); });
EM_JS(int, face_seek_position, (), { return Module.qmzFace.seekPosition(); });
EM_JS(void, face_show_text, (int which, const char* text),
      { Module.qmzFace.showText(which, UTF8ToString(text)); });
EM_JS(void, face_ticks, (int run), { Module.qmzFace.ticks(run !== 0); });
EM_JS(int, face_zoom_factor, (), { return Module.qmzFace.zoomFactor(); });
EM_JS(void, face_set_picture_size, (int width, int height, int zoom),
      { Module.qmzFace.setPictureSize(width, height, zoom); });
EM_JS(void, face_paint, (const std::uint8_t* rgba, int height),
      { Module.qmzFace.paint(HEAPU8.subarray(rgba, rgba + 4 * 256 * height), height); });
EM_JS(void, face_refuse, (const char* text), { Module.qmzFace.refuse(UTF8ToString(text)); });
// clang-format on

enum Text { kFrameCounter = 0, kFramesPerSecond = 1, kPauseCaption = 2 };

class WebFace final : public PlayerFace {
public:
    void setSeekMaximum(std::int32_t maximum) override { face_set_seek_maximum(maximum); }
    void setSeekPosition(std::int32_t position) override { face_set_seek_position(position); }
    [[nodiscard]] std::int32_t seekPosition() const override { return face_seek_position(); }
    void showFrameCounter(const std::string& text) override {
        face_show_text(kFrameCounter, text.c_str());
    }
    void showFramesPerSecond(const std::string& text) override {
        face_show_text(kFramesPerSecond, text.c_str());
    }
    void showPauseCaption(const std::string& text) override {
        face_show_text(kPauseCaption, text.c_str());
    }
    void startTicks() override { face_ticks(1); }
    void stopTicks() override { face_ticks(0); }
    [[nodiscard]] int zoomFactor() const override {
        zoom_ = face_zoom_factor();
        return zoom_;
    }
    void setPictureSize(int width, int height) override {
        face_set_picture_size(width, height, zoom_);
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

    mutable int zoom_ = 1;
    const FrameImage* frame_ = nullptr;
    bool dirty_ = false;
    std::vector<std::uint32_t> rgba_;
};

struct Page {
    WebFace face;
    PlayerCore core{face};
    // The file being opened, between the page's reading of its header and open().
    std::unique_ptr<qmz::web::WindowedSource> opening;
};

Page& page() {
    static Page thePage;
    return thePage;
}

qmz::web::WindowedSource* playingSource() {
    // Every source the page gives the core is a windowed one.
    return static_cast<qmz::web::WindowedSource*>(page().core.source());
}

// The bytes the next tick reads and the window lacks, with a few records beyond; none when no
// file plays.
qmz::web::ByteRange nextLoad() {
    const auto* source = playingSource();
    if (source == nullptr) {
        return {};
    }
    const auto frameSize = static_cast<std::uint64_t>(page().core.frameGeometry().frameSize);
    return source->missing(frameSize, kReadAheadRecords * frameSize);
}

template <class Operation>
void run(Operation&& operation) {
    operation(page().core);
    page().face.flush();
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

EMSCRIPTEN_KEEPALIVE void qmz_create() {
    run([](PlayerCore& core) { core.create(); });
}

// Room for the first `length` bytes of a file of `size` bytes that the page is about to open.
EMSCRIPTEN_KEEPALIVE std::uint8_t* qmz_prepare_open(double size, double length) {
    auto& opening = page().opening;
    opening = std::make_unique<qmz::web::WindowedSource>(static_cast<std::uint64_t>(size));
    return opening->prepareLoad(0, static_cast<std::uint64_t>(length));
}

// Opens the file prepared above; `name` is what a refusal calls it.
EMSCRIPTEN_KEEPALIVE void qmz_open(const char* name, double requested) {
    auto& opening = page().opening;
    if (!opening) {
        return;
    }
    opening->loaded(static_cast<std::uint64_t>(requested));
    run([&](PlayerCore& core) {
        const OpenOutcome outcome = core.open(std::move(opening));
        // A file under 1024 bytes is ignored without a word, as on the desktop.
        if (outcome.status == OpenStatus::NoWholeFrame) {
            const auto text = qmz::refusalText(qmz::Refusal::NoWholeFrame, name, {});
            face_refuse(text->c_str());
        }
    });
}

// The chosen file could not be read at all: playback ends, as at any Open, and the page says why.
EMSCRIPTEN_KEEPALIVE void qmz_open_failed(const char* name, const char* reason) {
    page().opening.reset();
    run([&](PlayerCore& core) {
        core.stop();
        if (const auto text = qmz::refusalText(qmz::Refusal::CannotOpen, name, reason)) {
            face_refuse(text->c_str());
        }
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

// What the next tick reads that is not loaded yet: an offset and a length, 0 when nothing.
EMSCRIPTEN_KEEPALIVE double qmz_missing_offset() {
    return static_cast<double>(nextLoad().offset);
}
EMSCRIPTEN_KEEPALIVE double qmz_missing_length() {
    return static_cast<double>(nextLoad().length);
}

// Room for bytes loaded at `offset` for the playing file, or null when none plays; the page
// copies them in and then calls qmz_loaded.
EMSCRIPTEN_KEEPALIVE std::uint8_t* qmz_prepare_load(double offset, double length) {
    auto* source = playingSource();
    return source == nullptr ? nullptr
                             : source->prepareLoad(static_cast<std::uint64_t>(offset),
                                                   static_cast<std::uint64_t>(length));
}
EMSCRIPTEN_KEEPALIVE void qmz_loaded(double requested) {
    if (auto* source = playingSource()) {
        source->loaded(static_cast<std::uint64_t>(requested));
    }
}
EMSCRIPTEN_KEEPALIVE void qmz_load_failed(double offset) {
    if (auto* source = playingSource()) {
        source->loadFailed(static_cast<std::uint64_t>(offset));
    }
}

}  // extern "C"
