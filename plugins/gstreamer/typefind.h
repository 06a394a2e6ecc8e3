// How GStreamer learns that a file is QMZ video (video/x-qmz).
//
// QMZ has no signature: the open check (size, header, one whole record) passes most files of
// other kinds too. So the contents are only ever a guess, kept below what any format with a real
// signature reports, and graded by what a QMZ writer leaves behind: a header holding nothing but
// its two fields, and no tail after the last record. A .qmz name that the contents alone do not
// settle is still taken as QMZ when no other type claims it; qmzdec then runs the open check and
// says why it refuses the file.
#pragma once

#include <gst/gst.h>

namespace qmz::gst {

inline constexpr const char* kQmzCaps = "video/x-qmz";
inline constexpr const char* kQmzExtension = "qmz";

// A header that is exactly what the core writes for its two fields: no format with a signature
// in its first 512 bytes looks like that.
inline constexpr GstTypeFindProbability kBareHeaderProbability =
    static_cast<GstTypeFindProbability>(GST_TYPE_FIND_LIKELY - 1);
// Other bytes in the header, but the records fill the file to its last byte.
inline constexpr GstTypeFindProbability kExactFitProbability = GST_TYPE_FIND_POSSIBLE;

// Both finders: by contents (needs the stream's length, which a pipe does not tell) and by name.
[[nodiscard]] bool registerTypeFinders(GstPlugin* plugin);

}  // namespace qmz::gst
