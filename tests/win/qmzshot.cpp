// qmzshot: checks a screenshot of the running qmzplayer.exe against a QMZ file, decoding the file
// here, apart from the player's own code, so that a fault in the player cannot hide itself. Plain
// C++ with no toolkit, so the Windows build, which has no Qt, can run it under wine beside the
// player. The screenshot is a binary PPM (P6, 8 bits a channel), as ImageMagick's import writes.
//
//   qmzshot frame SHOT.ppm X Y BLOCK FILE.qmz [FIRST COUNT]
//       the picture at X,Y, each frame pixel a BLOCK x BLOCK square, is one of FILE's frames
//       (only records FIRST to FIRST+COUNT-1 are tried when given, so a huge file is not read
//       through)
//   qmzshot black SHOT.ppm X Y WIDTH HEIGHT
//       that rectangle is black
// Prints how many pixels it compared; exits 0 on a match, 1 on none, 2 on a usage or file fault.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 256;
constexpr int kPalette = 512;
constexpr int kHeaderSize = 512;
constexpr int kHeightByte = 32;
constexpr int kExtraBlocksByte = 16;
constexpr int kMinFileSize = 1024;
constexpr int kExitMismatch = 1;
constexpr int kExitUsage = 2;
constexpr int kMaxChannel = 255;

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Shot {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    [[nodiscard]] Rgb at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

constexpr std::uint8_t widen(int five) {
    return static_cast<std::uint8_t>((five << 3) | (five >> 2));
}

bool readShot(const std::filesystem::path& path, Shot& shot) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> shot.width >> shot.height >> maxval;
    in.get();  // the one white-space character before the pixels
    if (!in || magic != "P6" || maxval != kMaxChannel || shot.width <= 0 || shot.height <= 0) {
        return false;
    }
    shot.pixels.resize(static_cast<std::size_t>(shot.width) *
                       static_cast<std::size_t>(shot.height));
    in.read(reinterpret_cast<char*>(shot.pixels.data()),
            static_cast<std::streamsize>(shot.pixels.size() * sizeof(Rgb)));
    return static_cast<bool>(in);
}

bool inside(const Shot& shot, int x, int y, long width, long height) {
    return x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= shot.width &&
           y + height <= shot.height;
}

// Counts pixels of `shot` at (x0, y0) that differ from record `rec` drawn in blocks of `block`.
long mismatches(const Shot& shot, int x0, int y0, int block, const std::vector<std::uint8_t>& rec,
                int height) {
    long bad = 0;
    for (int y = 0; y < height * block; ++y) {
        for (int x = 0; x < kWidth * block; ++x) {
            const int index =
                rec[static_cast<std::size_t>(kPalette + kWidth * (y / block) + x / block)];
            const int c = rec[2 * static_cast<std::size_t>(index)] |
                          rec[2 * static_cast<std::size_t>(index) + 1] << 8;
            const Rgb want{widen((c >> 10) & 31), widen((c >> 5) & 31), widen(c & 31)};
            bad += shot.at(x0 + x, y0 + y) == want ? 0 : 1;
        }
    }
    return bad;
}

int checkFrame(const Shot& shot, int x0, int y0, int block, const std::filesystem::path& path,
               long long first, long long count) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> header(kHeaderSize);
    in.read(reinterpret_cast<char*>(header.data()), kHeaderSize);
    in.seekg(0, std::ios::end);
    const long long fileSize = in.tellg();
    if (!in || fileSize < kMinFileSize) {
        std::fprintf(stderr, "qmzshot: cannot read the file\n");
        return kExitUsage;
    }
    const int height = header[kHeightByte];
    if (!inside(shot, x0, y0, static_cast<long>(kWidth) * block,
                static_cast<long>(height) * block)) {
        std::fprintf(stderr, "qmzshot: the picture does not fit in the screenshot\n");
        return kExitUsage;
    }
    const long long offset =
        (header[kExtraBlocksByte] | header[kExtraBlocksByte + 1] << 8) * 512LL + kHeaderSize;
    const long long size = kPalette + static_cast<long long>(kWidth) * height;
    const long long records = (fileSize - offset) / size;
    const long long last = std::min(records, first + count);
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(size));
    long best = -1;
    for (long long n = first; n < last; ++n) {
        in.seekg(offset + n * size);
        in.read(reinterpret_cast<char*>(rec.data()), size);
        const long bad = mismatches(shot, x0, y0, block, rec, height);
        if (bad == 0) {
            std::printf("qmzshot: the picture is frame %lld (%ld pixels compared)\n", n + 1,
                        static_cast<long>(kWidth) * block * height * block);
            return 0;
        }
        best = best < 0 ? bad : std::min(best, bad);
    }
    std::printf("qmzshot: no frame matches; the closest differs in %ld pixels\n", best);
    return kExitMismatch;
}

int checkBlack(const Shot& shot, int x0, int y0, int width, int height) {
    if (!inside(shot, x0, y0, width, height)) {
        std::fprintf(stderr, "qmzshot: the rectangle does not fit in the screenshot\n");
        return kExitUsage;
    }
    long bad = 0;
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            bad += shot.at(x, y) == Rgb{} ? 0 : 1;
        }
    }
    if (bad != 0) {
        std::printf("qmzshot: %ld of %ld pixels are not black\n", bad,
                    static_cast<long>(width) * height);
        return kExitMismatch;
    }
    std::printf("qmzshot: the picture is black (%ld pixels compared)\n",
                static_cast<long>(width) * height);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    const bool frame = mode == L"frame" && (argc == 7 || argc == 9);
    const bool black = mode == L"black" && argc == 7;
    if (!frame && !black) {
        std::fprintf(stderr,
                     "usage: qmzshot frame SHOT X Y BLOCK FILE [FIRST COUNT] | "
                     "black SHOT X Y W H\n");
        return kExitUsage;
    }
    Shot shot;
    if (!readShot(argv[2], shot)) {
        std::fprintf(stderr, "qmzshot: cannot read the screenshot\n");
        return kExitUsage;
    }
    const int x = std::stoi(argv[3]);
    const int y = std::stoi(argv[4]);
    if (frame) {
        const long long first = argc == 9 ? std::stoll(argv[7]) : 0;
        const long long count =
            argc == 9 ? std::stoll(argv[8]) : std::numeric_limits<long long>::max() - first;
        return checkFrame(shot, x, y, std::stoi(argv[5]), argv[6], first, count);
    }
    return checkBlack(shot, x, y, std::stoi(argv[5]), std::stoi(argv[6]));
}
