// A STATIC text that sizes itself to its text in the font it shows, as the window's labels do
// wherever they stand.
#pragma once

#include <windows.h>

#include <string>

class Label {
public:
    Label() = default;
    explicit Label(HWND window) : window_(window) {}

    [[nodiscard]] HWND window() const { return window_; }
    void setText(const std::wstring& text);
    // Fits the label to its text again, after its font changed.
    void fitToText();

private:
    HWND window_ = nullptr;
};
