// qmzdec: reads a QMZ file (video/x-qmz) and gives its records as raw video, one frame every
// 78 ms, 256 pixels wide in 32-bit words (BGRx on little-endian machines).
//
// A demuxer by class: its source pad appears once the header is known. Pull mode (filesrc and
// any source that can be read by offset): the whole file is known, so duration, position and
// seeking (accurate or key-unit, flushing or not, segment seeks, from the start or the end) are
// answered. Push mode (a pipe, a network stream, a queue before it): the records play in order;
// a seek becomes a byte seek upstream at the record's offset, so it works where upstream can
// seek in bytes, and the duration is known when upstream tells the size in bytes.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define QMZ_TYPE_DEC (qmz_dec_get_type())
G_DECLARE_FINAL_TYPE(QmzDec, qmz_dec, QMZ, DEC, GstElement)

G_END_DECLS
