// Fuzz target for the VLC demux module: its own source, built with a stand-in for VLC's core
// (vlc_core_fake.h), is loaded through its entry point and driven as VLC's input drives it: Open
// on a hostile file under a hostile name and stream, then a script of Demux calls and controls
// (length, time and position, seeks by time and by position with any value, pause and pacing),
// the file cut short in between, then Close.
//
// In process rather than in libvlc: libvlc starts threads, decoders and outputs for every input
// and paces playback by the clock, about a tenth of a second a run with timing of its own, and
// cannot see what the module sent or logged. Here a run takes microseconds, each run is the same,
// and the fuzzer steers by the module's own coverage.
//
// Input layout:
//   byte 0       flags: 1 the name ends in .qmz, 2 --demux=qmz, 4 the stream's size is unknown,
//                8 it seeks only forward, 16 asking whether it seeks fails, 32 no dialog provider
//   byte 1       the number of operations, modulo kMaxOps + 1
//   each op      one byte (the operation, modulo the count of them), then 8 bytes, little-endian:
//                its argument (a time, a position's bits, a count, a length)
//   the rest     the file
//
// Each result is compared with the rules worked out here from the file's bytes (through the open
// check the player uses, and the module's promises in docs/vlc.md), so a record sent twice, a seek
// that lands outside its span, a refusal shown twice or a file left to another reader aborts the
// run like a memory error.
#include <vlc_common.h>
#include <vlc_demux.h>
#include <vlc_es.h>
#include <vlc_fourcc.h>
#include <vlc_messages.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/vlc_core_fake.h"
#include "video/memory_source.h"
#include "video/open_check.h"
#include "video/video_file.h"

namespace {

using qmz::vlc_fake::Host;

constexpr std::size_t kMaxOps = 32;
constexpr std::size_t kOpBytes = 9;
// Enough calls to cross every record of a small file; few enough that a run stays quick.
constexpr std::int64_t kMostDemuxCallsPerOp = 16;
constexpr std::int64_t kFrameTicks = qmz::kFrameMilliseconds * 1000;
constexpr std::size_t kRgb32Bytes = 4;
constexpr const char* kRefusalTitle = "Cannot play the QMZ file";

enum Flag : std::uint8_t {
    kNamedQmz = 1,
    kForced = 2,
    kSizeUnknown = 4,
    kForwardOnly = 8,
    kCanSeekFails = 16,
    kNoDialogProvider = 32,
};

enum class Op : std::uint8_t {
    Demux,
    DemuxMany,
    SetTime,
    SetPosition,
    CutFile,
    Pause,
    AskStream,
    UnknownQuery,
    Count
};

struct Step {
    Op op = Op::Demux;
    std::uint64_t value = 0;
};

std::uint64_t le64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

// What the module must do, kept beside it.
struct Model {
    qmz::FrameGeometry geometry;
    bool canSeek = false;
    std::int64_t next = 0;  // the record the next Demux call sends

    [[nodiscard]] std::int64_t length() const { return geometry.frameCount * kFrameTicks; }
};

std::int64_t getTime(qmz::vlc_fake::Demuxer& d) {
    std::int64_t time = -1;
    QMZ_FUZZ_CHECK(d.control(DEMUX_GET_TIME, &time) == VLC_SUCCESS, "the time is known");
    return time;
}

// Length, time and position after every step: what the model says, in range.
void checkClock(qmz::vlc_fake::Demuxer& d, const Model& m) {
    std::int64_t length = -1;
    QMZ_FUZZ_CHECK(d.control(DEMUX_GET_LENGTH, &length) == VLC_SUCCESS, "the length is known");
    QMZ_FUZZ_CHECK(length == m.length(), "the length is frames x 78 ms");
    QMZ_FUZZ_CHECK(getTime(d) == m.next * kFrameTicks, "the time is the next record's");
    double position = -1.0;
    QMZ_FUZZ_CHECK(d.control(DEMUX_GET_POSITION, &position) == VLC_SUCCESS,
                   "the position is known");
    QMZ_FUZZ_CHECK(std::isfinite(position) && position >= 0.0 && position <= 1.0,
                   "the position lies in 0..1");
    QMZ_FUZZ_CHECK(position == static_cast<double>(m.next) / m.geometry.frameCount,
                   "the position is the time over the length");
}

void demuxOnce(qmz::vlc_fake::Demuxer& d, Host& host, Model& m) {
    const std::size_t sentBefore = host.sent.size();
    const std::uint64_t position = host.stream.position;
    const std::uint64_t offset = static_cast<std::uint64_t>(qmz::frameOffset(m.geometry, m.next));
    const auto frameSize = static_cast<std::uint64_t>(m.geometry.frameSize);
    const bool reachable = position == offset || host.stream.seekable || offset > position;
    const bool whole = offset + frameSize <= host.stream.bytes.size();
    const bool sends = m.next < m.geometry.frameCount && reachable && whole;

    const int result = d.get()->pf_demux(d.get());
    if (!sends) {
        QMZ_FUZZ_CHECK(
            result == VLC_DEMUXER_EOF,
            "past the last record, or where no whole record can be read, the input ends");
        QMZ_FUZZ_CHECK(host.sent.size() == sentBefore, "nothing is sent at the end");
        return;
    }
    QMZ_FUZZ_CHECK(result == VLC_DEMUXER_SUCCESS, "a whole record within reach is sent");
    QMZ_FUZZ_CHECK(host.sent.size() == sentBefore + 1, "one block per record");
    const qmz::vlc_fake::Sent& block = host.sent.back();
    const vlc_tick_t time = VLC_TS_0 + m.next * kFrameTicks;
    QMZ_FUZZ_CHECK(block.bytes == std::size_t{qmz::kFrameWidth} *
                                      static_cast<std::size_t>(m.geometry.frameHeight) *
                                      kRgb32Bytes,
                   "a block is one RV32 picture of the frame");
    QMZ_FUZZ_CHECK(block.pts == time && block.dts == time, "a block carries its record's time");
    QMZ_FUZZ_CHECK(block.length == kFrameTicks, "a block lasts 78 ms");
    QMZ_FUZZ_CHECK(block.pcr == time, "the clock reference reaches the block's time first");
    QMZ_FUZZ_CHECK(host.stream.position == offset + frameSize, "the record was read where it lies");
    ++m.next;
}

void setTime(qmz::vlc_fake::Demuxer& d, Model& m, std::int64_t time) {
    const int result = d.control(DEMUX_SET_TIME, time, false);
    if (!m.canSeek) {
        QMZ_FUZZ_CHECK(result == VLC_EGENERIC, "a stream that cannot seek refuses a seek");
        return;
    }
    QMZ_FUZZ_CHECK(result == VLC_SUCCESS, "a seekable stream takes any time");
    // The record whose 78 ms span holds the time; the start before it, the end past it.
    m.next = time <= 0 ? 0 : std::min<std::int64_t>(time / kFrameTicks, m.geometry.frameCount);
}

void setPosition(qmz::vlc_fake::Demuxer& d, Model& m, double position) {
    const std::int64_t before = m.next;
    const int result = d.control(DEMUX_SET_POSITION, position, false);
    if (!m.canSeek) {
        QMZ_FUZZ_CHECK(result == VLC_EGENERIC, "a stream that cannot seek refuses a seek");
        QMZ_FUZZ_CHECK(getTime(d) == before * kFrameTicks, "a refused seek moves nothing");
        return;
    }
    QMZ_FUZZ_CHECK(result == VLC_SUCCESS, "a seekable stream takes any position");
    const std::int64_t time = getTime(d);
    QMZ_FUZZ_CHECK(time % kFrameTicks == 0, "a seek lands on a record's start");
    const std::int64_t record = time / kFrameTicks;
    // Through the time the position stands for: nothing, NaN and below go to the start, the
    // whole length and beyond to the end, anything else to the record whose span holds it.
    const double target = position * static_cast<double>(m.length());
    if (!(target > 0.0)) {
        QMZ_FUZZ_CHECK(record == 0, "a position at or before the start lands on record 0");
    } else if (target >= static_cast<double>(m.length())) {
        QMZ_FUZZ_CHECK(record == m.geometry.frameCount, "a position at or past 1 is the end");
    } else {
        QMZ_FUZZ_CHECK(static_cast<double>(record * kFrameTicks) <= target &&
                           target < static_cast<double>((record + 1) * kFrameTicks),
                       "a position lands on the record whose span holds its time");
    }
    m.next = record;
}

// What the module passes on to the stream, and a query it does not know.
void askStream(qmz::vlc_fake::Demuxer& d, Host& host, Model& m, std::uint64_t value) {
    bool yes = false;
    switch (value % 5) {
        case 0:
            QMZ_FUZZ_CHECK(d.control(DEMUX_CAN_SEEK, &yes) == VLC_SUCCESS && yes == m.canSeek,
                           "the module seeks exactly when the stream does");
            break;
        case 1:
            QMZ_FUZZ_CHECK(d.control(DEMUX_CAN_PAUSE, &yes) == VLC_SUCCESS && yes,
                           "pausing is the stream's");
            break;
        case 2:
            QMZ_FUZZ_CHECK(d.control(DEMUX_CAN_CONTROL_PACE, &yes) == VLC_SUCCESS && yes,
                           "pacing is the stream's");
            break;
        case 3: {
            std::int64_t delay = -1;
            QMZ_FUZZ_CHECK(
                d.control(DEMUX_GET_PTS_DELAY, &delay) == VLC_SUCCESS && delay == DEFAULT_PTS_DELAY,
                "the delay is the stream's");
            break;
        }
        default: {
            double fps = 0.0;
            QMZ_FUZZ_CHECK(d.control(DEMUX_GET_FPS, &fps) == VLC_SUCCESS &&
                               fps == 1000.0 / static_cast<double>(qmz::kFrameMilliseconds),
                           "1000/78 frames a second");
            break;
        }
    }
    (void)host;
}

// The one refusal the person sees: in the dialog (or, with no provider, in VLC's log as the
// dialog), and once in the log either way. `expected` is the reason, when it is the open check's.
void checkRefusal(const Host& host, const std::string& expected) {
    for (const qmz::vlc_fake::Dialog& dialog : host.dialogs) {
        QMZ_FUZZ_CHECK(dialog.title == kRefusalTitle, "the module raises only its refusal");
    }
    QMZ_FUZZ_CHECK(host.dialogs.size() == (host.dialogProvider ? 1U : 0U),
                   "the refusal is shown once");
    QMZ_FUZZ_CHECK(!host.log.empty(), "a refusal is logged");
    const std::string& reason =
        host.dialogProvider ? host.dialogs.front().text : host.log.back().text;
    QMZ_FUZZ_CHECK(!reason.empty(), "a refusal says why");
    QMZ_FUZZ_CHECK(expected.empty() || reason == expected, "the open check's reason");
    int logged = 0;
    for (const qmz::vlc_fake::LogLine& line : host.log) {
        if (line.priority == VLC_MSG_ERR && line.text == reason) {
            ++logged;
        }
    }
    QMZ_FUZZ_CHECK(logged == 1, "the reason reaches the log once");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const qmz::vlc_fake::Module module = qmz::vlc_fake::loadModule();
    QMZ_FUZZ_CHECK(
        module.capability == "demux" && module.open != nullptr && module.close != nullptr,
        "a demux module with its callbacks");
    QMZ_FUZZ_CHECK(std::find(module.shortcuts.begin(), module.shortcuts.end(), "qmz") !=
                       module.shortcuts.end(),
                   "--demux=qmz names the module");
    if (size < 2) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const std::size_t wanted = data[1] % (kMaxOps + 1);
    std::size_t at = 2;
    std::vector<Step> steps;
    while (steps.size() < wanted && at + kOpBytes <= size) {
        steps.push_back({static_cast<Op>(data[at] % static_cast<std::uint8_t>(Op::Count)),
                         le64(data + at + 1)});
        at += kOpBytes;
    }
    const std::vector<std::uint8_t> file(data + at, data + size);

    Host host;
    host.stream.bytes = file;
    host.stream.sizeKnown = (flags & kSizeUnknown) == 0;
    host.stream.seekable = (flags & kForwardOnly) == 0;
    host.stream.answersCanSeek = (flags & kCanSeekFails) == 0;
    host.dialogProvider = (flags & kNoDialogProvider) == 0;
    qmz::vlc_fake::use(host);

    const std::string location =
        std::string("/clips/fuzzed") + ((flags & kNamedQmz) != 0 ? ".qmz" : ".bin");
    qmz::vlc_fake::Demuxer demuxer(location, (flags & kForced) != 0 ? "qmz" : "any");
    const int opened = module.open(demuxer.object());

    // Another name, not forced: not the module's, left to VLC's other readers without a word.
    if ((flags & (kNamedQmz | kForced)) == 0) {
        QMZ_FUZZ_CHECK(opened == VLC_EGENERIC, "another name is left to the other readers");
        QMZ_FUZZ_CHECK(host.log.empty() && host.dialogs.empty() && host.added.empty(),
                       "and the module says nothing about it");
        return 0;
    }

    qmz::MemorySource source(file);
    const qmz::CheckedFile checked = qmz::checkFile(source);
    const bool plays = host.stream.sizeKnown && checked.status == qmz::OpenStatus::Playing &&
                       checked.geometry.frameHeight > 0;
    if (!plays) {
        // The module's own: no reader after it may take the file and play nothing.
        QMZ_FUZZ_CHECK(opened == VLC_ETIMEOUT, "a refused .qmz file ends the search for a reader");
        QMZ_FUZZ_CHECK(host.added.empty(), "a refused file adds no stream");
        const bool coreRefusal =
            host.stream.sizeKnown && checked.status != qmz::OpenStatus::Playing;
        checkRefusal(host, coreRefusal ? qmz::hostRefusalMessage({checked.status, {}}, location)
                                       : std::string{});
        return 0;
    }

    QMZ_FUZZ_CHECK(opened == VLC_SUCCESS, "a file the open check accepts plays");
    QMZ_FUZZ_CHECK(host.dialogs.empty(), "a file that plays raises no dialog");
    QMZ_FUZZ_CHECK(host.added.size() == 1, "one video stream");
    const es_format_t& format = host.added.front();
    QMZ_FUZZ_CHECK(format.i_cat == VIDEO_ES && format.i_codec == VLC_CODEC_RGB32 &&
                       format.video.i_chroma == VLC_CODEC_RGB32,
                   "raw RV32 video");
    QMZ_FUZZ_CHECK(
        format.video.i_width == qmz::kFrameWidth &&
            format.video.i_visible_width == qmz::kFrameWidth &&
            format.video.i_height == static_cast<unsigned>(checked.geometry.frameHeight) &&
            format.video.i_visible_height == format.video.i_height,
        "pictures 256 wide by the file's height");
    QMZ_FUZZ_CHECK(format.video.i_sar_num == 1 && format.video.i_sar_den == 1, "square pixels");
    QMZ_FUZZ_CHECK(format.video.i_frame_rate * static_cast<unsigned>(qmz::kFrameMilliseconds) ==
                       1000 * format.video.i_frame_rate_base,
                   "one frame every 78 ms");
    QMZ_FUZZ_CHECK(demuxer.get()->pf_demux != nullptr && demuxer.get()->pf_control != nullptr,
                   "the module reads and answers from here on");

    Model model;
    model.geometry = checked.geometry;
    model.canSeek = host.stream.answersCanSeek && host.stream.seekable;
    checkClock(demuxer, model);
    for (const Step& step : steps) {
        switch (step.op) {
            case Op::Demux:
                demuxOnce(demuxer, host, model);
                break;
            case Op::DemuxMany:
                for (std::uint64_t i = 0; i < 1 + step.value % kMostDemuxCallsPerOp; ++i) {
                    demuxOnce(demuxer, host, model);
                }
                break;
            case Op::SetTime:
                setTime(demuxer, model, static_cast<std::int64_t>(step.value));
                break;
            case Op::SetPosition: {
                double position = 0.0;
                std::memcpy(&position, &step.value, sizeof position);
                setPosition(demuxer, model, position);
                break;
            }
            case Op::CutFile:
                // Another program cuts the file while VLC plays it.
                host.stream.bytes.resize(std::min<std::uint64_t>(step.value % (file.size() + 1),
                                                                 host.stream.bytes.size()));
                break;
            case Op::Pause:
                QMZ_FUZZ_CHECK(
                    demuxer.control(DEMUX_SET_PAUSE_STATE, (step.value & 1) != 0) == VLC_SUCCESS &&
                        host.paused == ((step.value & 1) != 0),
                    "pausing reaches the stream");
                break;
            case Op::AskStream:
                askStream(demuxer, host, model, step.value);
                break;
            case Op::UnknownQuery:
                QMZ_FUZZ_CHECK(demuxer.control(DEMUX_GET_META, nullptr) == VLC_EGENERIC,
                               "a query the module does not know is refused");
                break;
            case Op::Count:
                break;
        }
        checkClock(demuxer, model);
    }
    module.close(demuxer.object());
    return 0;
}
