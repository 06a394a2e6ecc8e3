// Turns a QMZ file into headerless 15-bit video (little-endian X1R5G5B5, ffmpeg's rgb555le,
// GStreamer's RGB15 and VLC's RV15 on a little-endian machine) so a general-purpose player can be
// handed exactly the frames qmzplayer shows; with --rgb32, into the 32-bit words the plugins send
// (native 0xFFRRGGBB: GStreamer's BGRx and VLC's RV32 on a little-endian machine). It goes through
// the program's own reader, geometry and decoder, so both players see identical pixels.
//
// Usage: qmz_to_raw [--rgb32] IN.qmz OUT.raw. Prints "WIDTHxHEIGHT FRAMES" on success.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "video/file_reader.h"
#include "video/frame_decoder.h"
#include "video/video_file.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "qmz_to_raw: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool rgb32 = argc == 4 && std::string_view(argv[1]) == "--rgb32";
    if (argc != 3 && !rgb32) {
        std::fprintf(stderr, "usage: qmz_to_raw [--rgb32] IN.qmz OUT.raw\n");
        return 2;
    }
    if (rgb32) {
        ++argv;
    }
    qmz::FileOpenResult opened = qmz::FileReader::open(argv[1]);
    if (!opened.file) {
        return fail(std::string(argv[1]) + ": " + opened.error);
    }
    qmz::FileReader& file = *opened.file;
    qmz::HeaderBytes header{};
    if (file.read(header) != static_cast<std::int64_t>(header.size())) {
        return fail(std::string(argv[1]) + ": no whole header");
    }
    const qmz::FrameGeometry g = qmz::computeGeometry(qmz::parseHeader(header), file.size());
    if (g.frameCount == 0 || g.frameHeight == 0) {
        return fail(std::string(argv[1]) + ": no frame with pixels");
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (!out) {
        return fail(std::string("cannot write ") + argv[2]);
    }
    file.seek(static_cast<std::uint64_t>(g.dataOffset));
    std::vector<std::uint8_t> record(static_cast<std::size_t>(g.frameSize));
    std::vector<std::uint16_t> image(static_cast<std::size_t>(qmz::kFrameWidth) * g.frameHeight);
    std::vector<std::uint8_t> bytes(image.size() * 2);
    std::vector<std::uint32_t> words(image.size());
    constexpr auto wordRowBytes =
        static_cast<std::ptrdiff_t>(qmz::kFrameWidth * sizeof(std::uint32_t));
    for (std::int32_t n = 0; n < g.frameCount; ++n) {
        if (file.read(record) != g.frameSize) {
            return fail(std::string(argv[1]) + ": short read");
        }
        if (rgb32) {
            qmz::decodeFrameRgb32(record, g.frameHeight, words.data(), wordRowBytes);
            out.write(reinterpret_cast<const char*>(words.data()),
                      static_cast<std::streamsize>(words.size() * sizeof(std::uint32_t)));
            continue;
        }
        qmz::decodeFrame(record, g.frameHeight, [&image](int row) {
            return image.data() + static_cast<std::size_t>(row) * qmz::kFrameWidth;
        });
        // Written byte by byte so the stream is little-endian whatever this machine is.
        for (std::size_t i = 0; i < image.size(); ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(image[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(image[i] >> 8);
        }
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    out.close();
    if (!out) {
        return fail(std::string("cannot write ") + argv[2]);
    }
    std::printf("%dx%d %d\n", qmz::kFrameWidth, g.frameHeight, g.frameCount);
    return 0;
}
