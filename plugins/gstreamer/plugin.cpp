// The plugin GStreamer loads as libgstqmz.so: the QMZ typefinder and the qmzdec element.
#include <gst/gst.h>

#include "plugins/gstreamer/qmzdec.h"
#include "plugins/gstreamer/typefind.h"

namespace {

gboolean initPlugin(GstPlugin* plugin) {
    const bool elementRegistered =
        gst_element_register(plugin, "qmzdec", GST_RANK_PRIMARY, qmz_dec_get_type()) != FALSE;
    return (qmz::gst::registerTypeFinders(plugin) && elementRegistered) ? TRUE : FALSE;
}

}  // namespace

// The name must match the file name (libgstqmz.so) for GStreamer to find the description.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, qmz,
                  "QMZ video files: palette frames 256 pixels wide, one every 78 ms", initPlugin,
                  QMZ_GST_VERSION, "GPL", "qmzplayer", "https://qmzplayer.org")
