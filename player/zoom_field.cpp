/*
 * Turns a number field's text into a value: wholeNumber parses strictly, fieldValueOfText puts the
 * minimum in place of a failed parse, and leaving and stepping build on that. fieldMayHold judges
 * single characters only, so it passes "+-", which later reads as the minimum.
 */
#include "player/zoom_field.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace {

constexpr std::string_view kBlanks = " \t\n\r\f\v";

std::optional<int> wholeNumber(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    if (text.front() == '+') {
        text.remove_prefix(1);  // from_chars takes a minus sign but no plus
        // Without this check "+-5" would lose its plus and parse as -5.
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping before the end means characters were left over, so "2.5" is refused rather than
    // read as 2.
    if (error != std::errc() || end != text.data() + text.size() ||
        value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

}  // namespace

int fieldValueOfText(std::string_view text, FieldRange range) {
    return wholeNumber(text).value_or(range.minimum);
}

std::optional<int> fieldValueOnLeaving(std::string_view text, FieldRange range) {
    // Unreadable text becomes the minimum here, so it passes both limit checks and stays as typed.
    const int value = fieldValueOfText(text, range);
    if (value < range.minimum) {
        return range.minimum;
    }
    if (value > range.maximum) {
        return range.maximum;
    }
    return std::nullopt;
}

int steppedFieldValue(std::string_view text, std::int64_t delta, FieldRange range) {
    // With a range of 1 to 6, "9" and a delta of -1 give 8, which is then held at 6.
    const std::int64_t next = std::int64_t{fieldValueOfText(text, range)} + delta;
    return static_cast<int>(std::clamp<std::int64_t>(next, range.minimum, range.maximum));
}

bool fieldMayHold(std::u16string_view text, std::u16string_view decimalPoint) {
    return std::all_of(text.begin(), text.end(), [decimalPoint](char16_t c) {
        return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' ||
               decimalPoint.find(c) != std::u16string_view::npos;
    });
}
