/*
 * Builds the message texts as plain strings, printing nothing and keeping no state.
 */
#include "output/messages.h"

#include <array>
#include <cstdio>

namespace qmz {

namespace fs = std::filesystem;

std::string fault(const fs::path& file, std::string_view reason) {
    return file.string() + ": " + std::string(reason);
}

std::string writeFailure(const fs::path& target, const std::error_code& error) {
    return "cannot write '" + target.string() + "': " + (error ? error.message() : "unknown error");
}

std::string sizeInWords(std::uint64_t bytes) {
    constexpr std::array<const char*, 5> kUnits{"bytes", "kB", "MB", "GB", "TB"};
    constexpr double kStep = 1000.0;
    constexpr double kTwoFigures = 10.0;
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // 1,234,567 is divided twice and gives 1.2 MB, while 843,000,000 gives 843 MB. The bound on
    // the unit stops at TB, so larger sizes only get a longer number.
    while (value >= kStep && unit + 1 < kUnits.size()) {
        value /= kStep;
        ++unit;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), unit > 0 && value < kTwoFigures ? "%.1f %s" : "%.0f %s",
                  value, kUnits[unit]);
    return text.data();
}

std::string quotedForShell(const std::string& name) {
    // An empty name goes on to be quoted, or it would vanish from the command line.
    if (!name.empty() &&
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789._/-+") == std::string::npos &&
        name.front() != '-') {
        return name;
    }
    std::string quoted = "'";
    for (const char c : name) {
        // Nothing can be escaped inside single quotes, so they are closed, an escaped quote is
        // added and they are reopened: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace qmz
