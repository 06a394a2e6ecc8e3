// How every program walks its arguments and reads the values of its options, without a program:
// the walk's order of options, operands, "--", --help and --version; an option's value inline or
// next; numbers, choices and times as a person writes them, and the mistakes each refuses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_args.h"
#include "cli/time_text.h"

namespace {

using qmz::cli::Request;
using qmz::cli::UsageError;

// What a walk saw, in order: "operand:X", "option:NAME=VALUE" ("option:NAME" for a switch), or
// "mistake:MESSAGE" when an option refused its arguments; then the request.
struct Walked {
    std::vector<std::string> seen;
    std::optional<Request> request;
};

// Options "--size" and "-s" take a value; anything else is a switch.
Walked walk(const std::vector<std::string_view>& args) {
    Walked walked;
    try {
        walked.request = qmz::cli::walkArguments(
            args,
            [&](std::string_view arg) { walked.seen.push_back("operand:" + std::string(arg)); },
            [&](qmz::cli::Option& option) {
                std::string seen = "option:" + std::string(option.name());
                if (option.name() == "--size" || option.name() == "-s") {
                    seen += "=" + std::string(option.value());
                } else {
                    option.requireNoValue();
                }
                walked.seen.push_back(seen);
            });
    } catch (const UsageError& error) {
        walked.seen.push_back("mistake:" + error.message);
    }
    return walked;
}

TEST(WalkArguments, ReadsOptionsOperandsAndTheirEnd) {
    struct Case {
        std::vector<std::string_view> args;
        std::vector<std::string> seen;
        std::optional<Request> request;  // none: a mistake ended the walk
    };
    const Case cases[] = {
        {{}, {}, Request::Run},
        {{"a.qmz", "b.gif"}, {"operand:a.qmz", "operand:b.gif"}, Request::Run},
        {{"--size", "3", "a"}, {"option:--size=3", "operand:a"}, Request::Run},
        {{"--size=3"}, {"option:--size=3"}, Request::Run},
        {{"--size="}, {"option:--size="}, Request::Run},
        {{"-s", "-1"}, {"option:-s=-1"}, Request::Run},  // a value may start with '-'
        {{"-q", "a"}, {"option:-q", "operand:a"}, Request::Run},
        // "-" is an operand (standard input, by custom), and after "--" every argument is one.
        {{"-"}, {"operand:-"}, Request::Run},
        {{"--", "--help", "-q"}, {"operand:--help", "operand:-q"}, Request::Run},
        // --help and --version end the walk whatever follows, even a mistake.
        {{"a", "--help", "--size"}, {"operand:a"}, Request::Help},
        {{"-h"}, {}, Request::Help},
        {{"--version", "--help"}, {}, Request::Version},
        {{"--", "--version"}, {"operand:--version"}, Request::Run},
        // Mistakes: a value missing, or given to a switch.
        {{"a", "--size"}, {"operand:a", "mistake:option '--size' needs a value"}, std::nullopt},
        {{"-q=1"}, {"mistake:option '-q' takes no value"}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string args;
        for (const std::string_view arg : c.args) {
            args += " [" + std::string(arg) + "]";
        }
        const Walked walked = walk(c.args);
        EXPECT_EQ(walked.seen, c.seen) << args;
        EXPECT_EQ(walked.request, c.request) << args;
    }
}

TEST(WalkArguments, KnowsHowAnOptionWasWritten) {
    const std::vector<std::string_view> args = {"--size=4", "--size", "5"};
    std::vector<std::pair<std::string, bool>> written;
    EXPECT_EQ(qmz::cli::walkArguments(
                  args, [](std::string_view) { ADD_FAILURE() << "no operand here"; },
                  [&](qmz::cli::Option& option) {
                      written.emplace_back(option.written(), option.hasInlineValue());
                      (void)option.value();
                  }),
              Request::Run);
    EXPECT_EQ(written,
              (std::vector<std::pair<std::string, bool>>{{"--size=4", true}, {"--size", false}}));
}

TEST(Numbers, TakeDigitsOnlyWithinTheirRange) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> value;  // none: refused
    };
    const Case cases[] = {
        {"0", 0},
        {"7", 7},
        {"64", 64},
        {"007", 7},
        {"65", std::nullopt},  // past the largest
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1x", std::nullopt},
        {"0x10", std::nullopt},
        {"18446744073709551616", std::nullopt},  // past what 64 bits hold
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qmz::cli::parseUnsigned(c.text, 64), c.value) << "'" << c.text << "'";
    }
    EXPECT_EQ(qmz::cli::numberFor("--zoom", "3", 1, 6), 3U);
    for (const std::string_view refused : {"0", "7", "three"}) {
        try {
            (void)qmz::cli::numberFor("--zoom", refused, 1, 6);
            ADD_FAILURE() << "'" << refused << "' was taken";
        } catch (const UsageError& error) {
            EXPECT_EQ(error.message, "--zoom needs a whole number from 1 to 6, got '" +
                                         std::string(refused) + "'");
        }
    }
}

TEST(Choices, NameEveryWordOnAMistake) {
    EXPECT_EQ(qmz::cli::choiceList(std::vector<std::string>{}), "");
    EXPECT_EQ(qmz::cli::choiceList(std::vector<std::string>{"a"}), "a");
    EXPECT_EQ(qmz::cli::choiceList(std::vector<std::string>{"a", "b"}), "a or b");
    EXPECT_EQ(qmz::cli::choiceList(std::vector<std::string>{"a", "b", "c"}), "a, b or c");

    enum class Fit { Pad, Crop, Stretch };
    const qmz::cli::Choice<Fit> fits[] = {
        {"pad", Fit::Pad}, {"crop", Fit::Crop}, {"stretch", Fit::Stretch}};
    EXPECT_EQ(qmz::cli::choiceFor("--fit", "crop", fits), Fit::Crop);
    EXPECT_EQ(qmz::cli::choiceFor("--fit", "stretch", fits), Fit::Stretch);
    try {
        (void)qmz::cli::choiceFor("--fit", "Crop", fits);  // words are matched exactly
        ADD_FAILURE() << "'Crop' was taken";
    } catch (const UsageError& error) {
        EXPECT_EQ(error.message, "--fit needs pad, crop or stretch, got 'Crop'");
    }
}

// The answers every program gives before its own work: the exit status, and which stream says it.
TEST(ParseOrAnswer, AnswersHelpVersionAndMistakesAlike) {
    struct Command {
        Request request = Request::Run;
        std::string file;
    };
    const auto parse = [](const std::vector<std::string_view>& args) {
        Command command;
        command.request = qmz::cli::walkArguments(
            args, [&](std::string_view arg) { command.file = arg; },
            [](qmz::cli::Option& option) {
                throw UsageError{"unknown option '" + std::string(option.name()) + "'"};
            });
        return command;
    };
    struct Case {
        std::vector<std::string_view> args;
        std::optional<int> status;  // none: the command is run
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"a.qmz"}, std::nullopt, "", ""},
        {{"--help"}, 0, "Usage: tool FILE\n", ""},
        {{"--bad"},
         qmz::cli::kExitUsage,
         "",
         "tool: unknown option '--bad'\nTry 'tool --help' for more information.\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const auto result = qmz::cli::parseOrAnswer("tool", "Usage: tool FILE\n", c.args, parse);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string what = c.args.empty() ? "" : std::string(c.args.front());
        if (c.status) {
            ASSERT_TRUE(std::holds_alternative<int>(result)) << what;
            EXPECT_EQ(std::get<int>(result), *c.status) << what;
        } else {
            ASSERT_TRUE(std::holds_alternative<Command>(result)) << what;
            EXPECT_EQ(std::get<Command>(result).file, "a.qmz");
        }
        EXPECT_EQ(out, c.out) << what;
        EXPECT_EQ(err, c.err) << what;
    }
    // --version prints the program's name and version on standard output.
    ::testing::internal::CaptureStdout();
    const auto version = qmz::cli::parseOrAnswer("tool", "", {"--version"}, parse);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), ::testing::StartsWith("tool "));
    ASSERT_TRUE(std::holds_alternative<int>(version));
    EXPECT_EQ(std::get<int>(version), 0);
}

TEST(TimeText, ReadsTimesAsPeopleWriteThem) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"90", 90'000},           {"1.5", 1'500},         {"0.0786", 79},
        {"1:30", 90'000},         {"0:01:30.25", 90'250}, {"2:00:00", 7'200'000},
        {"", std::nullopt},       {"1:60", std::nullopt}, {"-1", std::nullopt},
        {"1.", std::nullopt},     {".5", std::nullopt},   {"1:2:3:4", std::nullopt},
        {"1.5:00", std::nullopt}, {"5s", std::nullopt},   {"99999999999999", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(qmz::cli::millisecondsOf(text), want) << "'" << text << "'";
    }
}

}  // namespace
