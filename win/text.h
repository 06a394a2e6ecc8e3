// Conversions between the system's UTF-16 texts and the core's narrow ones: the core's texts and
// messages are UTF-8; the reasons the system gives for a failed open are in the ANSI code page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Room for the longest file name the system takes, with its terminating null: names with the
// \\?\ prefix reach 32,767 characters.
inline constexpr std::size_t kLongestPathChars = 32768;

[[nodiscard]] std::wstring wideOfUtf8(std::string_view text);
[[nodiscard]] std::string utf8OfWide(std::wstring_view text);
[[nodiscard]] std::wstring wideOfAnsi(std::string_view text);

// wchar_t is UTF-16 on Windows; the player's shared rules take char16_t.
[[nodiscard]] std::u16string u16OfWide(std::wstring_view text);
[[nodiscard]] std::wstring wideOfU16(std::u16string_view text);
