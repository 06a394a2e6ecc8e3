// A STATIC text that sizes itself to its text in the font it shows, as the window's labels do
// wherever they stand.
#pragma once

#include <windows.h>

#include <string>

class Label {
public:
    Label() = default;
    explicit Label(HWND window);
    Label(const Label&) = delete;
    Label& operator=(const Label&) = delete;
    Label(Label&& other) noexcept;
    Label& operator=(Label&& other) noexcept;
    ~Label();

    [[nodiscard]] HWND window() const { return window_; }
    void setText(const std::wstring& text);
    // Fits the label to its text again, after its font changed.
    void fitToText();

private:
    [[nodiscard]] SIZE textSize(const std::wstring& text) const;

    HWND window_ = nullptr;
    // Measures in the label's font without asking the window for a device context, which costs a
    // round trip to the system (to wine's server) on every change of the frame counter.
    HDC measure_ = nullptr;
    SIZE size_{0, 0};
};
