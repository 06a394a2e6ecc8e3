// The seek bar: a horizontal SCROLLBAR control behaving as the desktop's bar does. Every change
// of its position, set by the program or made by the user, is reported once through `changed`
// before the call that made it returns; setting the position it already has reports nothing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

class SeekBar {
public:
    SeekBar() = default;
    SeekBar(const SeekBar&) = delete;
    SeekBar& operator=(const SeekBar&) = delete;

    // Takes over `window`, a SCROLLBAR control, with the designed range and position.
    void attach(HWND window);
    [[nodiscard]] HWND window() const { return window_; }
    void onChange(std::function<void()> changed) { changed_ = std::move(changed); }

    [[nodiscard]] std::int32_t position() const;
    // Both clamp the position into the new range (or to the range's ends).
    void setMaximum(std::int32_t maximum);
    void setPosition(std::int32_t position);

    // The bar's WM_HSCROLL request, from a click, a drag of its thumb or a key.
    void scrolled(int request);

private:
    static LRESULT CALLBACK keyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR id, DWORD_PTR self);
    [[nodiscard]] bool keyPressed(WPARAM key);
    void moveBy(std::int64_t steps);
    [[nodiscard]] std::int32_t minimum() const;
    [[nodiscard]] std::int32_t maximum() const;

    HWND window_ = nullptr;
    std::function<void()> changed_;
};
