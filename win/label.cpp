/*
 * Keeps a window as large as its text, measured in a memory device context rather than the
 * window's own. setText measures each new text but resizes the window only when the result differs
 * from the size kept from last time. fitToText has to run after a font change, since it alone
 * selects the font into the measuring context.
 */
#include "win/label.h"

#include <utility>

Label::Label(HWND window) : window_(window), measure_(CreateCompatibleDC(nullptr)) {}

// The source is left with null handles, so its destructor deletes nothing and the device context
// keeps a single owner.
Label::Label(Label&& other) noexcept
    : window_(std::exchange(other.window_, nullptr)),
      measure_(std::exchange(other.measure_, nullptr)),
      size_(other.size_) {}

Label& Label::operator=(Label&& other) noexcept {
    if (this != &other) {
        if (measure_ != nullptr) {
            DeleteDC(measure_);
        }
        window_ = std::exchange(other.window_, nullptr);
        measure_ = std::exchange(other.measure_, nullptr);
        size_ = other.size_;
    }
    return *this;
}

Label::~Label() {
    if (measure_ != nullptr) {
        DeleteDC(measure_);
    }
}

SIZE Label::textSize(const std::wstring& text) const {
    SIZE size{};
    GetTextExtentPoint32W(measure_, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

void Label::setText(const std::wstring& text) {
    SetWindowTextW(window_, text.c_str());
    const SIZE size = textSize(text);
    if (size.cx != size_.cx || size.cy != size_.cy) {
        size_ = size;
        SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void Label::fitToText() {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
    SelectObject(measure_, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    const int length = GetWindowTextLengthW(window_);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window_, text.data(), length + 1)));
    // No text measures -1 by -1, so setText is sure to resize the window.
    size_ = {-1, -1};
    setText(text);
}
