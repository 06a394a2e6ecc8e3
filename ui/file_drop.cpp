/*
 * Checks a drag step by step, from its data to its offered actions, and answers with nullopt at
 * the first failure.
 */
#include "ui/file_drop.h"

#include <QMimeData>
#include <QUrl>

#include "player/file_drop.h"

std::optional<FileDrop> acceptableFileDrop(const QMimeData* data, Qt::DropActions possible,
                                           bool dialogUp) {
    if (data == nullptr || !data->hasUrls()) {
        return std::nullopt;
    }
    const QList<QUrl> urls = data->urls();
    if (!qmz::takesDrop(static_cast<std::size_t>(urls.size()), dialogUp) ||
        !urls.constFirst().isLocalFile()) {
        return std::nullopt;
    }
    const QString path = urls.constFirst().toLocalFile();
    // isLocalFile() looks only at the scheme, so a bare "file:" gets this far.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    // Copy wins when both are offered; a move-only source reaches the final nullopt.
    if (possible.testFlag(Qt::CopyAction)) {
        return FileDrop{path, Qt::CopyAction};
    }
    if (possible.testFlag(Qt::LinkAction)) {
        return FileDrop{path, Qt::LinkAction};
    }
    return std::nullopt;
}
