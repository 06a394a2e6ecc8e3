// The window as designed, in pixels at 96 dots per inch: the one home of its places, sizes and
// control settings. The desktop window builds itself from these, the web page's panel is placed
// by them, and the tests and the fuzzer set their stand-in controls up by them.
#pragma once

namespace layout {

// A control's place in its parent's client area and its size; a label's size follows its text.
struct Place {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The designed Left and Top place the outer window; the size is the client area's.
inline constexpr Place kFormClientArea{192, 137, 568, 501};
// The tool panel spans the window's width at the top; the view fills the rest.
inline constexpr int kPanelHeight = 65;

inline constexpr Place kOpenButton{8, 8, 72, 25};
inline constexpr Place kPauseButton{80, 8, 48, 25};
inline constexpr Place kStopButton{128, 8, 49, 25};
inline constexpr Place kFrameLabel{184, 13};
inline constexpr Place kZoomLabel{288, 13};
inline constexpr Place kZoomField{320, 8, 57, 22};
inline constexpr Place kFpsLabel{384, 8};
inline constexpr Place kSeekBar{8, 40, 505, 16};

// The seek bar counts frames from 1; its maximum is 100 until a file opens. The arrows, the page
// keys and clicks in its track all move it by one frame.
inline constexpr int kSeekMinimum = 1;
inline constexpr int kInitialSeekMaximum = 100;
inline constexpr int kSeekStep = 1;

// The zoom field's range and first value; typed text may stand outside the range until the field
// is left (player/zoom_field.h).
inline constexpr int kMinZoom = 1;
inline constexpr int kMaxZoom = 6;
inline constexpr int kInitialZoom = 2;

}  // namespace layout
