/*
 * Converts between text encodings. The code page conversions call the system twice, first for the
 * length needed and then to fill a string of that size, while the UTF-16 pair just copies units.
 */
#include "win/text.h"

#include <windows.h>

namespace {

std::wstring wideOf(std::string_view text, UINT codePage) {
    // The system call treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    // Passing the length means no terminating null is needed or counted: the two UTF-8 bytes of
    // "é" need one wide character.
    const int needed = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), needed);
    return wide;
}

}  // namespace

std::wstring wideOfUtf8(std::string_view text) {
    return wideOf(text, CP_UTF8);
}

std::wstring wideOfAnsi(std::string_view text) {
    return wideOf(text, CP_ACP);
}

std::string utf8OfWide(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
    return narrow;
}

std::u16string u16OfWide(std::wstring_view text) {
    // Copying unit by unit is right only while both types have the same width; surrogate pairs
    // pass through unchanged.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return {text.begin(), text.end()};
}

std::wstring wideOfU16(std::u16string_view text) {
    return {text.begin(), text.end()};
}
