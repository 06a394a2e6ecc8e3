// The controls' ids, which GetDlgItem finds them by: the window's tests read them back by these
// same numbers, so they never change.
#pragma once

namespace control_id {

inline constexpr int kOpenButton = 1001;   // btnOpenQMZ, in Panel1
inline constexpr int kPauseButton = 1002;  // btnPause, in Panel1
inline constexpr int kStopButton = 1003;   // btnStop, in Panel1
inline constexpr int kFrameLabel = 1004;   // Label1, the frame counter, in Panel1
inline constexpr int kZoomLabel = 1005;    // Label2, "Zoom:", in Panel1
inline constexpr int kZoomEdit = 1006;     // seZoom's text, in Panel1
inline constexpr int kZoomUpDown = 1007;   // seZoom's arrows, in Panel1
inline constexpr int kFpsLabel = 1008;     // Label3, the frames-per-second readout, in Panel1
inline constexpr int kSeekBar = 1009;      // sbSeek, in Panel1
inline constexpr int kPanel = 1010;        // Panel1, in the main window
inline constexpr int kScrollBox = 1011;    // ScrollBox1, in the main window
inline constexpr int kImage = 1012;        // Image1, in ScrollBox1

// Commands of the keyboard shortcuts (Ctrl+O, Ctrl+Q and Ctrl+W), beyond the controls' ids.
inline constexpr int kOpenCommand = 2001;
inline constexpr int kCloseCommand = 2002;

}  // namespace control_id

// The window classes of the window and its own controls.
inline constexpr const wchar_t* kFormClass = L"TForm1";
inline constexpr const wchar_t* kPanelClass = L"QmzPanel";
inline constexpr const wchar_t* kScrollBoxClass = L"QmzScrollBox";
inline constexpr const wchar_t* kImageClass = L"QmzImage";
