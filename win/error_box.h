// The one way the program reports a failure: a modal error box owned by the window, titled by
// the program's title rule from the executable's own file name, its message ending by the
// full-stop rule. Handlers run their work through runGuarded, so no exception ever crosses the
// system's message dispatch.
#pragma once

#include <windows.h>

#include <exception>
#include <string>
#include <string_view>
#include <utility>

// "Qmzplayer" for qmzplayer.exe, whatever name the program was started under.
[[nodiscard]] std::wstring applicationTitle();

// `message` in UTF-8, as the player's messages are.
void showErrorBox(HWND owner, std::string_view message);

// A failure's own words, which the C++ library gives in the ANSI code page.
void showFailure(HWND owner, const std::exception& error);

template <class Handler>
void runGuarded(HWND owner, Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        showFailure(owner, error);
    } catch (...) {
        showErrorBox(owner, "Unknown failure");
    }
}
