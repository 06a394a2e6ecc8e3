// What the window takes from a drag: one local file, offered for copying or linking. Several
// files, a remote address or anything else is refused while it is still being dragged, so the
// pointer shows at once that letting go would do nothing.
#pragma once

#include <QString>
#include <Qt>

#include <optional>

class QMimeData;

struct FileDrop {
    QString path;
    Qt::DropAction action = Qt::CopyAction;  // what the source is told we did with it
};

// Never a move: the source would delete the file once we had "taken" it.
// While a dialog waits for its answer nothing is taken.
[[nodiscard]] std::optional<FileDrop> acceptableFileDrop(const QMimeData* data,
                                                         Qt::DropActions possible,
                                                         bool dialogUp = false);
