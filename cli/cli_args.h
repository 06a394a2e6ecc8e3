// Argument and number parsing shared by every program of the project (the player and the tools),
// so they accept and refuse the same spellings and answer --help, --version and mistakes alike.
#pragma once

#include <charconv>
#include <cstdint>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qmz/version.h"

namespace qmz::cli {

// Exit status for a mistake on the command line, so scripts can tell a typo from a failure.
inline constexpr int kExitUsage = 2;

// A mistake on the command line, reported with a hint to --help and exit status 2.
struct UsageError {
    std::string message;
};

// The three answers a program gives before any work of its own, alike in every program: the help
// and the version on standard output with exit status 0, and a mistake on standard error, as the
// program's name, the mistake and a hint to --help, with kExitUsage.
[[nodiscard]] inline int showHelp(std::string_view help) {
    std::cout << help;
    return 0;
}

[[nodiscard]] inline int showVersion(std::string_view tool) {
    std::cout << versionText(tool);
    return 0;
}

[[nodiscard]] inline int reportUsage(std::string_view tool, const UsageError& error) {
    std::cerr << tool << ": " << error.message << "\n"
              << "Try '" << tool << " --help' for more information.\n";
    return kExitUsage;
}

// Runs a tool on its arguments; anything thrown out of it (running out of memory, say) is
// reported with exit status `failure` rather than aborting with a core dump.
template <class Run>
int guardedMain(std::string_view tool, int argc, char** argv, int failure, Run run) {
    try {
        const std::vector<std::string_view> args(argv + 1, argv + argc);
        return run(args);
    } catch (const std::exception& error) {
        std::cerr << tool << ": " << error.what() << "\n";
        return failure;
    }
}

// The option at args[index], written "--name VALUE" or "--name=VALUE".
class Option {
public:
    Option(const std::vector<std::string_view>& args, std::size_t& index)
        : args_(args), index_(index), written_(args[index]), name_(args[index]) {
        if (const auto equals = name_.find('='); equals != std::string_view::npos) {
            inlineValue_ = name_.substr(equals + 1);
            hasInlineValue_ = true;
            name_ = name_.substr(0, equals);
        }
    }

    [[nodiscard]] std::string_view name() const { return name_; }
    // The argument as it was written, "=VALUE" and all.
    [[nodiscard]] std::string_view written() const { return written_; }
    [[nodiscard]] bool hasInlineValue() const { return hasInlineValue_; }

    // The inline value, or else the next argument, which is then used up.
    [[nodiscard]] std::string_view value() {
        if (hasInlineValue_) {
            return inlineValue_;
        }
        if (index_ + 1 >= args_.size()) {
            throw UsageError{"option '" + std::string(name_) + "' needs a value"};
        }
        return args_[++index_];
    }

    // For a switch, which takes none.
    void requireNoValue() const {
        if (hasInlineValue_) {
            throw UsageError{"option '" + std::string(name_) + "' takes no value"};
        }
    }

private:
    const std::vector<std::string_view>& args_;
    std::size_t& index_;
    std::string_view written_;
    std::string_view name_;
    // A plain flag and an optional: GCC 12 takes the optional's contents for uninitialised.
    bool hasInlineValue_ = false;
    std::string_view inlineValue_;
};

// What the arguments ask of a tool: its own work, or only its help or version.
enum class Request { Run, Help, Version };

// Walks the arguments as every tool reads them. "--help" (or "-h") and "--version" end the walk
// at once, whatever follows; after "--" every argument is an operand; any other argument that
// starts with '-' (but "-" itself) goes to `onOption`, which may use up the next one as its
// value; the rest go to `onOperand`.
template <class OnOperand, class OnOption>
[[nodiscard]] Request walkArguments(const std::vector<std::string_view>& args, OnOperand onOperand,
                                    OnOption onOption) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            onOperand(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            return Request::Help;
        } else if (arg == "--version") {
            return Request::Version;
        } else {
            Option option(args, i);
            onOption(option);
        }
    }
    return Request::Run;
}

// Strict: digits only, no sign, no spaces, no trailing characters, no overflow.
[[nodiscard]] inline std::optional<std::uint64_t> parseUnsigned(std::string_view text,
                                                                std::uint64_t max) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || value > max) {
        return std::nullopt;
    }
    return value;
}

// The value of a number option, from `min` to `max` by parseUnsigned's rules; anything else is a
// usage mistake that names the option and the range.
[[nodiscard]] inline std::uint64_t numberFor(std::string_view option, std::string_view text,
                                             std::uint64_t min, std::uint64_t max) {
    if (const auto value = parseUnsigned(text, max); value && *value >= min) {
        return *value;
    }
    throw UsageError{std::string(option) + " needs a whole number from " + std::to_string(min) +
                     " to " + std::to_string(max) + ", got '" + std::string(text) + "'"};
}

// "a", "a or b", "a, b or c": the choices a message offers.
template <class Names>
[[nodiscard]] std::string choiceList(const Names& names) {
    std::string list;
    std::size_t index = 0;
    for (const auto& name : names) {
        if (index > 0) {
            list += index + 1 == std::size(names) ? " or " : ", ";
        }
        list += name;
        ++index;
    }
    return list;
}

// One of a few words an option takes, and what each means.
template <class Value>
struct Choice {
    std::string_view word;
    Value value;
};

// The value `text` names among `choices`; anything else is a usage mistake that lists them.
template <class Value, std::size_t N>
[[nodiscard]] Value choiceFor(std::string_view option, std::string_view text,
                              const Choice<Value> (&choices)[N]) {
    for (const Choice<Value>& choice : choices) {
        if (choice.word == text) {
            return choice.value;
        }
    }
    std::vector<std::string_view> words;
    for (const Choice<Value>& choice : choices) {
        words.push_back(choice.word);
    }
    throw UsageError{std::string(option) + " needs " + choiceList(words) + ", got '" +
                     std::string(text) + "'"};
}

// Answers a request for the help or the version and gives the exit status; nothing for Run,
// which is the program's own work.
[[nodiscard]] inline std::optional<int> answerRequest(Request request, std::string_view tool,
                                                      std::string_view help) {
    switch (request) {
        case Request::Help:
            return showHelp(help);
        case Request::Version:
            return showVersion(tool);
        case Request::Run:
            break;
    }
    return std::nullopt;
}

// Parses the arguments with `parse`, which gives a command whose `request` says what is asked of
// the program or throws UsageError, and answers the help, the version and a mistake as every
// program does. Holds the command to run, or the exit status when there is nothing to run.
template <class Parse>
[[nodiscard]] auto parseOrAnswer(std::string_view tool, std::string_view help,
                                 const std::vector<std::string_view>& args, Parse parse)
    -> std::variant<decltype(parse(args)), int> {
    try {
        auto command = parse(args);
        if (const std::optional<int> answered = answerRequest(command.request, tool, help)) {
            return *answered;
        }
        return command;
    } catch (const UsageError& error) {
        return reportUsage(tool, error);
    }
}

}  // namespace qmz::cli
