// A stand-in for the few parts of VLC's core (libvlccore) that the QMZ demux module calls: its
// byte stream, log, error dialog, blocks and formats. Linked with the module's own source in place
// of libvlccore, it lets a fuzz target load the module through its entry point and drive its Open,
// Demux, Control and Close in this process, as VLC does, and see everything the module does. The
// stream is bytes in memory whose size may be unknown, which may not seek back, and which may be
// cut short while the module reads it.
#pragma once

#include <vlc_common.h>
#include <vlc_demux.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qmz::vlc_fake {

struct Stream {
    std::vector<std::uint8_t> bytes;
    std::uint64_t position = 0;
    bool sizeKnown = true;
    bool seekable = true;        // false: like a pipe behind VLC's cache, it only skips forward
    bool answersCanSeek = true;  // false: the STREAM_CAN_SEEK query itself fails
};

struct LogLine {
    int priority = 0;
    std::string module;
    std::string text;
};

struct Dialog {
    std::string title;
    std::string text;
};

// One block the module sent, with the clock reference it gave just before.
struct Sent {
    std::size_t bytes = 0;
    vlc_tick_t pts = 0;
    vlc_tick_t dts = 0;
    vlc_tick_t length = 0;
    vlc_tick_t pcr = 0;
};

// Everything one run sees. VLC's core calls carry no pointer for the log or the dialogs, so the
// fake answers from the one host in use.
struct Host {
    Stream stream;
    bool dialogProvider = true;  // false: as in cvlc, VLC logs a dialog's title and text instead
    std::vector<LogLine> log;
    std::vector<Dialog> dialogs;
    std::vector<es_format_t> added;  // each elementary stream the module added
    std::vector<Sent> sent;
    vlc_tick_t pcr = 0;
    bool paused = false;
};

// The host the fake's functions use until the next call; it must outlive the run.
void use(Host& host);

// The module as VLC's loader sees it through its entry point.
struct Module {
    std::string capability;
    int score = 0;
    std::vector<std::string> shortcuts;
    int (*open)(vlc_object_t*) = nullptr;
    void (*close)(vlc_object_t*) = nullptr;
};
[[nodiscard]] Module loadModule();

// A demuxer object as VLC's input makes one for `location`, reading the host's stream.
class Demuxer {
public:
    Demuxer(std::string location, const char* forcedModule);
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
    ~Demuxer() = default;

    [[nodiscard]] demux_t* get() { return &demux_; }
    [[nodiscard]] vlc_object_t* object() { return VLC_OBJECT(&demux_); }
    [[nodiscard]] int control(int query, ...);

private:
    std::string location_;
    std::string demuxName_;
    std::string access_ = "file";
    stream_t stream_{};
    es_out_t out_{};
    demux_t demux_{};
};

}  // namespace qmz::vlc_fake
