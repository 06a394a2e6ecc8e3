// The window's scale: the layout is designed at 96 dots per inch, and the window lays itself out
// in device pixels at whatever the monitor it stands on has, as Windows leaves that to a program
// that declares itself aware of each monitor's scale.
#pragma once

#include <windows.h>

#include "player/window_layout.h"

inline constexpr UINT kDesignedDpi = USER_DEFAULT_SCREEN_DPI;

class Dpi {
public:
    explicit Dpi(UINT dpi) : dpi_(dpi == 0 ? kDesignedDpi : dpi) {}

    [[nodiscard]] UINT value() const { return dpi_; }
    // Device pixels per designed pixel: 1.25 at 120 dots per inch.
    [[nodiscard]] double ratio() const { return static_cast<double>(dpi_) / kDesignedDpi; }
    [[nodiscard]] int scaled(int designed) const {
        return MulDiv(designed, static_cast<int>(dpi_), kDesignedDpi);
    }
    [[nodiscard]] RECT scaled(layout::Place place) const {
        const int left = scaled(place.left);
        const int top = scaled(place.top);
        return {left, top, left + scaled(place.width), top + scaled(place.height)};
    }

private:
    UINT dpi_;
};
