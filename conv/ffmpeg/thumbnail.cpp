/*
 * Makes a PNG thumbnail from one frame of a QMZ file. thumbnailCommand reads the arguments and
 * calls writeThumbnail, which checks the output, opens the input, chooses a frame, shrinks it and
 * has encodePng build the PNG in memory. Only then are the bytes written, either into a file the
 * caller handed over or through writeBeside. Failures travel up as strings, empty meaning success,
 * and become one printed line and the exit status.
 */
#include "conv/ffmpeg/thumbnail.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>
#include <system_error>

#include "cli/cli_args.h"
#include "conv/ffmpeg/av_handles.h"
#include "conv/job.h"
#include "conv/qmz_input.h"
#include "output/handed_over_file.h"
#include "output/messages.h"
#include "output/stop_signals.h"
#include "output/target_check.h"
#include "output/temporary_folder.h"
#include "qmz/version.h"

namespace qmz::conv {

namespace fs = std::filesystem;

namespace {

constexpr int kExitFailure = 1;

constexpr std::string_view kUsage = R"(Usage: qmzconv thumbnail [-s SIZE] IN.qmz OUT.png

Writes OUT.png, at most SIZE x SIZE pixels (default 128) with the frame's shape
kept, of the first frame whose colours vary most among up to 8 spread through
IN. A file the player refuses gives no picture and exit status 1.

OUT is checked first, as every qmzconv output is: it is refused, and left as it
is, when it is IN itself (under any name or link), a directory, a device, a FIFO
or a read-only file. An empty file of your own, as a thumbnail service makes
and reads back, is written in place; any other OUT is replaced only once the
picture is whole.
)";

// One PNG file's bytes, from FFmpeg's encoder.
std::string encodePng(const RgbPicture& picture, std::vector<std::uint8_t>& png) {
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
    // A lone picture has no timing, but avcodec_open2 refuses a video encoder whose time base is
    // unset, so any valid value will do.
    context->time_base = AVRational{1, 1};
    if (const int code = avcodec_open2(context.get(), codec, nullptr); code < 0) {
        return avError(code);
    }
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = picture.width;
    frame->height = picture.height;
    // Needs the format, width and height set above to work out the size. Alignment 0 lets FFmpeg
    // choose, so a row may be longer than its 3 * width bytes of pixels.
    if (const int code = av_frame_get_buffer(frame.get(), 0); code < 0) {
        return avError(code);
    }
    for (int y = 0; y < picture.height; ++y) {
        // Rows are found by linesize because of that padding, while picture.pixels is packed: with
        // a width of 100, row 2 of the source starts at pixel 200.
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
        // The null frame on the second pass tells the encoder that no more input comes, so it
        // gives up whatever it still holds.
        if (const int code = avcodec_send_frame(context.get(), in); code < 0) {
            return avError(code);
        }
        while (true) {
            // EAGAIN means the encoder wants more input and EOF that the flush is complete; both
            // end this pass without being failures.
            const int code = avcodec_receive_packet(context.get(), packet.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
                break;
            }
            if (code < 0) {
                return avError(code);
            }
            // The bytes are copied out first, because the unref below releases the packet's data
            // before it is reused.
            png.insert(png.end(), packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    }
    return {};
}

// Writes the PNG in a temporary folder beside the file `output` leads to, and renames it onto
// that file once whole, after checking `output` once more.
std::string writeBeside(const fs::path& output, const fs::path& input,
                        const std::vector<std::uint8_t>& png) {
    // The folder goes beside the resolved target, not beside a link to it: a rename cannot cross
    // filesystems, and a link may lead to another one.
    TemporaryFolder folder;
    if (const std::error_code error = folder.create(resolvedTarget(output), "qmzconv"); error) {
        return writeFailure(output, error);
    }
    const fs::path name = "out.png";
    // Cleared so that an older error is not blamed for this failure; if it is still 0 afterwards,
    // EIO is reported.
    errno = 0;
    std::FILE* file = openNewFile(folder.path() / name);
    if (file == nullptr) {
        return writeFailure(output, {errno != 0 ? errno : EIO, std::generic_category()});
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // Kept now because fclose may overwrite errno. The file is closed even after a short write,
    // and the write's error then takes precedence over the closing one.
    const int writeError = errno;
    // Closing is where a full disk may first show.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        const int code = !written ? writeError : errno;
        return writeFailure(output, {code != 0 ? code : EIO, std::generic_category()});
    }
    return folder.moveAllOut({{name, output}}, input);
}
}  // namespace

// The target is checked before the input is opened, so a refused output costs no decoding.
std::string writeThumbnail(const fs::path& input, const fs::path& output, int size) {
    if (std::string refused = checkTarget(output, input); !refused.empty()) {
        return refused;
    }
    QmzInput qmz = openQmz(input);
    if (!qmz.file) {
        return fault(input, qmz.openError);
    }
    if (!qmz.playable()) {
        return fault(input, "the player refuses it: " + qmz.refusal);
    }
    // A playable file can still have a frame height of 0, and a picture without rows cannot be
    // encoded.
    if (qmz.geometry.frameHeight == 0) {
        return fault(input, "its frames have no rows to show");
    }
    const std::optional<ChosenFrame> chosen = chooseFrame(*qmz.file, qmz.geometry);
    if (!chosen) {
        return fault(input, "no frame could be read");
    }
    // Asked after choosing the frame and again after encoding, so a stop during either step ends
    // the work before anything is written to the output.
    if (StopSignals::requested()) {
        return fault(output, kInterrupted);
    }
    std::vector<std::uint8_t> png;
    if (std::string error = encodePng(shrinkToFit(chosen->picture, size), png); !error.empty()) {
        return fault(output, error);
    }
    if (StopSignals::requested()) {
        return fault(output, kInterrupted);
    }
    // Whoever made the empty file may read it back through a handle already open, and a rename
    // would leave that handle on the old file. Once it is open its result is final: a failed write
    // does not fall through to writeBeside.
    if (HandedOverFile handed(output); handed.isOpen()) {
        return handed.write(png);
    }
    return writeBeside(output, input, png);
}

int thumbnailCommand(std::string_view tool, const std::vector<std::string_view>& args) {
    int size = kDefaultThumbnailSize;
    std::vector<std::string> files;
    cli::Request request = cli::Request::Run;
    try {
        request = cli::walkArguments(
            args, [&](std::string_view operand) { files.emplace_back(operand); },
            [&](cli::Option& option) {
                if (option.name() != "-s" && option.name() != "--size") {
                    throw cli::UsageError{"unknown option '" + std::string(option.name()) +
                                          "' for thumbnail"};
                }
                // The bounds, 1 to kMaxThumbnailSize, are passed to the parser along with the
                // option's name. If -s is repeated, the last value counts.
                size = static_cast<int>(
                    cli::numberFor(option.name(), option.value(), 1, kMaxThumbnailSize));
            });
        // Operands are counted only for a real run, so a request answered below needs no file
        // names.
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
    // Installed before the work starts, since writeThumbnail polls for a stop between its steps.
    StopSignals::install();
    const std::string error = writeThumbnail(files[0], files[1], size);
    if (!error.empty()) {
        std::cerr << tool << ": " << error << "\n";
    }
    // Left until writeThumbnail has returned, so its local objects, the temporary folder's among
    // them, are already destroyed when the program ends. A stop that arrives after the last poll
    // is also acted on here, even if the picture was written.
    if (StopSignals::requested()) {
        StopSignals::endProgram();
    }
    return error.empty() ? 0 : kExitFailure;
}

}  // namespace qmz::conv
