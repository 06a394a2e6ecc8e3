/*
 * Turns one frame of a QMZ file into a small PNG. Control runs from the command's argument parsing
 * into writeThumbnail, which opens the input, reads a handful of records spread over it and
 * expands each from palette entries to RGB. The frame with the highest colour spread is kept,
 * shrunk once and encoded into a byte vector in memory. Only then is the output file opened, so a
 * failure before that point leaves it untouched. Errors travel up as strings, where an empty one
 * means success.
 */
#include "tools/conv/thumbnail.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <system_error>

#include "qmz/version.h"
#include "cli/cli_args.h"
#include "tools/conv/av_handles.h"
#include "tools/conv/job.h"
#include "tools/conv/qmz_input.h"
#include "video/video_file.h"

namespace qmz::conv {

namespace fs = std::filesystem;

namespace {

// Returned when the thumbnail itself fails; wrong arguments get whatever status cli::reportUsage
// gives instead.
constexpr int kExitFailure = 1;

// The numbers 128 and 8 are typed out here, so they must be changed together with
// kDefaultThumbnailSize and kThumbnailSamples.
constexpr std::string_view kUsage = R"(Usage: qmzconv thumbnail [-s SIZE] IN.qmz OUT.png

Writes OUT.png, at most SIZE x SIZE pixels (default 128) with the frame's shape
kept, of the first frame whose colours vary most among up to 8 spread through
IN. A file the player refuses gives no picture and exit status 1.
)";

// The record's picture as the player shows it.
Picture pictureOf(std::span<const std::uint8_t> record, int height) {
    // A record is a palette followed by one byte per pixel, row by row. The height only sets the
    // picture's shape: the pixel count comes from the record's size, so the two must agree for the
    // row arithmetic in shrinkToFit and encodePng to hold.
    Picture picture{kFrameWidth, height, {}};
    picture.pixels.reserve(static_cast<std::size_t>(kFrameWidth) *
                           static_cast<std::size_t>(height));
    for (std::size_t i = kPaletteSize; i < record.size(); ++i) {
        // Each palette entry takes two bytes, low byte first: pixel value 5 reads bytes 10 and 11,
        // and the highest, 255, reads 510 and 511.
        const std::size_t entry = 2 * std::size_t{record[i]};
        const auto colour = static_cast<std::uint16_t>(record[entry] | (record[entry + 1] << 8));
        picture.pixels.push_back(rgb8Of(colour));
    }
    return picture;
}

// One PNG file's bytes, from FFmpeg's encoder.
std::string encodePng(const Picture& picture, std::vector<std::uint8_t>& png) {
    // The bytes are appended to `png`, so the caller passes an empty vector. The handles free
    // themselves on each early return.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (codec == nullptr) {
        return "this FFmpeg has no PNG encoder";
    }
    Codec context(avcodec_alloc_context3(codec));
    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    if (!context || !frame || !packet) {
        return "out of memory";
    }
    context->width = picture.width;
    context->height = picture.height;
    context->pix_fmt = AV_PIX_FMT_RGB24;
    // A still picture has no timing, but avcodec_open2 turns down a video encoder without a time
    // base.
    context->time_base = AVRational{1, 1};
    if (const int code = avcodec_open2(context.get(), codec, nullptr); code < 0) {
        return avError(code);
    }
    // av_frame_get_buffer works out the size of its allocation from these three fields, so they
    // have to be set first.
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = picture.width;
    frame->height = picture.height;
    if (const int code = av_frame_get_buffer(frame.get(), 0); code < 0) {
        return avError(code);
    }
    for (int y = 0; y < picture.height; ++y) {
        // Rows are found through linesize, not 3 * width, because FFmpeg may pad each row for
        // alignment.
        std::uint8_t* row = frame->data[0] + std::ptrdiff_t{y} * frame->linesize[0];
        for (int x = 0; x < picture.width; ++x) {
            const Rgb8& c = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
            row[3 * x] = c.r;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.b;
        }
    }
    // One frame in, then the flush; every packet out.
    for (const AVFrame* in :
         {static_cast<const AVFrame*>(frame.get()), static_cast<const AVFrame*>(nullptr)}) {
        // Sending null tells the encoder that no more frames follow, which makes it hand over
        // anything it still holds.
        if (const int code = avcodec_send_frame(context.get(), in); code < 0) {
            return avError(code);
        }
        while (true) {
            const int code = avcodec_receive_packet(context.get(), packet.get());
            // EAGAIN means the encoder wants more input, so the outer loop goes on to the flush;
            // EOF means the flush is complete. Neither is a failure.
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
                break;
            }
            if (code < 0) {
                return avError(code);
            }
            png.insert(png.end(), packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    }
    return {};
}

std::string writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // Opening with "wb" empties an existing file at once, which is why the bytes must be complete
    // before this call.
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) {
        return std::generic_category().message(errno);
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Saved right after fwrite, since fclose may overwrite errno. The message below uses this
    // value when the write fell short, and the newer one when only closing failed.
    const int error = errno;
    // Closing is where a full disk may first show.
    if (std::fclose(file) != 0 || !written) {
        return std::generic_category().message(written ? errno : error);
    }
    return {};
}

}  // namespace

std::vector<std::int64_t> sampledRecords(std::int64_t recordCount) {
    std::vector<std::int64_t> records;
    if (recordCount <= 0) {
        return records;
    }
    // With 8 records or fewer the step is exactly 1, so each is listed once; above that the step
    // is larger than 1, so none repeats. For 100 records, i * 99 / 7 gives 0, 14, 28, 42, 56, 70,
    // 84, 99. A single sample is handled apart, as it would divide by zero.
    const std::int64_t samples = std::min<std::int64_t>(recordCount, kThumbnailSamples);
    for (std::int64_t i = 0; i < samples; ++i) {
        // From the first to the last, both included.
        records.push_back(samples == 1 ? 0 : i * (recordCount - 1) / (samples - 1));
    }
    return records;
}

double colourSpread(const Picture& picture) {
    if (picture.pixels.empty()) {
        return 0;
    }
    std::array<double, 3> sum{};
    std::array<double, 3> squares{};
    for (const Rgb8& c : picture.pixels) {
        const std::array<double, 3> channels{static_cast<double>(c.r), static_cast<double>(c.g),
                                             static_cast<double>(c.b)};
        for (std::size_t k = 0; k < channels.size(); ++k) {
            sum[k] += channels[k];
            squares[k] += channels[k] * channels[k];
        }
    }
    const auto n = static_cast<double>(picture.pixels.size());
    double spread = 0;
    for (std::size_t k = 0; k < sum.size(); ++k) {
        const double mean = sum[k] / n;
        // Rounding can push the variance of a flat channel slightly below 0. The clamp matters to
        // writeThumbnail, where a negative spread means that no frame has been read.
        spread += std::max(0.0, squares[k] / n - mean * mean);
    }
    return spread;
}

Picture shrinkToFit(const Picture& picture, int size) {
    const int longer = std::max(picture.width, picture.height);
    if (longer <= size || longer == 0) {
        return picture;
    }
    // Computes length * size / longer rounded to nearest, with halves going up, in 64 bits so the
    // product cannot overflow. A 300 x 200 picture at size 128 gives 128 and (51200 + 300) / 600 =
    // 85. The minimum of 1 keeps a very thin picture from losing a side.
    const auto side = [&](int length) {
        return std::max(1, static_cast<int>((std::int64_t{length} * size * 2 + longer) /
                                            (std::int64_t{longer} * 2)));
    };
    Picture small{side(picture.width), side(picture.height), {}};
    small.pixels.reserve(static_cast<std::size_t>(small.width) *
                         static_cast<std::size_t>(small.height));
    // Each pixel is the mean of the source pixels its box covers (whole pixels, the boxes
    // meeting edge to edge).
    for (int y = 0; y < small.height; ++y) {
        const int top = y * picture.height / small.height;
        // Box edges are rounded down from the same formula, so one box ends where the next begins:
        // 5 rows shrunk to 2 are split into rows 0-1 and 2-4. The lower bound keeps each box at
        // least one row high, so the count divided by below is never 0.
        const int bottom = std::max(top + 1, (y + 1) * picture.height / small.height);
        for (int x = 0; x < small.width; ++x) {
            const int left = x * picture.width / small.width;
            const int right = std::max(left + 1, (x + 1) * picture.width / small.width);
            std::array<int, 3> sum{};
            for (int sy = top; sy < bottom; ++sy) {
                for (int sx = left; sx < right; ++sx) {
                    const Rgb8& c =
                        picture.pixels[static_cast<std::size_t>(sy * picture.width + sx)];
                    sum[0] += c.r;
                    sum[1] += c.g;
                    sum[2] += c.b;
                }
            }
            const int count = (bottom - top) * (right - left);
            const auto mean = [count](int total) {
                // Adding half the count rounds to nearest instead of down: a total of 7 over 2
                // pixels gives 4.
                return static_cast<std::uint8_t>((total + count / 2) / count);
            };
            small.pixels.push_back({mean(sum[0]), mean(sum[1]), mean(sum[2])});
        }
    }
    return small;
}

std::string writeThumbnail(const fs::path& input, const fs::path& output, int size) {
    QmzInput qmz = openQmz(input);
    if (!qmz.file) {
        return fault(input, qmz.openError);
    }
    if (!qmz.playable()) {
        return fault(input, "the player refuses it: " + qmz.refusal);
    }
    const FrameGeometry& g = qmz.geometry;
    // A picture without rows has no pixels to average or encode, so it has to stop here.
    if (g.frameHeight == 0) {
        return fault(input, "its frames have no rows to show");
    }

    // One buffer of exactly one record, reused for each sample; pictureOf copies what it needs out
    // of it.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(g.frameSize));
    Picture chosen;
    // Below any real spread, so the first readable frame is taken even if it is a single colour
    // with spread 0. Still being negative after the loop means no record was read.
    double chosenSpread = -1;
    for (const std::int64_t index : sampledRecords(g.frameCount)) {
        // A record that cannot be read (the header points past the end, or the file shrank)
        // is passed over.
        if (!readRecord(qmz, index, record)) {
            continue;
        }
        Picture picture = pictureOf(record, g.frameHeight);
        // Strictly more: among equals the earliest stays.
        if (const double spread = colourSpread(picture); spread > chosenSpread) {
            chosen = std::move(picture);
            chosenSpread = spread;
        }
    }
    if (chosenSpread < 0) {
        return fault(input, "no frame could be read");
    }

    std::vector<std::uint8_t> png;
    // Shrinking waits until the choice is made, so spreads are compared at full size and only one
    // frame is scaled. From here on, errors name the output.
    if (std::string error = encodePng(shrinkToFit(chosen, size), png); !error.empty()) {
        return fault(output, error);
    }
    // Into `output` itself, not renamed onto it: the thumbnail service makes the file, hands over
    // its name and reads the picture back through the descriptor it kept, which would still
    // show the empty file a rename replaced. The picture is whole in memory before the file is
    // touched.
    if (std::string error = writeFile(output, png); !error.empty()) {
        return fault(output, error);
    }
    return {};
}

int thumbnailCommand(std::string_view tool, const std::vector<std::string_view>& args) {
    int size = kDefaultThumbnailSize;
    std::vector<std::string> files;
    cli::Request request = cli::Request::Run;
    try {
        request = cli::walkArguments(
            args, [&](std::string_view operand) { files.emplace_back(operand); },
            [&](cli::Option& option) {
                // A UsageError thrown in this callback leaves walkArguments and is reported by the
                // catch below. If the option is repeated, the later size replaces the earlier one.
                if (option.name() != "-s" && option.name() != "--size") {
                    throw cli::UsageError{"unknown option '" + std::string(option.name()) +
                                          "' for thumbnail"};
                }
                const std::string_view text = option.value();
                const auto value = cli::parseUnsigned(text, kMaxThumbnailSize);
                if (!value || *value < 1) {
                    throw cli::UsageError{"--size needs a whole number from 1 to " +
                                          std::to_string(kMaxThumbnailSize) + ", got '" +
                                          std::string(text) + "'"};
                }
                size = static_cast<int>(*value);
            });
        // Checked only for a normal run, so a request such as --help needs no file names.
        if (request == cli::Request::Run && files.size() != 2) {
            throw cli::UsageError{"thumbnail needs IN and OUT, got " +
                                  std::to_string(files.size())};
        }
    } catch (const cli::UsageError& error) {
        return cli::reportUsage(tool, error);
    }
    if (const std::optional<int> answered = cli::answerRequest(request, tool, kUsage)) {
        return *answered;
    }
    // FFmpeg's own chatter would drown the one-line message; its errors reach us as codes.
    av_log_set_level(AV_LOG_QUIET);
    if (const std::string error = writeThumbnail(files[0], files[1], size); !error.empty()) {
        std::cerr << tool << ": " << error << "\n";
        return kExitFailure;
    }
    return 0;
}

}  // namespace qmz::conv
