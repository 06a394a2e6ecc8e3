// A number field as the player reads it, the zoom field above all. The field does not clamp while
// a person types: "9" applies zoom 9 at once, and only leaving the field moves a value outside the
// range to the nearer limit. The web page's zoom field and the desktop's SpinEdit both read their
// text by these rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "player/window_layout.h"

// The values a field holds once it is left.
struct FieldRange {
    int minimum = 0;
    int maximum = 0;
};

inline constexpr FieldRange kZoomRange{layout::kMinZoom, layout::kMaxZoom};

// A held arrow button steps once when pressed, again after this long, then at this interval for
// as long as it is held. Each system's own timing differs (Qt's 500 and 150 ms, Windows' up-down
// 500 and 50 ms), so every face times its arrows itself.
inline constexpr int kArrowRepeatDelayMs = 400;
inline constexpr int kArrowRepeatIntervalMs = 100;

// The whole number written in `text` (surrounding blanks allowed, an optional sign), or the range's
// minimum when the text is none or lies outside the 32-bit range.
[[nodiscard]] int fieldValueOfText(std::string_view text, FieldRange range);

// What the field is to hold once it is left: the nearer limit for a number outside the range, and
// nothing (the text stays) for a number within it, an empty field or no number at all.
[[nodiscard]] std::optional<int> fieldValueOnLeaving(std::string_view text, FieldRange range);

// The value one press of an arrow (or an arrow key) gives: the text's value moved by `delta`, then
// held within the range, so a value typed outside it (or no number at all) steps straight to the
// nearest value within it. 64 bits: a typed value near the integer limits must not wrap.
[[nodiscard]] int steppedFieldValue(std::string_view text, std::int64_t delta, FieldRange range);

// Whether every character of `text` (UTF-16, as both systems' fields hold it) may be typed into
// the field: ASCII digits, the signs and the locale's decimal separator. A digit of another script
// (a full-width one) is no part of a number the value can be read from; what the typed text then
// means is settled only when the value is read.
[[nodiscard]] bool fieldMayHold(std::u16string_view text, std::u16string_view decimalPoint);

// The same for the zoom field, whose range is kZoomRange.
[[nodiscard]] inline int zoomOfText(std::string_view text) {
    return fieldValueOfText(text, kZoomRange);
}
[[nodiscard]] inline std::optional<int> zoomOnLeaving(std::string_view text) {
    return fieldValueOnLeaving(text, kZoomRange);
}
