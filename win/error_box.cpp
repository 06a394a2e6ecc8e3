/*
 * Turns a failure's text into wide strings for a modal message box: an exception's words go from
 * the ANSI code page to UTF-8, then join the plain path, which adds the full stop.
 */
#include "win/error_box.h"

#include <filesystem>
#include <vector>

#include "player/app_title.h"
#include "video/open_check.h"
#include "win/text.h"

namespace {

std::wstring executableFileName() {
    std::vector<wchar_t> buffer(kLongestPathChars);
    // The returned length leaves out the terminating null; on failure it is 0 and the name comes
    // out empty.
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::filesystem::path(std::wstring(buffer.data(), length)).filename().wstring();
}

std::u16string systemLowerCase(std::u16string_view text) {
    std::wstring lower = wideOfU16(text);
    // Lower-cases in place and keeps the length, so the string needs no resizing.
    CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
    return u16OfWide(lower);
}

void showBox(HWND owner, const std::wstring& message) {
    MessageBoxW(owner, message.c_str(), applicationTitle().c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace

std::wstring applicationTitle() {
    return wideOfU16(titleFromFileName(u16OfWide(executableFileName()), systemLowerCase));
}

void showErrorBox(HWND owner, std::string_view message) {
    showBox(owner, wideOfUtf8(qmz::withFullStop(std::string(message))));
}

void showFailure(HWND owner, const std::exception& error) {
    showErrorBox(owner, utf8OfWide(wideOfAnsi(error.what())));
}
