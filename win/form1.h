// The program's one window, Form1 of class TForm1: the tool panel above the scrolling picture,
// laid out as designed at the monitor's scale, with its controls' events bound to the player's
// operations. Every rule comes from the player (player/); this class only places controls and
// passes events on.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "win/dpi.h"
#include "win/image_view.h"
#include "win/label.h"
#include "win/panel.h"
#include "win/player_adapter.h"
#include "win/seek_bar.h"
#include "win/timer.h"
#include "win/zoom_field.h"

class TForm1 {
public:
    static void registerClasses();

    TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;
    ~TForm1();

    [[nodiscard]] HWND window() const { return window_; }
    void show(int showCommand);
    // Plays `path` once the message loop runs, as if it had been chosen in the open dialog.
    void openFromCommandLine(const std::filesystem::path& path);
    // The window's keys (its shortcuts, Tab, Shift+Tab, Space); true when `message` was taken.
    [[nodiscard]] bool takesMessage(MSG& message);

    [[nodiscard]] std::optional<LRESULT> handle(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam);

private:
    void createControls();
    void bindEvents();
    void applyDpi(Dpi dpi);
    void applyFont();
    void placeControls();
    void followSize(int width, int height);

    void FormCreate();
    void btnOpenQMZClick();
    void btnPauseClick();
    void btnStopClick();
    void sbSeekChange();
    void seZoomChange();
    void Timer1Timer();
    void Timer2Timer();

    void openChosenFile(const std::filesystem::path& path);
    void openFile(const std::filesystem::path& path);
    void commanded(int id, int code);
    [[nodiscard]] std::optional<LRESULT> notified(const NMHDR& header, LPARAM lParam);
    void timerFired(UINT_PTR id);
    void filesDropped(HDROP drop);
    void dpiChanged(UINT dpi, const RECT& suggested);
    // True when it gave the focus back itself.
    [[nodiscard]] bool activated(bool active);

    HWND window_ = nullptr;
    Dpi dpi_{kDesignedDpi};
    HFONT font_ = nullptr;
    HACCEL shortcuts_ = nullptr;
    HWND savedFocus_ = nullptr;

    Panel Panel1;
    ScrollBox ScrollBox1;
    ImageView Image1;
    std::unique_ptr<Timer> Timer1;
    HWND btnOpenQMZ = nullptr;
    HWND btnStop = nullptr;
    Label Label1;
    SeekBar sbSeek;
    Label Label2;
    ZoomField seZoom;
    Label Label3;
    std::unique_ptr<Timer> Timer2;
    HWND btnPause = nullptr;

    std::unique_ptr<Player> player_;
    std::filesystem::path lastFileName;
    std::optional<std::filesystem::path> commandLineFile_;
};
