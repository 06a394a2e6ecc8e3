// Times as a person writes them on a command line (--start 1:30, --length 2.5).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qmz::cli {

// Milliseconds from a time as a person writes it: seconds ("90", "1.5") or minutes and seconds
// with hours before them ("1:30", "0:01:30.25"). Empty for anything else, or beyond 10^12 ms.
[[nodiscard]] inline std::optional<std::int64_t> millisecondsOf(std::string_view text) {
    constexpr std::int64_t kMillisecondsPerSecond = 1000;
    constexpr std::int64_t kLongest = 1'000'000'000'000;
    constexpr int kMostParts = 3;  // hours, minutes, seconds
    constexpr std::int64_t kSixty = 60;
    std::int64_t whole = 0;  // seconds
    int parts = 0;
    for (;;) {
        const std::size_t colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        const std::size_t digits = part.find_first_not_of("0123456789");
        const std::string_view number = part.substr(0, digits);
        if (number.empty() || number.size() > 13 || ++parts > kMostParts) {
            return std::nullopt;
        }
        const std::int64_t value = std::stoll(std::string(number));
        if (parts > 1 && value >= kSixty) {
            return std::nullopt;  // minutes and seconds after a colon are below 60
        }
        whole = whole * kSixty + value;
        if (whole > kLongest / kMillisecondsPerSecond) {
            return std::nullopt;
        }
        if (colon == std::string_view::npos) {
            std::int64_t ms = whole * kMillisecondsPerSecond;
            if (digits != std::string_view::npos) {
                // A fraction of a second, to the nearest millisecond.
                const std::string_view fraction = part.substr(digits);
                if (fraction.size() < 2 || fraction.front() != '.' ||
                    fraction.find_first_not_of("0123456789", 1) != std::string_view::npos) {
                    return std::nullopt;
                }
                std::int64_t scale = kMillisecondsPerSecond * 10;
                std::int64_t tenThousandths = 0;  // the first four digits, for rounding
                for (std::size_t i = 1; i < fraction.size() && scale > 1; ++i) {
                    scale /= 10;
                    tenThousandths += (fraction[i] - '0') * scale;
                }
                ms += (tenThousandths + 5) / 10;
            }
            return ms;
        }
        if (digits != std::string_view::npos) {
            return std::nullopt;  // only the seconds take a fraction
        }
        text.remove_prefix(colon + 1);
    }
}

}  // namespace qmz::cli
