// Panel1: a raised panel holding the tool controls. It passes their notifications on to the
// window, which binds them to the player's operations.
#pragma once

#include <windows.h>

#include <optional>

class Panel {
public:
    static void registerClass();

    Panel() = default;
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    void create(HWND parent);
    [[nodiscard]] HWND window() const { return window_; }

    [[nodiscard]] std::optional<LRESULT> handle(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam);

private:
    HWND window_ = nullptr;
};
