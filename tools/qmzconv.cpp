// qmzconv: QMZ to and from the formats everyone else uses, on FFmpeg and libimagequant.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "cli/cli_args.h"
#include "cli/time_text.h"
#include "conv/batch.h"
#include "conv/batch_names.h"
#include "conv/ffmpeg/export.h"
#include "conv/ffmpeg/import.h"
#include "conv/ffmpeg/job_memory.h"
#include "conv/ffmpeg/thumbnail.h"
#include "conv/progress.h"
#include "conv/qmz_input.h"
#include "conv/signature.h"
#include "output/messages.h"
#include "output/stop_signals.h"
#include "output/target_check.h"
#include "video/video_file.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Turns one command line into one of four jobs (printing a file's layout, exporting, importing,
// making a thumbnail) and returns the exit status. `run` hands thumbnail its own arguments first;
// for the rest, `parseArguments` fills a `Command` through the `kOptions` table and `checkCommand`
// judges it as a whole before any file is opened. After that the `Command` is only read. `runOne`
// and `runBatch` both send each conversion through `convert`, so one file and many obey the same
// refusals. Bad arguments travel as a thrown `UsageError`, conversion failures as message strings
// in which empty means success.
constexpr std::string_view kTool = "qmzconv";

constexpr int kExitFailure = 1;  // a file is missing, refused, unreadable or cannot be written

// A raw string, so quotes and line breaks stand as written, but a closing parenthesis directly
// followed by a double quote would end it early. Limits, format names and defaults are repeated
// here by hand from the tables and constants below, so a change to one needs the other changed
// too.
constexpr std::string_view kHelp = R"(Usage: qmzconv info FILE.qmz
  or:  qmzconv export [options] IN.qmz OUT
  or:  qmzconv import [options] IN OUT.qmz
  or:  qmzconv export --to FORMAT -o DIR [-j N] [options] IN.qmz...
  or:  qmzconv import --to qmz -o DIR [-j N] [options] IN...
  or:  qmzconv thumbnail [-s SIZE] IN.qmz OUT.png

Converts QMZ video files (256 pixels wide, up to 255 rows, a palette of 256
15-bit colours per frame, one frame per 78 ms) to and from common formats.

Commands:
  info       print the file's layout: height, extra header blocks, data offset,
             frame size, frame count, tail bytes and duration, with notes where
             the player would refuse the file or it is 2 GiB or more; exit 0
             for a playable file, 1 for one the player refuses or one that
             starts as another format does (a PNG, an MP4, ...), which is named
             with the command that imports it
  export     write OUT in the format its extension names (see Formats); a file
             that starts as another format does is refused as info names it
  import     read any video or picture FFmpeg reads (IN is always one local
             file, never a URL; a folder IN is read as a sequence of pictures
             in name order, 25 a second) and write a QMZ file: the picture
             showing at 0, 78, 156, ... ms of IN's own time stamps, scaled to
             256 pixels wide, each frame quantised by libimagequant to its own
             palette of up to 256 colours (a picture of at most 256 colours
             after rounding each pixel to 15 bits is kept exactly so)
  thumbnail  write OUT.png for file managers: the first frame whose colours
             vary most among up to 8 spread through IN, shape kept, scaled down
             to fit SIZE x SIZE pixels; a file the player refuses gives no
             picture and exit status 1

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
                  divides 256, takes the mean of each block when reducing by a
                  whole factor (an export's --zoom comes back exactly), uses
                  lanczos to reduce other large pictures and bicubic
                  otherwise; nearest, bicubic or lanczos force one
  --still TIME    import: how long a picture lasts when IN is one picture
                  (default one frame, 78 ms) or a folder of them (default
                  40 ms each); TIME is seconds (5, 0.5) or M:SS or H:MM:SS
  --start TIME    import: begin this long after IN's first picture
  --length TIME   import: import this long a part (default: to the end)
  --dither        import: spread half the error each frame's palette leaves
                  to the neighbouring pixels (default): where the palette holds
                  a colour nothing is spread, so smooth areas stay smooth, and
                  gradients it is short of show fine grain, not blotches.
                  Pictures of up to 256 colours are stored exactly either way.
  --full-dither   import: spread all the error, the rounding to 15-bit colours
                  included: no bands anywhere, but grain over every smooth area
  --no-dither     import: map each pixel to its nearest palette colour:
                  blotches where the palette is short of colours
  -s, --size SIZE  thumbnail: largest width and height, 1-1024 (default 128)
  --to FORMAT     convert many files: gif, mkv, png or mp4 for export, qmz for
                  import; each IN becomes DIR/NAME.FORMAT after its own name
                  (a file's name without its extension, a folder's whole name)
  -o, --output-dir DIR  the folder, which must exist, for the files --to makes
  -j, --jobs N    convert up to N files at once, 1-64 (default 1); fewer, as a
                  line on standard error says, when the memory free cannot
                  hold N conversions of the kind asked for
  -q, --quiet     no progress line (it is shown only when standard error is
                  a terminal)
  -h, --help      show this help and exit
  --version       show the version and exit

Options may also be written as --name=VALUE; "--" ends the options.

Many files:
  One file's export or import ends with a line on standard output saying what
  it wrote. With --to and -o, every file named is converted, each failure is
  reported on a line of its own without stopping the others, and a summary
  line ends the run. Two inputs that would make the same output, under any
  name or link, are refused.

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

using qmz::cli::Option;
using qmz::cli::UsageError;

namespace fs = std::filesystem;

// `Thumbnail` never ends up in a `Command`: `run` takes that word when it comes first, and
// `checkCommand` refuses it anywhere later.
enum class Verb { Info, Export, Import, Thumbnail };

// `files` counts for single conversions only; with `--to` any number of inputs from one up is
// accepted.
struct VerbRule {
    std::string_view name;
    Verb verb;
    std::size_t files;  // how many a single conversion names
};

// Every command, in the order the help and the messages list them. thumbnail reads its own
// arguments (see run), so it is here only to be named and found.
constexpr std::array kVerbs{
    VerbRule{"info", Verb::Info, 1},
    VerbRule{"export", Verb::Export, 2},
    VerbRule{"import", Verb::Import, 2},
    VerbRule{"thumbnail", Verb::Thumbnail, 2},
};

// The formats export makes, by the extensions that pick them.
constexpr std::array<std::string_view, 4> kExportFormats{"gif", "mkv", "png", "mp4"};
constexpr std::string_view kImportFormat = "qmz";

// Enough for any machine's cores; more only multiplies memory.
constexpr std::uint64_t kMaxJobs = 64;

// Which commands an option belongs to.
enum class Scope { Any, Export, Import, Batch };

// Holds the result of `parseArguments`. When `request` is anything but `Run` the checks were
// skipped, so `verb` and `files` may not describe a usable command and must not be acted on.
struct Command {
    qmz::cli::Request request = qmz::cli::Request::Run;
    bool quiet = false;
    // `Info` is only a starting value; `checkCommand` replaces it with the command actually named.
    Verb verb = Verb::Info;
    // The operands after the command word. A single conversion has its input at 0 and its output
    // at 1; in a batch every entry is an input.
    std::vector<std::string> files;
    qmz::conv::ExportOptions exportOptions;
    qmz::conv::ImportOptions importOptions;
    // Many files: the format made, the folder it goes to and how many run at once.
    std::string to;
    // Empty means `-o` was not given, which is why the option itself refuses an empty name.
    std::string outputDir;
    std::optional<int> jobs;  // 1 unless asked
    // The options given that belong to some commands only, as written, for the checks that
    // need the command.
    std::vector<std::pair<Scope, std::string_view>> scoped;
    // `--to` alone decides this. `checkCommand` sees to it that `outputDir` is then set as well,
    // so later code may rely on both.
    [[nodiscard]] bool batch() const { return !to.empty(); }
};

// Milliseconds from a time as qmz::cli::millisecondsOf reads it; 0 only where `zero` allows.
std::int64_t timeFor(std::string_view option, std::string_view text, bool zero) {
    // Zero makes sense as a starting point but not as a duration: a parsed 0 is returned for
    // `--start`, while for `--still` and `--length` it falls through to the same message as text
    // that is no time at all.
    if (const auto ms = qmz::cli::millisecondsOf(text); ms && (*ms > 0 || zero)) {
        return *ms;
    }
    throw UsageError{std::string(option) + " needs a time, as 90, 1.5 or 1:30, got '" +
                     std::string(text) + "'"};
}

// "A-B" or "A-", frames counted from 1.
void parseRange(std::string_view text, qmz::conv::ExportOptions& options) {
    // Builds the error without throwing it, so each place that uses it has a visible `throw`
    // ending its path.
    const auto bad = [&] {
        return UsageError{"--frames needs A-B or A- with whole numbers from 1, got '" +
                          std::string(text) + "'"};
    };
    // The first dash splits the text: "10-20" gives "10" and "20". A lone "10" has no dash and is
    // refused rather than taken as one frame; "10-10" says that.
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) {
        throw bad();
    }
    // Both ends are capped at 2147483647, far inside the 64-bit fields they go to, so the later
    // `last - first + 1` cannot overflow.
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    const auto first = qmz::cli::parseUnsigned(text.substr(0, dash), kLargest);
    if (!first || *first < 1) {
        throw bad();
    }
    options.first = static_cast<std::int64_t>(*first);
    const std::string_view rest = text.substr(dash + 1);
    // "5-" leaves `last` unset, which `writtenLine` takes as the file's last frame.
    if (rest.empty()) {
        return;
    }
    const auto last = qmz::cli::parseUnsigned(rest, kLargest);
    if (!last) {
        throw bad();
    }
    // Equal ends pass and mean a single frame. A last frame of 0 has no check of its own: as
    // `first` is at least 1 here, "3-0" ends up in this message.
    if (*last < *first) {
        throw UsageError{"--frames " + std::string(text) + ": the first frame, " +
                         std::to_string(*first) + ", may not come after the last, " +
                         std::to_string(*last)};
    }
    options.last = static_cast<std::int64_t>(*last);
}

// Adds the option's own name to the range check, so a message quotes the option concerned. The
// cast checks nothing itself: `max` has to fit in `Number`, as 64 and 255 do in an `int`.
template <class Number>
Number numberFor(const Option& option, std::string_view text, std::uint64_t min,
                 std::uint64_t max) {
    return static_cast<Number>(qmz::cli::numberFor(option.name(), text, min, max));
}

// The words `--fit` accepts and what each stands for. A word added here also has to be added to
// the help by hand.
constexpr qmz::cli::Choice<qmz::conv::Fit> kFits[] = {
    {"pad", qmz::conv::Fit::Pad},
    {"crop", qmz::conv::Fit::Crop},
    {"stretch", qmz::conv::Fit::Stretch},
};

// "auto" is a word like the others, so the default can also be asked for by name.
constexpr qmz::cli::Choice<qmz::conv::ScaleFilter> kScaleFilters[] = {
    {"auto", qmz::conv::ScaleFilter::Auto},
    {"nearest", qmz::conv::ScaleFilter::Nearest},
    {"bicubic", qmz::conv::ScaleFilter::Bicubic},
    {"lanczos", qmz::conv::ScaleFilter::Lanczos},
};

// `apply` is a plain function pointer, so the lambdas in the table may capture nothing and reach
// everything through their two parameters. That also lets the whole table be `constexpr`.
struct OptionRule {
    std::string_view name;
    std::string_view shortName;  // empty when there is none
    Scope scope;
    void (*apply)(Command& command, Option& option);
};

// Every option: its names, the commands it belongs to and what it sets. Whether the rest of the
// command line allows it is checkCommand's business.
constexpr OptionRule kOptions[] = {
    {"--quiet", "-q", Scope::Any,
     [](Command& c, Option& o) {
         // Any option may be written as `--name=VALUE`, so a plain switch has to refuse a value
         // itself, or `--quiet=no` would turn quiet on.
         o.requireNoValue();
         c.quiet = true;
     }},
    {"--zoom", "", Scope::Export,
     [](Command& c, Option& o) {
         // Only the range is checked here. The format that decides whether the zoom must be even,
         // and which default applies, comes from `--to` or the output's name, and either may still
         // follow on the command line. Without this option `zoom` stays unset, so each format can
         // supply its own default.
         c.exportOptions.zoom = numberFor<int>(o, o.value(), 1, qmz::conv::kMaxZoom);
     }},
    {"--frames", "", Scope::Export,
     [](Command& c, Option& o) { parseRange(o.value(), c.exportOptions); }},
    {"--height", "", Scope::Import,
     [](Command& c, Option& o) {
         c.importOptions.height = numberFor<int>(o, o.value(), 1, qmz::kMaxFrameHeight);
     }},
    {"--fit", "", Scope::Import,
     [](Command& c, Option& o) {
         c.importOptions.fit = qmz::cli::choiceFor(o.name(), o.value(), kFits);
     }},
    {"--scale", "", Scope::Import,
     [](Command& c, Option& o) {
         c.importOptions.scale = qmz::cli::choiceFor(o.name(), o.value(), kScaleFilters);
     }},
    {"--still", "", Scope::Import,
     [](Command& c, Option& o) {
         c.importOptions.timing.still = timeFor(o.name(), o.value(), false);
     }},
    {"--start", "", Scope::Import,
     [](Command& c, Option& o) {
         c.importOptions.timing.start = timeFor(o.name(), o.value(), true);
     }},
    {"--length", "", Scope::Import,
     [](Command& c, Option& o) {
         c.importOptions.timing.length = timeFor(o.name(), o.value(), false);
     }},
    {"--dither", "", Scope::Import,
     [](Command& c, Option& o) {
         o.requireNoValue();
         // The three dither options write the same field as they are met, so the last one given
         // wins: `--dither --no-dither` ends as `None`.
         c.importOptions.dither = qmz::conv::Dither::Gentle;
     }},
    {"--full-dither", "", Scope::Import,
     [](Command& c, Option& o) {
         o.requireNoValue();
         c.importOptions.dither = qmz::conv::Dither::Full;
     }},
    {"--no-dither", "", Scope::Import,
     [](Command& c, Option& o) {
         o.requireNoValue();
         c.importOptions.dither = qmz::conv::Dither::None;
     }},
    {"--to", "", Scope::Batch,
     [](Command& c, Option& o) {
         const std::string_view text = o.value();
         // Checks only that the text is the name of one format. Whether the command makes that
         // format waits for `checkCommand`, because in `--to gif export` the command is not known
         // yet.
         const std::optional<std::string> format = qmz::conv::formatWord(text);
         if (!format) {
             throw UsageError{"--to needs the name of one format, such as gif, got '" +
                              std::string(text) + "'"};
         }
         c.to = *format;
     }},
    {"--output-dir", "-o", Scope::Batch,
     [](Command& c, Option& o) {
         c.outputDir = o.value();
         // An empty name, as in `--output-dir=`, would look to `checkCommand` as if the option had
         // never been given.
         if (c.outputDir.empty()) {
             throw UsageError{"the output folder name is empty"};
         }
     }},
    {"--jobs", "-j", Scope::Batch,
     [](Command& c, Option& o) { c.jobs = numberFor<int>(o, o.value(), 1, kMaxJobs); }},
};

// Finds the option's rule, lets it set its fields, then records its scope. The scope is not judged
// here because options may come before the command word. The recorded name is a view, so the text
// behind it has to live until `checkCommand` has run.
void applyOption(Command& command, Option& option) {
    const std::string_view name = option.name();
    for (const OptionRule& rule : kOptions) {
        // The emptiness test keeps an empty name from matching every rule that has no short form.
        if (name == rule.name || (!rule.shortName.empty() && name == rule.shortName)) {
            rule.apply(command, option);
            command.scoped.emplace_back(rule.scope, name);
            return;
        }
    }
    throw UsageError{"unknown option '" + std::string(name) + "'"};
}

// Built from `kVerbs`, so the messages that offer a choice follow the table without being edited.
std::string verbList() {
    std::vector<std::string_view> names;
    for (const VerbRule& rule : kVerbs) {
        names.push_back(rule.name);
    }
    return qmz::cli::choiceList(names);
}

// Matches exactly, case included, so "Export" is unknown. The reference points into the constant
// table and stays valid for the whole run.
const VerbRule& verbRule(std::string_view name) {
    for (const VerbRule& rule : kVerbs) {
        if (rule.name == name) {
            return rule;
        }
    }
    throw UsageError{"unknown command '" + std::string(name) + "' (choose " + verbList() + ")"};
}

// The formats `verb` makes, as --to names them.
std::vector<std::string_view> formatsOf(Verb verb) {
    if (verb == Verb::Export) {
        return {kExportFormats.begin(), kExportFormats.end()};
    }
    // Reached for `Import` only: `info` is refused together with `--to` before the formats are
    // looked up, and it never gets to `convert`.
    return {kImportFormat};
}

// The checks that need the whole command: the verb, the options given for it and its files.
void checkCommand(Command& command, const std::optional<std::string_view>& verbName) {
    // Happens when options were given but no operand, as in `qmzconv -q`.
    if (!verbName) {
        throw UsageError{"no command given (choose " + verbList() + ")"};
    }
    const VerbRule& verb = verbRule(*verbName);
    // `run` has already taken a leading "thumbnail", so getting here means something stood before
    // it, as in `qmzconv -q thumbnail a.qmz b.png`.
    if (verb.verb == Verb::Thumbnail) {
        throw UsageError{
            "thumbnail comes first, before its own options: "
            "qmzconv thumbnail [-s SIZE] IN.qmz OUT.png"};
    }
    command.verb = verb.verb;
    // Goes through the options in the order they were given, so the first one that does not fit is
    // the one reported.
    for (const auto& [scope, name] : command.scoped) {
        // `import --zoom 2` fails because the scope is `Export` and the verb is not; `info --to
        // gif` fails because batch options go with every verb but `Info`; `-q` passes with all of
        // them.
        const bool applies = scope == Scope::Any ||
                             (scope == Scope::Export && verb.verb == Verb::Export) ||
                             (scope == Scope::Import && verb.verb == Verb::Import) ||
                             (scope == Scope::Batch && verb.verb != Verb::Info);
        if (!applies) {
            throw UsageError{scope == Scope::Batch
                                 ? "--to, -o and -j do not apply to " + std::string(verb.name)
                                 : "option '" + std::string(name) + "' does not apply to " +
                                       std::string(verb.name)};
        }
    }
    // True when exactly one of `--to` and `-o` was given. With `--to gif` alone, `batch()` is true
    // and the right side false, so they differ; with both or neither they agree and the check
    // passes.
    if (command.batch() != !command.outputDir.empty()) {
        throw UsageError{command.batch() ? "--to needs -o DIR, the folder for the files"
                                         : "-o needs --to FORMAT, the format to make"};
    }
    if (!command.batch()) {
        // `jobs` is optional so that an explicit `-j 1` can be told from no `-j`; both would run
        // one file at a time, but the first is refused here.
        if (command.jobs) {
            throw UsageError{"-j applies only to many files (--to and -o)"};
        }
        // `runInfo` and `runOne` index `files` without looking at its size, so they depend on this
        // count being exact.
        if (command.files.size() != verb.files) {
            throw UsageError{
                std::string(verb.name) + " needs " +
                (verb.files == 1 ? std::string("one file") : std::string("IN and OUT")) + ", got " +
                std::to_string(command.files.size())};
        }
        return;
    }
    // The format has to belong to this command: `export --to qmz` is refused with the four export
    // formats listed, although qmz is a format import makes.
    const std::vector<std::string_view> formats = formatsOf(verb.verb);
    if (std::find(formats.begin(), formats.end(), command.to) == formats.end()) {
        throw UsageError{"unknown format '" + command.to + "' for --to (choose " +
                         qmz::cli::choiceList(formats) + ")"};
    }
    // One input is enough for a batch; it is `--to`, not the number of files, that makes it one.
    if (command.files.empty()) {
        throw UsageError{std::string(verb.name) + " --to needs at least one file to convert"};
    }
}

// Only reads the arguments: nothing is opened until the whole command line is known to be good.
Command parseArguments(const std::vector<std::string_view>& args) {
    Command command;
    std::optional<std::string_view> verb;
    // The first operand is the command, each later one a file: `export a.qmz b.gif` gives the verb
    // "export" and two files. Options may stand between them. An empty first word becomes the verb
    // too, and `verbRule` then refuses it as unknown.
    const auto onOperand = [&](std::string_view arg) {
        if (!verb) {
            verb = arg;
        } else if (arg.empty()) {
            // A script that passes an unset variable in quotes ends up here, rather than with an
            // empty path among the files.
            throw UsageError{"a file name is empty"};
        } else {
            command.files.emplace_back(arg);
        }
    };
    const auto onOption = [&command](Option& option) { applyOption(command, option); };
    command.request = qmz::cli::walkArguments(args, onOperand, onOption);
    // Other requests, such as the help, have to work on an incomplete command line, so `export
    // --help` must not fail for want of files.
    if (command.request == qmz::cli::Request::Run) {
        checkCommand(command, verb);
    }
    return command;
}

// The layout goes to standard output even for a file the player refuses; the reason goes to
// standard error and only the exit status turns to failure. Just a file that could not be opened
// prints no layout.
int runInfo(const std::string& file) {
    const qmz::conv::QmzInput input = qmz::conv::openQmz(file);
    if (!input.file) {
        std::cerr << kTool << ": " << file << ": " << input.openError << "\n";
        return kExitFailure;
    }
    std::cout << qmz::conv::describe(input, file);
    // Sends the layout out before any line on standard error, so the two keep their order when
    // both go to the same place.
    std::cout.flush();
    // Asked before `playable()`, so that a PNG or MP4 is named for what it is rather than reported
    // merely as refused.
    if (input.otherFormat) {
        std::cerr << kTool << ": " << file << ": "
                  << qmz::conv::otherFormatMessage(*input.otherFormat, file) << "\n";
        return kExitFailure;
    }
    if (!input.playable()) {
        std::cerr << kTool << ": " << file << ": the player refuses it: " << input.refusal << "\n";
        return kExitFailure;
    }
    return 0;
}

// "out.gif, out.mkv, out.png or out.mp4": the names that would make `output` one of `verb`'s
// formats.
std::string namesWithFormats(const fs::path& output, Verb verb) {
    std::vector<std::string> names;
    for (const std::string_view format : formatsOf(verb)) {
        names.push_back(output.string() + "." + std::string(format));
    }
    return qmz::cli::choiceList(names);
}

// Converts one file. What can be refused without reading the file is refused before any work:
// an output with no extension to pick the format by, an input that is plainly another format and
// an output that cannot take it. An export checks its own outputs (a PNG export's frames once it
// knows how many there are); an import's is checked here, before the input is opened.
std::string convert(const Command& command, const std::string& input, const fs::path& output,
                    const qmz::conv::Job& job) {
    // A leading dot does not start an extension for `std::filesystem`, so `.clip` counts as having
    // none and is refused, with `.clip.gif` among the names offered.
    if (!output.has_extension()) {
        return qmz::conv::fault(output, "no extension to tell the format by; name it " +
                                            namesWithFormats(output, command.verb));
    }
    if (command.verb == Verb::Export) {
        // The probe lives only as long as this `if`, so it is gone before `exportQmz` is given the
        // same path. It settles one question, whether the input is another format; a file that
        // fails for some other reason goes on to `exportQmz` for its message.
        if (const qmz::conv::QmzInput probe = qmz::conv::openQmz(input); probe.otherFormat) {
            return qmz::conv::fault(input,
                                    qmz::conv::otherFormatMessage(*probe.otherFormat, input));
        }
        return qmz::conv::exportQmz(input, output, command.exportOptions, job);
    }
    // The input goes along so that an output which is the input under another name or link can be
    // recognised.
    if (std::string refused = qmz::checkTarget(output, input); !refused.empty()) {
        return refused;
    }
    return qmz::conv::importVideo(input, output, command.importOptions, job);
}

// The line a successful conversion ends with, on standard output as qmzmake's: what was written,
// read back from the files themselves.
std::string writtenLine(const Command& command, const std::string& input, const fs::path& output) {
    const Verb verb = command.verb;
    // The geometry has to come from a QMZ file: the input for an export, the new output for an
    // import. For an import this therefore works only once the file is in its place.
    const qmz::conv::QmzInput qmz =
        qmz::conv::openQmz(verb == Verb::Export ? fs::path(input) : output);
    const qmz::FrameGeometry& g = qmz.geometry;
    std::int64_t frames = g.frameCount;
    int zoom = 1;
    std::string what = output.string();
    if (verb == Verb::Export) {
        const qmz::conv::ExportOptions& options = command.exportOptions;
        // Frames count from 1 with both ends included: 10-20 gives 20 - 10 + 1 = 11 frames, and
        // "5-" on a file of 100 gives 100 - 5 + 1 = 96.
        const std::int64_t first = options.first.value_or(1);
        const std::int64_t last = options.last.value_or(g.frameCount);
        frames = last - first + 1;
        const auto format = qmz::conv::exportFormatFor(output);
        // The zoom asked for, else the format's default, else 1. It matches how the export was
        // asked for, so the size printed is that of the pictures made: 256 by 144 at zoom 2 reads
        // 512x288.
        zoom = options.zoom.value_or(format ? qmz::conv::defaultZoom(*format) : 1);
        // A PNG export makes one file per frame and none with the plain output name, so the line
        // names the first and last: frames 3-5 of clip.png read "clip-00003.png to
        // clip-00005.png". A single frame is named alone.
        if (format == qmz::conv::ExportFormat::Png) {
            what = qmz::conv::pngFrameName(output, first).string() +
                   (frames > 1 ? " to " + qmz::conv::pngFrameName(output, last).string() : "");
        }
    }
    std::string line = std::string(kTool) + ": wrote " + what + " (" + std::to_string(frames) +
                       (frames == 1 ? " frame" : " frames") + " of " +
                       std::to_string(g.frameWidth * zoom) + "x" +
                       std::to_string(g.frameHeight * zoom);
    // For an export `qmz` is the input, whose size would be misleading here.
    if (verb == Verb::Import) {
        line += ", " + std::to_string(qmz.fileSize) + " bytes";
    }
    return line + ")";
}

// Converts one file and reports on it. The callbacks in `job` hold references to `progress`,
// `size` and `notes`, so the job must not be used after this function returns.
int runOne(const Command& command) {
    qmz::conv::ProgressLine progress(stderr,
                                     !command.quiet && qmz::conv::standardErrorIsTerminal());
    qmz::conv::Job job;
    // The job gets the address of the flag the stop signals share, so a signal that arrives midway
    // can be seen from inside the conversion.
    job.cancel = &qmz::StopSignals::flag();
    std::string size;  // the output's estimated size, shown before the frames
    job.size = [&size](const std::string& words) { size = words + ", "; };
    // Reads `size` afresh at each update: it is empty until the estimate arrives, and from then on
    // the words and their trailing comma are part of the line.
    job.progress = [&progress, &size](std::int64_t done, std::int64_t total) {
        progress.update(done, total, size);
    };
    // Notes (a picture turned upright, frames skipped at damage) wait until the progress line
    // is done, so they are not torn through it.
    std::vector<std::string> notes;
    job.note = [&notes](const std::string& line) { notes.push_back(line); };
    const std::string& input = command.files[0];
    const fs::path output = command.files[1];
    const std::string error = convert(command, input, output, job);
    // Ends the progress line before anything else goes to standard error, whether or not the
    // conversion succeeded.
    progress.finish();
    // Printed before the error is looked at, so notes gathered by a conversion that then failed
    // still appear.
    for (const std::string& line : notes) {
        std::cerr << kTool << ": " << input << ": " << line << "\n";
    }
    if (!error.empty()) {
        std::cerr << kTool << ": " << error << "\n";
        return kExitFailure;
    }
    std::cout << writtenLine(command, input, output) << "\n";
    return 0;
}

// The most memory any one of the batch's conversions may take, and what it is, for the message
// when that lowers -j.
struct BatchNeed {
    // Stays 0 when the export format is not recognised.
    std::uint64_t bytes = 0;
    std::string what;
};

// An import's need is one fixed figure. An export's depends on format, zoom, frame height and
// cores, so the tallest playable input stands for all: with files of 100 and 200 rows, each job is
// reckoned at 200.
BatchNeed batchNeed(const Command& command) {
    if (command.verb == Verb::Import) {
        return {qmz::conv::importMemory(), "an import"};
    }
    // `exportFormatFor` goes by a file name's extension, so the bare format word is given a
    // throwaway stem: "gif" becomes "x.gif".
    const auto format = qmz::conv::exportFormatFor("x." + command.to);
    if (!format) {
        return {};
    }
    const int zoom = command.exportOptions.zoom.value_or(qmz::conv::defaultZoom(*format));
    // `hardware_concurrency` may return 0 when the number is not known; that is taken as one core.
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 1U);
    // Only the header: a file that cannot be opened or played fails at once and needs nothing.
    int height = 0;
    for (const std::string& input : command.files) {
        if (const qmz::conv::QmzInput qmz = qmz::conv::openQmz(input); qmz.playable()) {
            height = std::max(height, qmz.geometry.frameHeight);
        }
    }
    std::string name = command.to;
    // `std::toupper` is undefined for negative values other than EOF, which a plain `char` may
    // hold, hence the `unsigned char` parameter.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return {qmz::conv::exportMemory(*format, zoom, height, cores),
            name + " export at zoom " + std::to_string(zoom) + " of " + std::to_string(height) +
                (height == 1 ? " row" : " rows")};
}

// Plans the batch (each file's output, how many run at once) and runs it.
int runBatch(const Command& command) {
    const fs::path outputDir = command.outputDir;
    // The overload with an error code does not throw, so a missing folder and a path that cannot
    // be examined both end in this message. The folder is never created here.
    if (std::error_code error; !fs::is_directory(outputDir, error)) {
        std::cerr << kTool << ": " << command.outputDir << ": not a folder\n";
        return kExitFailure;
    }
    std::error_code error;
    qmz::conv::NameFacts facts;
    facts.currentFolder = fs::current_path(error);
    // A path that cannot be examined counts as no folder, so it is named as a file is.
    facts.isFolder = [](const fs::path& input) {
        std::error_code ignored;
        return fs::is_directory(input, ignored);
    };
    // Where the output really goes: through a link at its own name, then through any link or
    // ".." on the way to its folder, which exists.
    facts.resolve = [](const fs::path& output) {
        std::error_code ignored;
        // The output usually does not exist yet; `weakly_canonical` allows that and resolves the
        // part that does.
        const fs::path resolved = fs::weakly_canonical(qmz::resolvedTarget(output), ignored);
        // An empty result means resolving failed. The absolute path with its dots removed by text
        // alone still gives something to compare, though links in it are not followed.
        return resolved.empty() ? fs::absolute(output, ignored).lexically_normal() : resolved;
    };
    std::vector<qmz::conv::PlannedOutput> plan =
        qmz::conv::planOutputs(command.files, outputDir, command.to, facts);

    // More jobs than files would be pointless, and would make the memory check lower a number
    // never needed: `-j 8` with 3 files asks for 3.
    const int asked = static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(command.jobs.value_or(1)), plan.size()));
    int jobs = asked;
    // The estimate for an export opens every input, so it is skipped when files are converted one
    // at a time and there is nothing to lower.
    if (asked > 1) {
        const BatchNeed need = batchNeed(command);
        const std::optional<std::uint64_t> available = qmz::conv::availableMemory();
        const qmz::conv::JobLimit limit = qmz::conv::jobsFor(asked, need.bytes, available);
        // The message reads `*available`, so `lowered` may be true only when the free memory is
        // known.
        if (limit.lowered) {
            std::cerr << kTool << ": converting " << limit.jobs << " files at once, not " << asked
                      << ": each " << need.what << " may take up to "
                      << qmz::conv::memoryText(need.bytes) << ", and "
                      << qmz::conv::memoryText(*available) << " of memory is free\n";
        }
        jobs = limit.jobs;
    }
    const bool showProgress = !command.quiet && qmz::conv::standardErrorIsTerminal();
    // The plan is moved away here and must not be read afterwards. Conversions may overlap when
    // `jobs` is above 1; they share `command`, which `convert` only reads, while each gets its own
    // input, output and job.
    const bool allConverted = qmz::conv::runBatch(
        kTool, std::move(plan), jobs, showProgress,
        [&command](const std::string& input, const fs::path& output, const qmz::conv::Job& job) {
            return convert(command, input, output, job);
        });
    return allConverted ? 0 : kExitFailure;
}

// `args` holds no program name, so its front is the first word the user typed.
int run(const std::vector<std::string_view>& args) {
    // Run by the desktop's thumbnail service, with arguments of its own.
    if (!args.empty() && args.front() == "thumbnail") {
        return qmz::conv::thumbnailCommand(kTool, {args.begin() + 1, args.end()});
    }
    const auto parsed = qmz::cli::parseOrAnswer(kTool, kHelp, args, parseArguments);
    // An `int` means the command line has been dealt with and this is the exit status; otherwise
    // the variant holds the `Command`.
    if (const int* status = std::get_if<int>(&parsed)) {
        return *status;
    }
    // A reference into `parsed`, which therefore has to stay alive until the conversions are over.
    const Command& command = std::get<Command>(parsed);
    // Handled before the signals are installed: it only reads and prints, so an interruption
    // leaves nothing to clean up.
    if (command.verb == Verb::Info) {
        return runInfo(command.files[0]);
    }

    // FFmpeg's own chatter would drown the one-line messages; its errors reach us as codes.
    av_log_set_level(AV_LOG_QUIET);
    // Has to come before the first conversion, so that a signal sets the flag the jobs watch
    // instead of killing the program with a temporary folder still on disk.
    qmz::StopSignals::install();
    const int status = command.batch() ? runBatch(command) : runOne(command);
    // Looked at only after the run has returned, when its objects have been destroyed and their
    // clean-up is done. A requested stop takes precedence over `status`, since the exit status
    // then has to tell of the signal, such as 130 for Ctrl+C.
    if (qmz::StopSignals::requested()) {
        qmz::StopSignals::endProgram();
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    return qmz::cli::guardedMain(kTool, argc, argv, kExitFailure, run);
}
