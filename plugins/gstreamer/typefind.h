// How GStreamer learns that a file is QMZ video (video/x-qmz).
//
// QMZ has no signature, and the open check (size, header, one whole record) passes most files of
// other kinds too. So the contents are only ever a guess, kept below what any format with a real
// signature reports, and graded by what a QMZ writer leaves behind:
// - a header holding nothing but its two fields (what the core writes): no format with a
//   signature in its first 512 bytes looks like that, so such a file is taken as QMZ even when
//   the open check refuses it, and qmzdec then says why; the bytes alone settle it, so a pipe or
//   a network stream of unknown length is typed too;
// - otherwise, a file the open check passes whose records fill it to its last byte, which needs
//   the length upstream knows (none for a pipe).
// A .qmz name that the contents do not settle is still taken as QMZ when no other type claims
// it; qmzdec then runs the open check and says why it refuses the file.
#pragma once

#include <gst/gst.h>

namespace qmz::gst {

inline constexpr const char* kQmzCaps = "video/x-qmz";
inline constexpr const char* kQmzExtension = "qmz";

inline constexpr GstTypeFindProbability kBareHeaderProbability =
    static_cast<GstTypeFindProbability>(GST_TYPE_FIND_LIKELY - 1);
inline constexpr GstTypeFindProbability kExactFitProbability = GST_TYPE_FIND_POSSIBLE;

// Both finders: by contents and by name.
[[nodiscard]] bool registerTypeFinders(GstPlugin* plugin);

}  // namespace qmz::gst
