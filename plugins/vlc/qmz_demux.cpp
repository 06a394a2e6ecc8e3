// VLC's reader for QMZ files: a demux module that turns each frame record into one block of raw
// RV32 video (256 x frame height, one frame every 78 ms), decoded and widened by the same core the
// player uses. VLC's own raw video decoder and video outputs do the rest.
//
// QMZ has no signature, so the module looks only at a file named *.qmz (or one it is forced onto
// with --demux=qmz); anything else is left to VLC's other readers. Such a file is the module's
// either way: it plays, or the person is told why not.

// VLC's headers are C and name the module through these before vlc_plugin.h is read.
#define MODULE_NAME qmz
#define MODULE_STRING "qmz"

#include <vlc_common.h>
#include <vlc_demux.h>
#include <vlc_dialog.h>
#include <vlc_plugin.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "video/byte_source.h"
#include "video/frame_decoder.h"
#include "video/open_check.h"
#include "video/video_file.h"

namespace {

constexpr const char* kModuleName = "qmz";
constexpr const char* kExtension = ".qmz";
// The title of VLC's error dialog for a .qmz file the module cannot play.
constexpr const char* kRefusalTitle = "Cannot play the QMZ file";
// VLC's clock counts microseconds.
constexpr std::int64_t kFrameMicroseconds = qmz::kFrameMilliseconds * 1000;
constexpr unsigned kFrameRate = 1000;
constexpr unsigned kFrameRateBase = static_cast<unsigned>(qmz::kFrameMilliseconds);
constexpr std::size_t kRgb32Bytes = 4;
// RV32 with these masks is a native 32-bit word 0x00RRGGBB, which is what decodeFrameRgb32 gives
// (its top byte, opaque alpha, is padding to VLC).
constexpr std::uint32_t kRedMask = 0x00FF0000u;
constexpr std::uint32_t kGreenMask = 0x0000FF00u;
constexpr std::uint32_t kBlueMask = 0x000000FFu;

// The open check reads the size and the header through this.
class StreamSource final : public qmz::ByteSource {
public:
    StreamSource(stream_t* stream, std::uint64_t size) : stream_(stream), size_(size) {}

    [[nodiscard]] std::uint64_t size() const override { return size_; }
    [[nodiscard]] std::int64_t read(std::span<std::uint8_t> out) override {
        return vlc_stream_Read(stream_, out.data(), out.size());
    }
    bool seek(std::uint64_t offset) override {
        return vlc_stream_Seek(stream_, offset) == VLC_SUCCESS;
    }

private:
    stream_t* stream_;
    std::uint64_t size_;
};

struct Reader {
    qmz::FrameGeometry geometry;
    bool canSeek = false;
    es_out_id_t* es = nullptr;
    std::int64_t next = 0;  // the record the next call to Demux sends
    // VLC's own seek to its start time is still to come: the next call to Demux sends nothing.
    bool startSeekDue = false;
    std::vector<std::uint8_t> record;

    [[nodiscard]] std::int64_t timeOf(std::int64_t index) const {
        return index * kFrameMicroseconds;
    }
    [[nodiscard]] std::int64_t length() const { return timeOf(geometry.frameCount); }
    // The record whose 78 ms span holds `time`; the end of the file for times past it.
    [[nodiscard]] std::int64_t recordAt(std::int64_t time) const {
        if (time <= 0) {
            return 0;
        }
        return std::min<std::int64_t>(time / kFrameMicroseconds, geometry.frameCount);
    }
};

Reader* readerOf(demux_t* demux) {
    return reinterpret_cast<Reader*>(demux->p_sys);
}

// A local file by its path, anything else by its address as VLC names it ("http://...", "fd://0").
std::string nameOf(const demux_t* demux) {
    if (demux->psz_file != nullptr) {
        return demux->psz_file;
    }
    return demux->psz_access != nullptr
               ? std::string(demux->psz_access) + "://" + demux->psz_location
               : std::string(demux->psz_location);
}

block_t* pictureBlock(Reader& reader) {
    const qmz::FrameGeometry& g = reader.geometry;
    const std::size_t pixels =
        std::size_t{qmz::kFrameWidth} * static_cast<std::size_t>(g.frameHeight);
    block_t* block = block_Alloc(pixels * kRgb32Bytes);
    if (block == nullptr) {
        return nullptr;
    }
    constexpr auto rowBytes = static_cast<std::ptrdiff_t>(qmz::kFrameWidth * kRgb32Bytes);
    qmz::decodeFrameRgb32(reader.record, g.frameHeight,
                          reinterpret_cast<std::uint32_t*>(block->p_buffer), rowBytes);
    return block;
}

int Demux(demux_t* demux) {
    Reader& reader = *readerOf(demux);
    if (reader.startSeekDue) {
        reader.startSeekDue = false;
        return VLC_DEMUXER_SUCCESS;
    }
    if (reader.next >= reader.geometry.frameCount) {
        return VLC_DEMUXER_EOF;
    }
    // Read at the record's own offset, so a seek needs nothing but `next`.
    const std::int64_t offset = qmz::frameOffset(reader.geometry, reader.next);
    if (vlc_stream_Tell(demux->s) != static_cast<std::uint64_t>(offset) &&
        vlc_stream_Seek(demux->s, static_cast<std::uint64_t>(offset)) != VLC_SUCCESS) {
        return VLC_DEMUXER_EOF;
    }
    // A file cut short since it was opened ends where its last whole record ends.
    if (vlc_stream_Read(demux->s, reader.record.data(), reader.record.size()) !=
        static_cast<ssize_t>(reader.record.size())) {
        return VLC_DEMUXER_EOF;
    }
    block_t* block = pictureBlock(reader);
    if (block == nullptr) {
        return VLC_DEMUXER_EGENERIC;
    }
    const std::int64_t time = VLC_TS_0 + reader.timeOf(reader.next);
    block->i_dts = block->i_pts = time;
    block->i_length = kFrameMicroseconds;
    es_out_SetPCR(demux->out, time);
    es_out_Send(demux->out, reader.es, block);
    ++reader.next;
    return VLC_DEMUXER_SUCCESS;
}

int Control(demux_t* demux, int query, va_list args) {
    Reader& reader = *readerOf(demux);
    switch (query) {
        case DEMUX_CAN_SEEK:
            *va_arg(args, bool*) = reader.canSeek;
            return VLC_SUCCESS;
        case DEMUX_GET_LENGTH:
            *va_arg(args, int64_t*) = reader.length();
            return VLC_SUCCESS;
        case DEMUX_GET_TIME:
            *va_arg(args, int64_t*) = reader.timeOf(reader.next);
            return VLC_SUCCESS;
        case DEMUX_GET_POSITION:
            *va_arg(args, double*) =
                static_cast<double>(reader.next) / static_cast<double>(reader.geometry.frameCount);
            return VLC_SUCCESS;
        case DEMUX_SET_TIME: {
            if (!reader.canSeek) {
                return VLC_EGENERIC;
            }
            reader.next = reader.recordAt(va_arg(args, int64_t));
            reader.startSeekDue = false;
            return VLC_SUCCESS;
        }
        case DEMUX_SET_POSITION: {
            if (!reader.canSeek) {
                return VLC_EGENERIC;
            }
            const double position = va_arg(args, double);
            // Through the time it stands for, so a position and a time that agree land on the
            // same record.
            const double time = position * static_cast<double>(reader.length());
            reader.next = !(time > 0.0) ? 0
                          : time >= static_cast<double>(reader.length())
                              ? reader.geometry.frameCount
                              : reader.recordAt(static_cast<std::int64_t>(time));
            reader.startSeekDue = false;
            return VLC_SUCCESS;
        }
        case DEMUX_GET_FPS:
            *va_arg(args, double*) = static_cast<double>(kFrameRate) / kFrameRateBase;
            return VLC_SUCCESS;
        case DEMUX_CAN_PAUSE:
        case DEMUX_SET_PAUSE_STATE:
        case DEMUX_CAN_CONTROL_PACE:
        case DEMUX_GET_PTS_DELAY:
            // Pausing and pacing are the byte stream's, as for any file read from disk.
            return vlc_stream_vaControl(demux->s, query, args);
        default:
            return VLC_EGENERIC;
    }
}

// Frames 256 wide by the file's height, square pixels, 1000/78 frames a second.
es_format_t videoFormat(const qmz::FrameGeometry& g) {
    es_format_t format;
    es_format_Init(&format, VIDEO_ES, VLC_CODEC_RGB32);
    const auto width = static_cast<unsigned>(g.frameWidth);
    const auto height = static_cast<unsigned>(g.frameHeight);
    video_format_Setup(&format.video, VLC_CODEC_RGB32, width, height, width, height, 1, 1);
    format.video.i_rmask = kRedMask;
    format.video.i_gmask = kGreenMask;
    format.video.i_bmask = kBlueMask;
    format.video.i_frame_rate = kFrameRate;
    format.video.i_frame_rate_base = kFrameRateBase;
    return format;
}

// Ends VLC's search for a reader of a file the module cannot play. Left to VLC's other readers, a
// .qmz file is taken by MPEG-PS, which takes almost anything and then plays nothing without a
// word; so the module says why in VLC's error dialog, as VLC does for any file it cannot read.
// VLC_ETIMEOUT is VLC's answer for "this input is mine, but it cannot be opened": no reader after
// this one is tried.
//
// The reason reaches the log once: with no dialog provider (cvlc) VLC logs the dialog's title and
// text itself, so the module logs only what a provider showed.
int refuse(demux_t* demux, const std::string& message) {
    if (vlc_dialog_display_error(demux, kRefusalTitle, "%s", message.c_str()) == VLC_SUCCESS) {
        msg_Err(demux, "%s", message.c_str());
    }
    return VLC_ETIMEOUT;
}

int Open(vlc_object_t* object) {
    demux_t* demux = reinterpret_cast<demux_t*>(object);
    if (!demux_IsForced(demux, kModuleName) && !demux_IsPathExtension(demux, kExtension)) {
        return VLC_EGENERIC;
    }
    const std::string name = nameOf(demux);
    std::uint64_t size = 0;
    if (vlc_stream_GetSize(demux->s, &size) != VLC_SUCCESS) {
        return refuse(demux, "\"" + name +
                                 "\" comes from a stream of unknown length, and QMZ counts its "
                                 "frames from the length.");
    }
    StreamSource source(demux->s, size);
    const qmz::CheckedFile checked = qmz::checkFile(source);
    if (checked.status != qmz::OpenStatus::Playing) {
        return refuse(demux, qmz::hostRefusalMessage({checked.status, {}}, name));
    }
    if (checked.geometry.frameHeight == 0) {
        // Records with a palette and no rows: the player shows nothing for them, and VLC's video
        // outputs cannot make a picture without rows.
        return refuse(demux, "\"" + name + "\" holds frames of no rows, which VLC cannot show.");
    }

    auto* reader = new (std::nothrow) Reader;
    if (reader == nullptr) {
        return VLC_ENOMEM;
    }
    reader->geometry = checked.geometry;
    try {
        reader->record.resize(static_cast<std::size_t>(checked.geometry.frameSize));
    } catch (const std::bad_alloc&) {
        delete reader;
        return VLC_ENOMEM;
    }
    bool canSeek = false;
    if (vlc_stream_Control(demux->s, STREAM_CAN_SEEK, &canSeek) != VLC_SUCCESS) {
        canSeek = false;
    }
    reader->canSeek = canSeek;
    // VLC seeks to its start time (--start-time, a play list's start) only after its first call
    // to Demux. A picture sent by that call may reach the screen before the seek's flush does,
    // and a stream output (a conversion) writes it and then the same record again after the
    // seek. So that first call sends nothing, and the reader starts at the start time itself in
    // case the seek never comes.
    const float start = var_InheritFloat(demux, "start-time");
    if (canSeek && start > 0) {
        reader->next = reader->recordAt(static_cast<std::int64_t>(start * CLOCK_FREQ));
        reader->startSeekDue = true;
    }

    es_format_t format = videoFormat(checked.geometry);
    reader->es = es_out_Add(demux->out, &format);
    es_format_Clean(&format);
    if (reader->es == nullptr) {
        delete reader;
        return VLC_EGENERIC;
    }
    msg_Dbg(demux, "QMZ: 256x%d, %d frames", checked.geometry.frameHeight,
            checked.geometry.frameCount);
    demux->p_sys = reinterpret_cast<demux_sys_t*>(reader);
    demux->pf_demux = Demux;
    demux->pf_control = Control;
    return VLC_SUCCESS;
}

void Close(vlc_object_t* object) {
    delete readerOf(reinterpret_cast<demux_t*>(object));
}

}  // namespace

// clang-format off
vlc_module_begin()
    set_shortname("QMZ")
    set_description("QMZ video demuxer")
    set_category(CAT_INPUT)
    set_subcategory(SUBCAT_INPUT_DEMUX)
    // Below every reader that knows a signature, VLC's image and XA readers at 10 among them (VLC
    // leaves the order of equal priorities open): QMZ has none, so a real MP4 or PNG named .qmz
    // keeps its own reader. A .qmz file the module refuses goes no further (see refuse()).
    set_capability("demux", 9)
    set_callbacks(Open, Close)
    add_shortcut("qmz")
vlc_module_end()
    // clang-format on
