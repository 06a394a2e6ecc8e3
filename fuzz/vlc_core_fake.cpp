/*
 * Stands in for the parts of libvlccore that a demuxer module calls, so the module can run without
 * VLC itself. `loadModule` runs the module's entry point and collects its description and
 * callbacks; a `Demuxer` then wires up the demux object those callbacks work on. Stream reads,
 * blocks, log lines and dialogs all go through one `Host`, which supplies the input bytes and
 * records what the module did for the caller to check. That `Host` is shared through a plain
 * global pointer, so `use` has to come before any call that reaches it.
 */
#include "fuzz/vlc_core_fake.h"

#include <vlc_block.h>
#include <vlc_dialog.h>
#include <vlc_es.h>
#include <vlc_es_out.h>
#include <vlc_messages.h>
#include <vlc_plugin.h>
#include <vlc_stream.h>
#include <vlc_variables.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fuzz/fuzz_check.h"

// The module's entry point, named by VLC's plugin ABI as the loader looks it up.
EXTERN_SYMBOL int __VLC_SYMBOL(vlc_entry)(vlc_set_cb, void*);

namespace qmz::vlc_fake {
namespace {

Host* current = nullptr;

Host& host() {
    QMZ_FUZZ_CHECK(current != nullptr, "the module calls VLC only while a run is on");
    return *current;
}

// Formats in two passes: the first only measures, the second writes. A `va_list` can be walked
// once, so the measuring pass works on a copy and leaves `args` for the second. An empty result
// and a formatting error both give an empty string.
std::string formatted(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) {
        return {};
    }
    // One byte more than the text, because `vsnprintf` also writes a terminating zero; the resize
    // then drops it. For "abc" the length is 3, the buffer 4, the result 3.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// What VLC's loader does with each property the entry point declares; only the module's own
// description is kept, config items get a place holder.
int setProperty(void* opaque, void* target, int property, ...) {
    auto& module = *static_cast<Module*>(opaque);
    // Only its address matters: it gives the entry point a non-null handle, which comes back as
    // `target` and is ignored.
    static int placeHolder;
    va_list args;
    va_start(args, property);
    // Each case must take its arguments in the order and with the types the entry point passed
    // them, so unneeded ones are still read to reach those behind them.
    switch (property) {
        case VLC_MODULE_CREATE:
            *va_arg(args, module_t**) = reinterpret_cast<module_t*>(&placeHolder);
            break;
        case VLC_CONFIG_CREATE:
            (void)va_arg(args, int);
            *va_arg(args, module_config_t**) = reinterpret_cast<module_config_t*>(&placeHolder);
            break;
        case VLC_MODULE_CAPABILITY:
            module.capability = va_arg(args, const char*);
            break;
        case VLC_MODULE_SCORE:
            module.score = va_arg(args, int);
            break;
        case VLC_MODULE_SHORTCUT: {
            const auto count = va_arg(args, std::size_t);
            const char* const* names = va_arg(args, const char* const*);
            module.shortcuts.assign(names, names + count);
            break;
        }
        case VLC_MODULE_CB_OPEN:
            (void)va_arg(args, const char*);
            module.open = reinterpret_cast<int (*)(vlc_object_t*)>(va_arg(args, void*));
            break;
        case VLC_MODULE_CB_CLOSE:
            (void)va_arg(args, const char*);
            module.close = reinterpret_cast<void (*)(vlc_object_t*)>(va_arg(args, void*));
            break;
        default:
            break;
    }
    va_end(args);
    (void)target;
    // Zero for unhandled properties too, since any other value would make the entry point give up.
    return 0;
}

es_out_id_t* addStream(es_out_t*, const es_format_t* format) {
    // A shallow copy: pointers inside the format still refer to the module's data.
    host().added.push_back(*format);
    // Any non-null handle will do: the module only hands it back.
    return reinterpret_cast<es_out_id_t*>(&host().added);
}

int sendBlock(es_out_t*, es_out_id_t* id, block_t* block) {
    QMZ_FUZZ_CHECK(id == reinterpret_cast<es_out_id_t*>(&host().added),
                   "blocks go to the stream the module added");
    // Recorded before the release, which frees the block. The clock reference last set is stored
    // alongside, so a block's times can be compared with the clock in force when it was sent.
    host().sent.push_back(
        {block->i_buffer, block->i_pts, block->i_dts, block->i_length, host().pcr});
    block->pf_release(block);
    return VLC_SUCCESS;
}

// Nothing to free, as the handle is merely the address of `added`; the recorded format stays
// available.
void deleteStream(es_out_t*, es_out_id_t*) {}

int controlOutput(es_out_t*, int query, va_list args) {
    if (query == ES_OUT_SET_PCR) {
        host().pcr = va_arg(args, vlc_tick_t);
        return VLC_SUCCESS;
    }
    return VLC_EGENERIC;
}

void releaseBlock(block_t* block) {
    std::free(block);
}

}  // namespace

// Keeps a pointer, not a copy, so `h` must outlive every call the module makes while it is
// current.
void use(Host& h) {
    current = &h;
}

Module loadModule() {
    Module module;
    QMZ_FUZZ_CHECK(__VLC_SYMBOL(vlc_entry)(setProperty, &module) == 0,
                   "the module describes itself");
    return module;
}

// The demux object receives raw pointers to this object's own strings, stream and output, so the
// `Demuxer` must stay at one address while the module uses it. `pf_control` is left for the
// module's open callback to fill in.
Demuxer::Demuxer(std::string location, const char* forcedModule)
    : location_(std::move(location)), demuxName_(forcedModule) {
    out_.pf_add = addStream;
    out_.pf_send = sendBlock;
    out_.pf_del = deleteStream;
    out_.pf_control = controlOutput;
    demux_.psz_access = access_.data();
    demux_.psz_demux = demuxName_.data();
    demux_.psz_location = location_.data();
    demux_.psz_file = location_.data();
    demux_.s = &stream_;
    demux_.out = &out_;
}

int Demuxer::control(int query, ...) {
    va_list args;
    va_start(args, query);
    const int result = demux_.pf_control(&demux_, query, args);
    va_end(args);
    return result;
}

}  // namespace qmz::vlc_fake

using qmz::vlc_fake::host;

// --- libvlccore, as far as the module uses it
// ------------------------------------------------------

extern "C" {

void vlc_Log(vlc_object_t*, int priority, const char* module, const char*, unsigned, const char*,
             const char* format, ...) {
    va_list args;
    va_start(args, format);
    host().log.push_back({priority, module, qmz::vlc_fake::formatted(format, args)});
    va_end(args);
}

// The parentheses round the name keep a function-like macro of the same name from expanding here.
int(vlc_dialog_display_error)(vlc_object_t*, const char* title, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = qmz::vlc_fake::formatted(format, args);
    va_end(args);
    if (!host().dialogProvider) {
        // VLC's core without a dialog provider writes the dialog to the log as its own errors.
        host().log.push_back({VLC_MSG_ERR, "main", title});
        host().log.push_back({VLC_MSG_ERR, "main", std::move(text)});
        return VLC_EGENERIC;
    }
    host().dialogs.push_back({title, std::move(text)});
    return VLC_SUCCESS;
}

ssize_t vlc_stream_Read(stream_t*, void* buffer, size_t length) {
    qmz::vlc_fake::Stream& s = host().stream;
    const std::uint64_t size = s.bytes.size();
    // Tested first because a seek may leave the position past the end, where the unsigned
    // subtraction would wrap. With 1000 bytes and position 900, a request for 512 gives 100; at
    // position 1200 it gives 0.
    const std::uint64_t available = s.position < size ? size - s.position : 0;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, available));
    // A null buffer skips the copy, yet the position still advances, so the module can discard
    // bytes this way.
    if (buffer != nullptr && count > 0) {
        std::memcpy(buffer, s.bytes.data() + s.position, count);
    }
    s.position += count;
    return static_cast<ssize_t>(count);
}

int vlc_stream_Seek(stream_t*, uint64_t offset) {
    qmz::vlc_fake::Stream& s = host().stream;
    // An unseekable stream can still move forward, as if the bytes between were read and dropped;
    // only going back fails. From position 500, offset 800 succeeds and offset 499 does not.
    if (!s.seekable && offset < s.position) {
        return VLC_EGENERIC;
    }
    s.position = offset;
    return VLC_SUCCESS;
}

uint64_t vlc_stream_Tell(const stream_t*) {
    return host().stream.position;
}

int vlc_stream_vaControl(stream_t*, int query, va_list args) {
    const qmz::vlc_fake::Stream& s = host().stream;
    switch (query) {
        case STREAM_GET_SIZE:
            if (!s.sizeKnown) {
                return VLC_EGENERIC;
            }
            *va_arg(args, uint64_t*) = s.bytes.size();
            return VLC_SUCCESS;
        case STREAM_CAN_SEEK:
        case STREAM_CAN_FASTSEEK:
            if (!s.answersCanSeek) {
                return VLC_EGENERIC;
            }
            *va_arg(args, bool*) = s.seekable;
            return VLC_SUCCESS;
        case STREAM_CAN_PAUSE:
        case STREAM_CAN_CONTROL_PACE:
            *va_arg(args, bool*) = true;
            return VLC_SUCCESS;
        case STREAM_GET_PTS_DELAY:
            *va_arg(args, int64_t*) = DEFAULT_PTS_DELAY;
            return VLC_SUCCESS;
        case STREAM_SET_PAUSE_STATE:
            // Read as `int` because a `bool` passed through variable arguments is promoted.
            host().paused = va_arg(args, int) != 0;
            return VLC_SUCCESS;
        default:
            return VLC_EGENERIC;
    }
}

block_t* block_Alloc(size_t size) {
    // Exactly `size` bytes after the header, so a write past the payload trips the sanitizer.
    void* memory = std::malloc(sizeof(block_t) + size);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* block = static_cast<block_t*>(memory);
    // Clears the header only; the payload stays uninitialised until the module writes it.
    std::memset(block, 0, sizeof(block_t));
    // `block + 1` is the first byte after the header, so header and payload share one allocation
    // and `releaseBlock` needs a single `free`.
    block->p_start = block->p_buffer = reinterpret_cast<uint8_t*>(block + 1);
    block->i_size = block->i_buffer = size;
    block->i_pts = block->i_dts = VLC_TS_INVALID;
    block->pf_release = qmz::vlc_fake::releaseBlock;
    return block;
}

// No variables: every option keeps its default, as for a file played with none given.
int var_Inherit(vlc_object_t*, const char*, int, vlc_value_t*) {
    return VLC_ENOVAR;
}

void es_format_Init(es_format_t* format, int category, vlc_fourcc_t codec) {
    std::memset(format, 0, sizeof(*format));
    format->i_cat = static_cast<es_format_category_e>(category);
    format->i_codec = codec;
}

void es_format_Clean(es_format_t* format) {
    // The copy `addStream` stored is a separate struct, so its plain fields survive the module
    // cleaning its own.
    std::memset(format, 0, sizeof(*format));
}

void video_format_Setup(video_format_t* format, vlc_fourcc_t chroma, int width, int height,
                        int visibleWidth, int visibleHeight, int sarNum, int sarDen) {
    format->i_chroma = chroma;
    format->i_width = static_cast<unsigned>(width);
    format->i_height = static_cast<unsigned>(height);
    // Zero offsets put the visible area at the top left of the stored picture. Fields not set in
    // this function keep their earlier values.
    format->i_x_offset = format->i_y_offset = 0;
    format->i_visible_width = static_cast<unsigned>(visibleWidth);
    format->i_visible_height = static_cast<unsigned>(visibleHeight);
    format->i_sar_num = static_cast<unsigned>(sarNum);
    format->i_sar_den = static_cast<unsigned>(sarDen);
}

}  // extern "C"
