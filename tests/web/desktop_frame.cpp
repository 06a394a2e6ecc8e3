// Writes to standard output record RECORD (from 0) of the QMZ file FILE as the desktop player
// shows it: decoded by the player's decoder into its 15-bit image, then turned into 8-bit RGBA by
// Qt, as the window draws it. 256 x height x 4 bytes, top row first. The web page's tests compare
// the canvas with this.
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "video/file_reader.h"
#include "video/frame_decoder.h"
#include "video/open_check.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: desktop_frame FILE RECORD\n");
        return 2;
    }
    qmz::FileOpenResult opened = qmz::FileReader::open(argv[1]);
    if (!opened.file) {
        std::fprintf(stderr, "%s: %s\n", argv[1], opened.error.c_str());
        return 1;
    }
    const qmz::CheckedFile checked = qmz::checkFile(*opened.file);
    const long record = std::strtol(argv[2], nullptr, 10);
    const qmz::FrameGeometry& g = checked.geometry;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(g.frameSize));
    if (checked.status != qmz::OpenStatus::Playing || record < 0 || record >= g.frameCount ||
        !opened.file->seek(static_cast<std::uint64_t>(qmz::frameOffset(g, record))) ||
        opened.file->read(bytes) != g.frameSize) {
        std::fprintf(stderr, "%s: no record %ld\n", argv[1], record);
        return 1;
    }
    QImage frame(qmz::kFrameWidth, g.frameHeight, QImage::Format_RGB555);
    qmz::decodeFrame(bytes, g.frameHeight, [&frame](int row) {
        return reinterpret_cast<std::uint16_t*>(frame.scanLine(row));
    });
    const QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
    for (int row = 0; row < rgba.height(); ++row) {
        std::fwrite(rgba.constScanLine(row), 4, qmz::kFrameWidth, stdout);
    }
    return 0;
}
