#include "conv/ffmpeg/job_memory.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli/cli_args.h"
#include "video/video_file.h"

namespace qmz::conv {

namespace {

constexpr std::uint64_t kKibibyte = 1024;
constexpr std::uint64_t kGibibyte = kMebibyte * 1024;

// The program, FFmpeg and a small picture: an MP4 of 256x144 peaks at 59 MiB.
constexpr std::uint64_t kBaseMemory = 64 * kMebibyte;
// Bytes of memory per pixel of the encoded picture, at the peak. FFmpeg 5.1's FFV1 keeps about
// 140-170 per pixel of a 0RGB picture (a 2048x2040 MKV peaks at 694 MiB); the GIF and PNG
// encoders under 4 (a 4096x4080 GIF peaks at 113 MiB).
constexpr std::uint64_t kFfv1BytesPerPixel = 170;
constexpr std::uint64_t kPaletteBytesPerPixel = 4;
// x264 keeps its look-ahead of 40 pictures and one picture more for each of its threads, 1.5 a
// core: about 145 bytes per pixel on 2 cores (2048x2040 peaks at 633 MiB), measured with a full
// look-ahead.
constexpr std::uint64_t kX264BytesPerPixel = 150;
constexpr std::uint64_t kX264LookAhead = 40;
constexpr unsigned kMeasuredCores = 2;
std::uint64_t x264Pictures(unsigned cores) {
    return kX264LookAhead + cores * 3 / 2;
}
// A 7680x4320 picture peaks at 139 MiB; video decoders keep several pictures besides.
constexpr std::uint64_t kImportMemory = 600 * kMebibyte;

// Of the memory free, the share left for everything else on the machine: 1 part in 8.
constexpr std::uint64_t kReserveShare = 8;

}  // namespace

std::uint64_t exportMemory(ExportFormat format, int zoom, int height, unsigned cores) {
    const auto pixels = static_cast<std::uint64_t>(kFrameWidth) * static_cast<std::uint64_t>(zoom) *
                        static_cast<std::uint64_t>(std::max(height, 1)) *
                        static_cast<std::uint64_t>(zoom);
    switch (format) {
        case ExportFormat::Mkv:
            return kBaseMemory + pixels * kFfv1BytesPerPixel;
        case ExportFormat::Mp4:
            return kBaseMemory + pixels * kX264BytesPerPixel *
                                     x264Pictures(std::max(cores, kMeasuredCores)) /
                                     x264Pictures(kMeasuredCores);
        case ExportFormat::Gif:
        case ExportFormat::Png:
            break;
    }
    return kBaseMemory + pixels * kPaletteBytesPerPixel;
}

std::uint64_t importMemory() {
    return kImportMemory;
}

std::optional<std::uint64_t> memAvailableIn(std::string_view meminfo) {
    constexpr std::string_view kKey = "MemAvailable:";
    std::size_t at = 0;
    while (at < meminfo.size()) {
        const std::size_t end = std::min(meminfo.find('\n', at), meminfo.size());
        std::string_view line = meminfo.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(kKey)) {
            continue;
        }
        line.remove_prefix(kKey.size());
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
        constexpr std::string_view kUnit = " kB";
        if (!line.ends_with(kUnit)) {
            return std::nullopt;
        }
        line.remove_suffix(kUnit.size());
        const auto kib = cli::parseUnsigned(line, UINT64_MAX / kKibibyte);
        if (!kib) {
            return std::nullopt;
        }
        return *kib * kKibibyte;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> availableMemory() {
    std::ifstream file("/proc/meminfo");
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return memAvailableIn(text.str());
}

JobLimit jobsFor(int requested, std::uint64_t need, std::optional<std::uint64_t> available) {
    if (!available || need == 0) {
        return {requested, false};
    }
    const std::uint64_t budget = *available - *available / kReserveShare;
    const std::uint64_t fit = std::max<std::uint64_t>(budget / need, 1);
    if (fit >= static_cast<std::uint64_t>(requested)) {
        return {requested, false};
    }
    return {static_cast<int>(fit), true};
}

std::string memoryText(std::uint64_t bytes) {
    char text[32];
    if (bytes < kGibibyte) {
        std::snprintf(text, sizeof text, "%llu MiB",
                      static_cast<unsigned long long>((bytes + kMebibyte - 1) / kMebibyte));
    } else {
        std::snprintf(text, sizeof text, "%.1f GiB",
                      static_cast<double>(bytes) / static_cast<double>(kGibibyte));
    }
    return text;
}

}  // namespace qmz::conv
