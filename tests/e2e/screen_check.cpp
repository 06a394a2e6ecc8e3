// Checks a screenshot of the running player against a QMZ file, decoding the file here, apart
// from the player's own code, so a fault in the player cannot hide itself.
//
//   screen_check frame SHOT.png X Y ZOOM FILE.qmz   the picture at X,Y is one of FILE's frames
//   screen_check black SHOT.png X Y WIDTH HEIGHT    that rectangle is black
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 256;
constexpr int kPalette = 512;
constexpr int kExitMismatch = 1;
constexpr int kExitUsage = 2;

constexpr int widen(int five) {
    return (five << 3) | (five >> 2);
}

// Counts pixels of `shot` at (x, y) that differ from record bytes `rec` shown at `zoom`.
long mismatches(const QImage& shot, int x0, int y0, int zoom, const std::uint8_t* rec, int height) {
    long bad = 0;
    for (int y = 0; y < height * zoom; ++y) {
        for (int x = 0; x < kWidth * zoom; ++x) {
            const int index = rec[kPalette + kWidth * (y / zoom) + x / zoom];
            const int c = rec[2 * index] | rec[2 * index + 1] << 8;
            const QRgb want = qRgb(widen((c >> 10) & 31), widen((c >> 5) & 31), widen(c & 31));
            bad += (shot.pixel(x0 + x, y0 + y) & 0xFFFFFF) != (want & 0xFFFFFF);
        }
    }
    return bad;
}

int checkFrame(const QImage& shot, int x0, int y0, int zoom, const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    if (file.size() < 1024) {
        std::fprintf(stderr, "screen_check: cannot read %s\n", path);
        return kExitUsage;
    }
    const int height = file[32];
    const std::size_t offset = (file[16] | file[17] << 8) * 512u + 512u;
    const std::size_t size = kPalette + kWidth * static_cast<std::size_t>(height);
    long best = -1;
    for (std::size_t at = offset, n = 0; at + size <= file.size(); at += size, ++n) {
        const long bad = mismatches(shot, x0, y0, zoom, file.data() + at, height);
        if (bad == 0) {
            std::printf("screen_check: the picture is frame %zu of %s\n", n + 1, path);
            return 0;
        }
        best = best < 0 ? bad : std::min(best, bad);
    }
    std::fprintf(stderr, "screen_check: no frame matches; the closest differs in %ld pixels\n",
                 best);
    return kExitMismatch;
}

int checkBlack(const QImage& shot, int x0, int y0, int width, int height) {
    long bad = 0;
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            bad += (shot.pixel(x, y) & 0xFFFFFF) != 0;
        }
    }
    if (bad != 0) {
        std::fprintf(stderr, "screen_check: %ld pixels are not black\n", bad);
        return kExitMismatch;
    }
    std::printf("screen_check: the picture is black\n");
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: screen_check frame SHOT X Y ZOOM FILE | black SHOT X Y W H\n");
        return kExitUsage;
    }
    const QImage shot =
        QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
    const int x = std::stoi(argv[3]);
    const int y = std::stoi(argv[4]);
    if (shot.isNull()) {
        std::fprintf(stderr, "screen_check: cannot read %s\n", argv[2]);
        return kExitUsage;
    }
    const std::string mode = argv[1];
    if (mode == "frame") {
        return checkFrame(shot, x, y, std::stoi(argv[5]), argv[6]);
    }
    if (mode == "black") {
        return checkBlack(shot, x, y, std::stoi(argv[5]), std::stoi(argv[6]));
    }
    std::fprintf(stderr, "screen_check: unknown mode %s\n", argv[1]);
    return kExitUsage;
}
