// qmzmake: writes a QMZ video file from one of the generator's patterns.
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/cli_args.h"
#include "generator/qmz_generator.h"
#include "output/messages.h"
#include "output/stop_signals.h"
#include "video/video_file.h"

namespace {

constexpr std::string_view kTool = "qmzmake";

// Exit codes follow the usual convention so scripts can tell a typo from a full disk.
constexpr int kExitIoFailure = 1;

// The ranges, defaults and pattern names in this text are typed by hand, not built from the limits
// parseArguments passes on, so a change to either must be made in both. The pattern names appear a
// third time, in the error for an unknown pattern.
constexpr std::string_view kHelp = R"(Usage: qmzmake [options] OUTPUT.qmz

Writes a QMZ video file drawn from a chosen pattern, for watching, testing and
benchmarking the player.

A QMZ file is a 512-byte header (extra header block count as a little-endian
16-bit number at byte 16, frame height at byte 32, all else zero), then the extra
512-byte header blocks, then one record per frame: a palette of 256 little-endian
15-bit colours (512 bytes) followed by one palette index per pixel, 256 pixels
per row, top row first. Bytes after the last whole record are ignored.

Options:
  --height N        frame height in pixels, 0-255 (default 192); frames are
                    always 256 pixels wide
  --frames N        number of frames, 0-2147483647 (default 100)
  --extra-blocks N  extra 512-byte header blocks, 0-65535 (default 0)
  --tail N          filler bytes after the last frame; must be fewer than one
                    frame record, 512 + 256 * height bytes (default 0)
  --pattern NAME    what the frames show, one of the patterns below
                    (default testcard)
  --seed N          seed for the random pattern, 0-4294967295 (default 1)
  -h, --help        show this help and exit
  --version         show the version and exit

Options may also be written as --name=VALUE; "--" ends the options.

Patterns:
  testcard          colour bars, a moving block and the frame number
  random            random palettes and pixels, set by --seed
  gradient          column x shows palette entry x
  solid             a single colour that changes every frame

OUTPUT is written in a new temporary folder beside it, flushed to the disk and
moved into place at the end, so a failed or stopped run never leaves a partial
file behind; a temporary folder left by a killed run is removed by the next run
that writes beside it. An existing OUTPUT that is a directory, a device or
FIFO, or a read-only file (mode 0444, refused even when run as root) is refused
and left as it is; make it writable or remove it to replace it.

SIGINT (Ctrl+C), SIGTERM, SIGHUP (the terminal closed) and SIGQUIT stop a run
cleanly; a second signal does not cut the clean-up short. A signal ignored when
qmzmake starts stays ignored: a script's background jobs ignore SIGINT and
SIGQUIT, and nohup ignores SIGHUP, so stop those with SIGTERM.

Exit status: 0 on success, 1 if the file cannot be written, 2 for bad
arguments, and 128 plus the signal's number when stopped by one (130 for
Ctrl+C).
)";

using qmz::cli::UsageError;

// What parseArguments hands to run. The output name and the tail limit have been checked only when
// the request is Run.
struct Command {
    qmz::cli::Request request = qmz::cli::Request::Run;
    // Empty means that no output file has been given yet, which parseArguments relies on to spot a
    // second or a missing one.
    std::string output;
    qmz::gen::Options options;
};

// Fills one Command through two callbacks, which walkArguments is given for operands and options,
// then checks what can be judged only once all arguments are known. Bad input leaves as a
// UsageError, never as a half-filled Command.
Command parseArguments(const std::vector<std::string_view>& args) {
    Command command;
    auto& options = command.options;
    const auto onOperand = [&](std::string_view arg) {
        if (!command.output.empty()) {
            throw UsageError{"more than one output file given ('" + command.output + "' and '" +
                             std::string(arg) + "')"};
        }
        // An empty name would leave the output looking unset, so the arguments "" and a.qmz would
        // pass as a single output file instead of being refused.
        if (arg.empty()) {
            throw UsageError{"the output file name is empty"};
        }
        command.output = arg;
    };
    const auto onOption = [&](qmz::cli::Option& option) {
        const std::string_view name = option.name();
        // Called only in the branches that take a value, so an unknown option gets its own error
        // without a value being asked for.
        const auto value = [&option] { return option.value(); };

        if (name == "--height") {
            options.frameHeight =
                static_cast<int>(qmz::cli::numberFor(name, value(), 0, qmz::kMaxFrameHeight));
        } else if (name == "--frames") {
            // The upper bound is the largest number the target type holds, so a value within it
            // comes through the cast unchanged. The other casts to fixed-width types below follow
            // the same rule, and a wider field needs both the bound and the cast changed.
            options.frames = static_cast<std::int32_t>(
                qmz::cli::numberFor(name, value(), 0, std::numeric_limits<std::int32_t>::max()));
        } else if (name == "--extra-blocks") {
            options.extraBlocks = static_cast<std::uint16_t>(
                qmz::cli::numberFor(name, value(), 0, std::numeric_limits<std::uint16_t>::max()));
        } else if (name == "--tail") {
            // Any 64-bit number is let through here, because the height in force at this point may
            // still change.
            options.tailBytes =
                qmz::cli::numberFor(name, value(), 0, std::numeric_limits<std::uint64_t>::max());
        } else if (name == "--seed") {
            options.seed = static_cast<std::uint32_t>(
                qmz::cli::numberFor(name, value(), 0, std::numeric_limits<std::uint32_t>::max()));
        } else if (name == "--pattern") {
            const std::string_view text = value();
            const auto pattern = qmz::gen::parsePattern(text);
            if (!pattern) {
                throw UsageError{"unknown pattern '" + std::string(text) +
                                 "' for --pattern (choose testcard, random, gradient or solid)"};
            }
            options.pattern = *pattern;
        } else {
            throw UsageError{"unknown option '" + std::string(name) + "'"};
        }
    };
    command.request = qmz::cli::walkArguments(args, onOperand, onOption);
    // Returns before the checks below, so such a request needs no output file.
    if (command.request != qmz::cli::Request::Run) {
        return command;
    }

    if (command.output.empty()) {
        throw UsageError{"no output file given"};
    }
    // The tail limit depends on the height, which may come after --tail, so it is checked last.
    if (options.tailBytes >= qmz::gen::recordSize(options)) {
        // At the default height of 192 a record is 512 + 256 * 192 = 49664 bytes, so a tail of
        // 49663 passes and one of 49664 is refused: that much filler would count as one more whole
        // frame.
        throw UsageError{"--tail must be less than one frame record (" +
                         std::to_string(qmz::gen::recordSize(options)) + " bytes at height " +
                         std::to_string(options.frameHeight) + "), got " +
                         std::to_string(options.tailBytes)};
    }
    return command;
}

int run(const std::vector<std::string_view>& args) {
    // Yields either an exit status, when there is nothing left to run, or the parsed Command.
    const auto parsed = qmz::cli::parseOrAnswer(kTool, kHelp, args, parseArguments);
    if (const int* status = std::get_if<int>(&parsed)) {
        return *status;
    }
    const Command& command = std::get<Command>(parsed);
    const auto& options = command.options;
    // Installed before writing starts, so that a stop signal sets a flag and lets writeFile return
    // and clean up, rather than ending the process at once.
    qmz::StopSignals::install();
    // An empty string means success. The stop flag is looked at only after a failure, so a signal
    // that comes too late to prevent the file still ends in status 0.
    if (const std::string error = qmz::gen::writeFile(command.output, options); !error.empty()) {
        std::cerr << kTool << ": " << error << "\n";
        if (qmz::StopSignals::requested()) {
            // Does not return, so the error has to be printed first. It ends the program by the
            // first signal received, which a shell reports as 130 for SIGINT (128 + 2).
            qmz::StopSignals::endProgram();
        }
        return kExitIoFailure;
    }
    std::cout << kTool << ": wrote " << command.output << " (" << options.frames
              << " frames of 256x" << options.frameHeight << ", "
              << qmz::gen::patternName(options.pattern) << ", " << qmz::gen::fileSize(options)
              << " bytes)\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return qmz::cli::guardedMain(kTool, argc, argv, kExitIoFailure, run);
}
