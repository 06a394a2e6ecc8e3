/*
 * Checks the player's command-line words and throws UsageError with the offending text quoted. The
 * caller's string is the only state kept between calls: empty means no file has been taken yet.
 */
#include "player/player_arguments.h"

#include <utility>

#include "cli/cli_args.h"

std::string quotedArgument(std::string_view text) {
    // Appended rather than joined with +, which GCC 12 mistakes for an overlapping copy.
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(1, '\'').append(text).append(1, '\'');
    return quoted;
}

void takeFileOperand(std::string& file, std::string_view arg) {
    using qmz::cli::UsageError;
    // Must be refused before storing: an empty name kept in file would look like none taken and
    // let a second name through.
    if (arg.empty()) {
        throw UsageError{"the file name is empty"};
    }
    if (!file.empty()) {
        std::string message = "more than one file given (";
        message.append(quotedArgument(file))
            .append(" and ")
            .append(quotedArgument(arg))
            .append("); the player plays one at a time");
        throw UsageError{std::move(message)};
    }
    file = arg;
}

void refuseOption(std::string_view written) {
    std::string message = "unknown option ";
    message.append(quotedArgument(written));
    throw qmz::cli::UsageError{std::move(message)};
}
