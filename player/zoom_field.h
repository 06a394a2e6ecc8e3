// The zoom field's text as the player reads it. The field does not clamp while a person types:
// "9" applies zoom 9 at once, and only leaving the field moves a value outside the range to the
// nearer limit. The web page's field follows these rules; the desktop's SpinEdit reads its text the
// same way through Qt.
#pragma once

#include <optional>
#include <string_view>

// The whole number written in `text` (surrounding blanks allowed, an optional sign), or the field's
// minimum when the text is none or lies outside the 32-bit range.
[[nodiscard]] int zoomOfText(std::string_view text);

// What the field is to hold once it is left: the nearer limit for a number outside the range, and
// nothing (the text stays) for a number within it, an empty field or no number at all.
[[nodiscard]] std::optional<int> zoomOnLeaving(std::string_view text);
