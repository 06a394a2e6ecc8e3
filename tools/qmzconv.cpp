// qmzconv: QMZ to and from the formats everyone else uses, on FFmpeg and libimagequant.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "qmz/version.h"
#include "cli/cli_args.h"
#include "tools/conv/export.h"
#include "tools/conv/import.h"
#include "tools/conv/progress.h"
#include "tools/conv/qmz_input.h"
#include "tools/conv/thumbnail.h"
#include "tools/safe_output.h"
#include "video/video_file.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr std::string_view kTool = "qmzconv";

constexpr int kExitFailure = 1;  // a file is missing, refused, unreadable or cannot be written

constexpr std::string_view kHelp = R"(Usage: qmzconv info FILE.qmz
  or:  qmzconv export [options] IN.qmz OUT
  or:  qmzconv import [options] IN OUT.qmz
  or:  qmzconv export --to FORMAT -o DIR [-j N] [options] IN.qmz...
  or:  qmzconv import --to qmz -o DIR [-j N] [options] IN...
  or:  qmzconv thumbnail [-s SIZE] IN.qmz OUT.png

Converts QMZ video files (256 pixels wide, up to 255 rows, a palette of 256
15-bit colours per frame, one frame per 78 ms) to and from common formats.

Commands:
  info      print the file's layout: height, extra header blocks, data offset,
            frame size, frame count, tail bytes and duration, with notes where
            the player would refuse the file or it is 2 GiB or more; exit 0
            for a playable file, 1 for one the player refuses
  export    write OUT in the format its extension names (see Formats)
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

Formats:
  .gif      animated GIF, lossless: each frame keeps its own palette; delays
            of 78 ms rounded to centiseconds without drift (8, 8, 7, 8, ...)
  .mkv      Matroska with FFV1, lossless, time stamps 78 ms apart
  .png      one PNG per frame, lossless, named OUT-NNNNN.png by the player's
            frame number (clip.png gives clip-00001.png, ...)
  .mp4      H.264 in yuv420p for browsers, lossy (default zoom 2)

Colours are the player's: 5-bit channels widened by repeating their top bits,
bit 15 ignored.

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
  --to FORMAT     convert many files: gif, mkv, png or mp4 for export, qmz for
                  import; each IN becomes DIR/NAME.FORMAT after its own name
  -o, --output-dir DIR  the folder, which must exist, for the files --to makes
  -j, --jobs N    convert up to N files at once, 1-64 (default 1)
  -q, --quiet     no progress line (it is shown only when standard error is
                  a terminal)
  -h, --help      show this help and exit
  --version       show the version and exit

Options may also be written as --name=VALUE; "--" ends the options.

Many files:
  With --to and -o, every file named is converted, each failure is reported on
  a line of its own without stopping the others, and a summary line ends the
  run. Two inputs that would make the same output are refused.

Safety:
  Nothing is converted into an output that cannot take it: an output that is
  the input itself (under any name or link), a directory, a device or FIFO, a
  read-only file (mode 0444, refused even when run as root), or another user's
  file in a sticky folder such as /tmp is refused before any work and left as
  it is; make it writable or remove it to replace it. An output that is a
  symbolic link is written where the link leads, and the link stays.

  Output is written in a temporary folder beside it, flushed to the disk and
  moved into place when complete, so a failed or interrupted run leaves no
  output behind and an existing file is untouched until then. The frames of a
  PNG export all take their places or none does; when one cannot, the files
  already there stay as they were. A temporary folder left by a killed run is
  removed by the next run that writes beside it.

  SIGINT (Ctrl+C), SIGTERM, SIGHUP (the terminal closed) and SIGQUIT stop a run
  cleanly; a second signal does not cut the clean-up short. A signal ignored
  when qmzconv starts stays ignored: a script's background jobs ignore SIGINT
  and SIGQUIT, and nohup ignores SIGHUP, so stop those with SIGTERM.

Exit status: 0 on success, 1 if a file cannot be read, is refused or cannot
be written (for many files: if any one failed), 2 for bad arguments, and
128 plus the signal's number when stopped by one (130 for Ctrl+C).
)";

using qmz::cli::UsageError;

namespace fs = std::filesystem;

enum class Verb { Info, Export, Import };

// Enough for any machine's cores; more only multiplies memory.
constexpr std::uint64_t kMaxJobs = 64;

struct Command {
    qmz::cli::Request request = qmz::cli::Request::Run;
    bool quiet = false;
    Verb verb = Verb::Info;
    std::vector<std::string> files;
    qmz::conv::ExportOptions exportOptions;
    qmz::conv::ImportOptions importOptions;
    // Many files: the format made, the folder it goes to and how many run at once.
    std::string to;
    std::string outputDir;
    int jobs = 1;
    [[nodiscard]] bool batch() const { return !to.empty(); }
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

// The checks that need the whole command: the verb, its options and its files.
void checkCommand(Command& command, std::string_view verb,
                  const std::vector<std::string_view>& exportOnly,
                  const std::vector<std::string_view>& importOnly) {
    std::size_t files = 0;
    if (verb == "info") {
        command.verb = Verb::Info;
        files = 1;
    } else if (verb == "export") {
        command.verb = Verb::Export;
        files = 2;
    } else if (verb == "import") {
        command.verb = Verb::Import;
        files = 2;
    } else {
        throw UsageError{"unknown command '" + std::string(verb) +
                         "' (choose info, export, import or thumbnail)"};
    }
    const auto refuse = [&](const std::vector<std::string_view>& options) {
        if (!options.empty()) {
            throw UsageError{"option '" + std::string(options.front()) + "' does not apply to " +
                             std::string(verb)};
        }
    };
    if (command.verb != Verb::Export) {
        refuse(exportOnly);
    }
    if (command.verb != Verb::Import) {
        refuse(importOnly);
    }
    if (command.verb == Verb::Info && (command.batch() || !command.outputDir.empty())) {
        throw UsageError{"--to and -o do not apply to info"};
    }
    if (command.batch() != !command.outputDir.empty()) {
        throw UsageError{command.batch() ? "--to needs -o DIR, the folder for the files"
                                         : "-o needs --to FORMAT, the format to make"};
    }
    if (command.batch()) {
        const std::string& to = command.to;
        const bool known = command.verb == Verb::Export
                               ? qmz::conv::exportFormatFor("x." + to).has_value()
                               : to == "qmz";
        if (!known) {
            throw UsageError{"unknown format '" + to + "' for --to (choose " +
                             (command.verb == Verb::Export ? "gif, mkv, png or mp4" : "qmz") + ")"};
        }
        if (command.files.empty()) {
            throw UsageError{std::string(verb) + " --to needs at least one file to convert"};
        }
        return;
    }
    if (command.files.size() != files) {
        throw UsageError{std::string(verb) + " needs " +
                         (files == 1 ? std::string("one file") : std::string("IN and OUT")) +
                         ", got " + std::to_string(command.files.size())};
    }
}

Command parseArguments(const std::vector<std::string_view>& args) {
    Command command;
    std::optional<std::string_view> verb;
    std::vector<std::string_view> exportOnly;
    std::vector<std::string_view> importOnly;
    bool jobsGiven = false;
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
        } else if (name == "--to") {
            command.to = qmz::conv::lowercaseExtension("x." + std::string(value())).substr(1);
            if (command.to.empty()) {
                throw UsageError{"--to needs a format"};
            }
        } else if (name == "-o" || name == "--output-dir") {
            command.outputDir = value();
            if (command.outputDir.empty()) {
                throw UsageError{"the output folder name is empty"};
            }
        } else if (name == "-j" || name == "--jobs") {
            command.jobs = static_cast<int>(numberFor(name, value(), 1, kMaxJobs));
            jobsGiven = true;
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
    checkCommand(command, *verb, exportOnly, importOnly);
    if (jobsGiven && !command.batch()) {
        throw UsageError{"-j applies only to many files (--to and -o)"};
    }
    return command;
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

// Converts one file. The output is checked before any work: an export checks its own outputs
// (a PNG export's frames once it knows how many there are); an import's is checked here, before
// the input is opened.
std::string convert(const Command& command, const std::string& input, const fs::path& output,
                    const qmz::conv::Job& job) {
    if (command.verb == Verb::Export) {
        return qmz::conv::exportQmz(input, output, command.exportOptions, job);
    }
    if (std::string refused = qmz::checkTarget(output, input); !refused.empty()) {
        return refused;
    }
    return qmz::conv::importVideo(input, output, command.importOptions, job);
}

int runOne(const Command& command) {
    qmz::conv::ProgressLine progress(stderr,
                                     !command.quiet && qmz::conv::standardErrorIsTerminal());
    qmz::conv::Job job;
    job.cancel = &qmz::StopSignals::flag();
    job.progress = [&progress](std::int64_t done, std::int64_t total) {
        progress.update(done, total);
    };
    // Notes (a picture turned upright, frames skipped at damage) wait until the progress line
    // is done, so they are not torn through it.
    std::vector<std::string> notes;
    job.note = [&notes](const std::string& line) { notes.push_back(line); };
    const std::string error = convert(command, command.files[0], command.files[1], job);
    progress.finish();
    for (const std::string& line : notes) {
        std::cerr << kTool << ": " << command.files[0] << ": " << line << "\n";
    }
    if (!error.empty()) {
        std::cerr << kTool << ": " << error << "\n";
        return kExitFailure;
    }
    return 0;
}

// Many files, up to command.jobs at once, with one progress line for them all.
class Batch {
public:
    explicit Batch(const Command& command)
        : command_(command),
          progress_(stderr, !command.quiet && qmz::conv::standardErrorIsTerminal()) {}

    int run() {
        if (std::error_code error; !fs::is_directory(command_.outputDir, error)) {
            std::cerr << kTool << ": " << command_.outputDir << ": not a folder\n";
            return kExitFailure;
        }
        planOutputs();
        std::vector<std::thread> workers;
        const std::size_t count = std::min(static_cast<std::size_t>(command_.jobs), items_.size());
        for (std::size_t i = 0; i < count; ++i) {
            workers.emplace_back([this] { work(); });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        return summarise();
    }

private:
    enum class State { Waiting, Converted, Failed };
    struct Item {
        std::string input;
        fs::path output;
        State state = State::Waiting;
        std::string error;  // for a Failed item found out before the run
    };

    // Each input becomes DIR/<its name>.<format>; a second input that would make the same
    // output (a/x.qmz and b/x.qmz, or one file named twice) is refused rather than let overwrite
    // the first one's result.
    void planOutputs() {
        std::map<fs::path, std::string> taken;
        for (const std::string& input : command_.files) {
            Item item;
            item.input = input;
            item.output = fs::path(command_.outputDir) /
                          (fs::path(input).stem().string() + "." + command_.to);
            const auto [where, fresh] = taken.emplace(item.output.lexically_normal(), input);
            if (!fresh) {
                item.state = State::Failed;
                item.error = item.output.string() + ": also the output for " + where->second +
                             "; rename one of them";
            }
            items_.push_back(std::move(item));
        }
    }

    void work() {
        std::int64_t shown = 0;  // this worker's frames in the progress line so far
        qmz::conv::Job job;
        job.cancel = &qmz::StopSignals::flag();
        job.progress = [this, &shown](std::int64_t done, std::int64_t /*total*/) {
            const std::lock_guard<std::mutex> lock(mutex_);
            frames_ += done - shown;
            shown = done;
            draw();
        };
        for (;;) {
            const std::size_t index = next_.fetch_add(1);
            if (index >= items_.size() || qmz::StopSignals::requested()) {
                return;
            }
            Item& item = items_[index];
            if (item.state == State::Failed) {
                report(item.error);
                continue;
            }
            shown = 0;
            job.note = [this, &item](const std::string& line) {
                const std::lock_guard<std::mutex> lock(mutex_);
                progress_.finish();
                std::cerr << kTool << ": " << item.input << ": " << line << "\n";
            };
            const std::string error = convert(command_, item.input, item.output, job);
            const std::lock_guard<std::mutex> lock(mutex_);
            item.state = error.empty() ? State::Converted : State::Failed;
            ++finished_;
            if (!error.empty()) {
                reportLocked(error);
            }
            draw();
        }
    }

    void draw() {
        progress_.update(
            frames_, 0,
            std::to_string(finished_) + "/" + std::to_string(items_.size()) + " files, ");
    }

    void report(const std::string& error) {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++finished_;
        reportLocked(error);
    }

    void reportLocked(const std::string& error) {
        progress_.finish();
        std::cerr << kTool << ": " << error << "\n";
    }

    int summarise() {
        progress_.finish();
        std::size_t converted = 0;
        std::size_t failed = 0;
        for (const Item& item : items_) {
            converted += item.state == State::Converted ? 1 : 0;
            failed += item.state == State::Failed ? 1 : 0;
        }
        const std::size_t waiting = items_.size() - converted - failed;
        std::cerr << kTool << ": " << (qmz::StopSignals::requested() ? "stopped: " : "")
                  << converted << " of " << items_.size() << " files converted";
        if (failed > 0) {
            std::cerr << ", " << failed << " failed";
        }
        if (waiting > 0) {
            std::cerr << ", " << waiting << " not started";
        }
        std::cerr << "\n";
        return failed > 0 ? kExitFailure : 0;
    }

    const Command& command_;
    std::vector<Item> items_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;  // guards the counts, the items' results and the progress line
    qmz::conv::ProgressLine progress_;
    std::int64_t frames_ = 0;
    std::size_t finished_ = 0;
};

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
    qmz::StopSignals::install();
    const int status = command.batch() ? Batch(command).run() : runOne(command);
    if (qmz::StopSignals::requested()) {
        qmz::StopSignals::endProgram();
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    return qmz::cli::guardedMain(kTool, argc, argv, kExitFailure, run);
}
