#include "plugins/gstreamer/typefind.h"

#include <algorithm>

#include "plugins/gstreamer/stream_sources.h"
#include "video/open_check.h"

namespace qmz::gst {

namespace {

void findQmz(GstTypeFind* find, gpointer /*unused*/) {
    const guint8* bytes = gst_type_find_peek(find, 0, kFileHeaderSize);
    if (bytes == nullptr) {
        return;  // no whole header
    }
    HeaderBytes header{};
    std::copy_n(bytes, header.size(), header.begin());
    if (encodeHeader(parseHeader(header)) == header) {
        // The bytes settle it, with or without the stream's length (a pipe, a network stream):
        // qmzdec then plays the file or says why it cannot.
        gst_type_find_suggest_empty_simple(find, kBareHeaderProbability, kQmzCaps);
        return;
    }
    // Otherwise only the whole file's layout tells, so the length is needed; GStreamer gives
    // the one upstream knows, and none for a pipe.
    const guint64 length = gst_type_find_get_length(find);
    if (length == 0) {
        return;
    }
    TypeFindSource source(find, length);
    const CheckedFile checked = checkFile(source);
    if (checked.status == OpenStatus::Playing && !source.failed() &&
        static_cast<std::uint64_t>(frameOffset(checked.geometry, checked.geometry.frameCount)) ==
            length) {
        gst_type_find_suggest_empty_simple(find, kExactFitProbability, kQmzCaps);
    }
}

}  // namespace

bool registerTypeFinders(GstPlugin* plugin) {
    GstCaps* caps = gst_caps_new_empty_simple(kQmzCaps);
    // The extension puts this finder first for .qmz names; the data still has to pass the check.
    const gboolean byContents = gst_type_find_register(plugin, kQmzCaps, GST_RANK_MARGINAL, findQmz,
                                                       kQmzExtension, caps, nullptr, nullptr);
    // No function: GStreamer falls back on such a finder by the name's extension alone, once no
    // finder has recognised the contents.
    const gboolean byName = gst_type_find_register(plugin, "video/x-qmz-by-name", GST_RANK_MARGINAL,
                                                   nullptr, kQmzExtension, caps, nullptr, nullptr);
    gst_caps_unref(caps);
    return byContents != FALSE && byName != FALSE;
}

}  // namespace qmz::gst
