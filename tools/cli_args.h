// Number parsing shared by the command-line tools, so they accept and refuse the same spellings.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qmz::cli {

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

}  // namespace qmz::cli
