// qmzconv: QMZ to and from the formats everyone else uses, on FFmpeg and libimagequant.
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qmz/version.h"
#include "tools/cli_args.h"
#include "tools/conv/export.h"
#include "tools/conv/import.h"
#include "tools/conv/progress.h"
#include "tools/conv/qmz_input.h"
#include "tools/conv/thumbnail.h"
#include "video/video_file.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr std::string_view kTool = "qmzconv";

constexpr int kExitFailure = 1;  // a file is missing, refused, unreadable or cannot be written
constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report a Ctrl+C

constexpr std::string_view kHelp = R"(Usage: qmzconv info FILE.qmz
       qmzconv export IN.qmz OUT [--zoom N] [--frames A-B] [--quiet]
       qmzconv import IN OUT.qmz [--height H] [--fit pad|crop|stretch]
                      [--scale auto|nearest|bicubic|lanczos] [--dither|--no-dither] [--quiet]
       qmzconv thumbnail [-s SIZE] IN.qmz OUT.png

Converts QMZ video files (256 pixels wide, up to 255 rows, a palette of 256
15-bit colours per frame, one frame per 78 ms) to and from common formats.

Commands:
  info      print the file's layout: height, extra header blocks, data offset,
            frame size, frame count, tail bytes and duration, with notes where
            the player would refuse the file or it is 2 GiB or more; exit 0
            for a playable file, 1 for one the player refuses
  export    write OUT in the format its extension names:
              .gif  animated GIF, lossless: each frame keeps its own palette;
                    delays of 78 ms rounded to centiseconds without drift
                    (8, 8, 7, 8, 8, ...)
              .mkv  Matroska with FFV1, lossless, time stamps 78 ms apart
              .png  one PNG per frame, lossless, named OUT-NNNNN.png by the
                    player's frame number (clip.png gives clip-00001.png, ...)
              .mp4  H.264 in yuv420p for browsers, lossy (default zoom 2)
            Colours are the player's: 5-bit channels widened by repeating
            their top bits, bit 15 ignored.
  import    read any video or picture FFmpeg reads (IN is always one local
            file, never a URL; a folder IN is read as a sequence of pictures
            in name order, 25 a second) and write a QMZ file: the
            picture showing at 0, 78, 156, ... ms of IN's own time stamps,
            scaled to 256 pixels wide, each frame quantised by libimagequant
            to its own palette of up to 256 colours (a picture of at most 256
            colours after rounding each pixel to 15 bits is kept exactly so)
  thumbnail write OUT.png for file managers: the first frame whose colours
            vary most among up to 8 spread through IN, shape kept, scaled
            down to fit SIZE x SIZE pixels; a file the player refuses gives
            no picture and exit status 1

Options:
  --zoom N        export: each frame pixel becomes an N x N block, 1-16
                  (default 1; 2 for .mp4, which needs an even zoom)
  --frames A-B    export: only frames A to B, counted from 1 as the player
                  counts them (default all); A- means A to the end
  --height H      import: frame height, 1-255 (default: the input's shape
                  at 256 pixels wide, at most 255 rows)
  --fit MODE      import: how a picture whose shape differs from the frame's
                  goes in: pad (default) shows it whole with black bars, crop
                  fills the frame and cuts its edges, stretch fills it out of
                  shape; a line on standard error says which happened
  --scale FILTER  import: auto (default) keeps pixel art sharp by enlarging
                  by a whole factor with nearest neighbour when the width
                  divides 256, uses lanczos to reduce large pictures and
                  bicubic otherwise; nearest, bicubic or lanczos force one
  --dither        import: diffuse the quantisation error (default). Where a
                  picture needs more than 256 colours, smooth gradients
                  otherwise break into visible bands and blotches; the fine
                  grain dithering leaves in their place is what people judge
                  closer to the source, although PSNR and SSIM measure it as
                  1-3 dB further (bench/conv_quality_bench). Pictures of up to
                  256 colours are stored exactly either way.
  --no-dither     import: map each pixel to its nearest palette colour: the
                  highest PSNR, with bands in gradients
  -s, --size SIZE thumbnail: largest width and height, 1-1024 (default 128)
  -q, --quiet     no progress line (it is shown only when standard error is
                  a terminal)
  -h, --help      show this help and exit
  --version       show the version and exit

Options may also be written as --name=VALUE; "--" ends the options.

Output is written under a temporary name beside it and moved into place when
complete, so a failed or interrupted (Ctrl+C) run leaves no output behind and
an existing file is untouched until then.

Exit status: 0 on success, 1 if a file cannot be read, is refused or cannot
be written, 2 for bad arguments, 130 when interrupted.
)";

using qmz::cli::UsageError;

enum class Verb { Info, Export, Import };

struct Command {
    qmz::cli::Request request = qmz::cli::Request::Run;
    bool quiet = false;
    Verb verb = Verb::Info;
    std::vector<std::string> files;
    qmz::conv::ExportOptions exportOptions;
    qmz::conv::ImportOptions importOptions;
};

std::uint64_t numberFor(std::string_view option, std::string_view text, std::uint64_t min,
                        std::uint64_t max) {
    if (const auto value = qmz::cli::parseUnsigned(text, max); value && *value >= min) {
        return *value;
    }
    throw UsageError{std::string(option) + " needs a whole number from " + std::to_string(min) +
                     " to " + std::to_string(max) + ", got '" + std::string(text) + "'"};
}

// "A-B" or "A-", frames counted from 1.
void parseRange(std::string_view text, qmz::conv::ExportOptions& options) {
    const auto dash = text.find('-');
    const auto bad = [&] {
        return UsageError{"--frames needs A-B or A- with whole numbers from 1, got '" +
                          std::string(text) + "'"};
    };
    if (dash == std::string_view::npos) {
        throw bad();
    }
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    const auto first = qmz::cli::parseUnsigned(text.substr(0, dash), kLargest);
    if (!first || *first < 1) {
        throw bad();
    }
    options.first = static_cast<std::int64_t>(*first);
    const std::string_view rest = text.substr(dash + 1);
    if (rest.empty()) {
        return;
    }
    const auto last = qmz::cli::parseUnsigned(rest, kLargest);
    if (!last || *last < *first) {
        throw bad();
    }
    options.last = static_cast<std::int64_t>(*last);
}

Command parseArguments(const std::vector<std::string_view>& args) {
    Command command;
    std::optional<std::string_view> verb;
    std::vector<std::string_view> exportOnly;
    std::vector<std::string_view> importOnly;
    const auto onOperand = [&](std::string_view arg) {
        if (!verb) {
            verb = arg;
            return;
        }
        if (arg.empty()) {
            throw UsageError{"a file name is empty"};
        }
        command.files.emplace_back(arg);
    };
    const auto onOption = [&](qmz::cli::Option& option) {
        const std::string_view name = option.name();
        const auto value = [&option] { return option.value(); };
        const auto noValue = [&option] { option.requireNoValue(); };
        if (name == "--quiet" || name == "-q") {
            noValue();
            command.quiet = true;
        } else if (name == "--zoom") {
            command.exportOptions.zoom =
                static_cast<int>(numberFor(name, value(), 1, qmz::conv::kMaxZoom));
            exportOnly.push_back(name);
        } else if (name == "--frames") {
            parseRange(value(), command.exportOptions);
            exportOnly.push_back(name);
        } else if (name == "--height") {
            command.importOptions.height =
                static_cast<int>(numberFor(name, value(), 1, qmz::kMaxFrameHeight));
            importOnly.push_back(name);
        } else if (name == "--fit") {
            const std::string_view mode = value();
            if (mode == "pad") {
                command.importOptions.fit = qmz::conv::Fit::Pad;
            } else if (mode == "crop") {
                command.importOptions.fit = qmz::conv::Fit::Crop;
            } else if (mode == "stretch") {
                command.importOptions.fit = qmz::conv::Fit::Stretch;
            } else {
                throw UsageError{"--fit needs pad, crop or stretch, got '" + std::string(mode) +
                                 "'"};
            }
            importOnly.push_back(name);
        } else if (name == "--scale") {
            const std::string_view filter = value();
            using qmz::conv::ScaleFilter;
            if (filter == "auto") {
                command.importOptions.scale = ScaleFilter::Auto;
            } else if (filter == "nearest") {
                command.importOptions.scale = ScaleFilter::Nearest;
            } else if (filter == "bicubic") {
                command.importOptions.scale = ScaleFilter::Bicubic;
            } else if (filter == "lanczos") {
                command.importOptions.scale = ScaleFilter::Lanczos;
            } else {
                throw UsageError{"--scale needs auto, nearest, bicubic or lanczos, got '" +
                                 std::string(filter) + "'"};
            }
            importOnly.push_back(name);
        } else if (name == "--dither" || name == "--no-dither") {
            noValue();
            command.importOptions.dither = name == "--dither";
            importOnly.push_back(name);
        } else {
            throw UsageError{"unknown option '" + std::string(name) + "'"};
        }
    };
    command.request = qmz::cli::walkArguments(args, onOperand, onOption);
    if (command.request != qmz::cli::Request::Run) {
        return command;
    }

    if (!verb) {
        throw UsageError{"no command given (info, export or import)"};
    }
    std::size_t files = 0;
    if (*verb == "info") {
        command.verb = Verb::Info;
        files = 1;
    } else if (*verb == "export") {
        command.verb = Verb::Export;
        files = 2;
    } else if (*verb == "import") {
        command.verb = Verb::Import;
        files = 2;
    } else {
        throw UsageError{"unknown command '" + std::string(*verb) +
                         "' (choose info, export or import)"};
    }
    const auto refuse = [&](const std::vector<std::string_view>& options) {
        if (!options.empty()) {
            throw UsageError{"option '" + std::string(options.front()) + "' does not apply to " +
                             std::string(*verb)};
        }
    };
    if (command.verb != Verb::Export) {
        refuse(exportOnly);
    }
    if (command.verb != Verb::Import) {
        refuse(importOnly);
    }
    if (command.files.size() != files) {
        throw UsageError{std::string(*verb) + " needs " +
                         (files == 1 ? std::string("one file") : std::string("IN and OUT")) +
                         ", got " + std::to_string(command.files.size())};
    }
    return command;
}

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onInterrupt(int signal) {
    interrupted.store(true, std::memory_order_relaxed);
    // A second Ctrl+C stops the program at once, for a run stuck where the flag is not seen.
    std::signal(signal, SIG_DFL);
}

int runInfo(const std::string& file) {
    const qmz::conv::QmzInput input = qmz::conv::openQmz(file);
    if (!input.file) {
        std::cerr << kTool << ": " << file << ": " << input.openError << "\n";
        return kExitFailure;
    }
    std::cout << qmz::conv::describe(input, file);
    if (!input.playable()) {
        std::cout.flush();
        std::cerr << kTool << ": " << file << ": the player refuses it: " << input.refusal << "\n";
        return kExitFailure;
    }
    return 0;
}

int run(const std::vector<std::string_view>& args) {
    // Run by the desktop's thumbnail service, with arguments of its own.
    if (!args.empty() && args.front() == "thumbnail") {
        return qmz::conv::thumbnailCommand(kTool, {args.begin() + 1, args.end()});
    }
    Command command;
    try {
        command = parseArguments(args);
    } catch (const UsageError& error) {
        return qmz::cli::reportUsage(kTool, error);
    }
    if (command.request == qmz::cli::Request::Help) {
        std::cout << kHelp;
        return 0;
    }
    if (command.request == qmz::cli::Request::Version) {
        std::cout << qmz::versionText(kTool);
        return 0;
    }
    if (command.verb == Verb::Info) {
        return runInfo(command.files[0]);
    }

    // FFmpeg's own chatter would drown the one-line messages; its errors reach us as codes.
    av_log_set_level(AV_LOG_QUIET);
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    qmz::conv::ProgressLine progress(stderr,
                                     !command.quiet && qmz::conv::standardErrorIsTerminal());
    qmz::conv::Job job;
    job.cancel = &interrupted;
    job.progress = [&progress](std::int64_t done, std::int64_t total) {
        progress.update(done, total);
    };
    std::vector<std::string> notes;
    job.note = [&notes](const std::string& line) { notes.push_back(line); };
    const std::string error =
        command.verb == Verb::Export
            ? qmz::conv::exportQmz(command.files[0], command.files[1], command.exportOptions, job)
            : qmz::conv::importVideo(command.files[0], command.files[1], command.importOptions,
                                     job);
    progress.finish();
    for (const std::string& line : notes) {
        std::cerr << kTool << ": " << command.files[0] << ": " << line << "\n";
    }
    if (!error.empty()) {
        std::cerr << kTool << ": " << error << "\n";
        return interrupted.load() ? kExitInterrupted : kExitFailure;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return qmz::cli::guardedMain(kTool, argc, argv, kExitFailure, run);
}
