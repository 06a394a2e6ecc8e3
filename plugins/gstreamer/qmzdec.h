// qmzdec: reads a QMZ file (video/x-qmz) and gives its records as raw video, one frame every
// 78 ms, 256 pixels wide in 32-bit words (BGRx on little-endian machines).
//
// Pull mode (filesrc and any source that can be read by offset): the whole file is known, so
// duration, position and seeking (accurate or key-unit, flushing or not, segment seeks) are
// answered. Push mode (a pipe): the records play in order from the first; seeking is refused, and
// the duration is known only when upstream tells the size in bytes.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define QMZ_TYPE_DEC (qmz_dec_get_type())
G_DECLARE_FINAL_TYPE(QmzDec, qmz_dec, QMZ, DEC, GstElement)

G_END_DECLS
