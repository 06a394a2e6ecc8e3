/*
 * Builds the player's window and turns its messages into player operations. The constructor
 * creates the window, then the controls, then the player that is handed them, and only afterwards
 * scales the layout, binds events and starts the rate timer, since later steps use what earlier
 * ones made. Messages enter through handle, which returns an empty result for those it leaves
 * alone and passes the others to routines that unpack them. Player operations run inside
 * runGuarded. The layout scales by the shared dpi_, which must be current before controls are
 * moved.
 */
#include "win/form1.h"

#include <commctrl.h>
#include <shellapi.h>

#include <array>
#include <string>

#include "player/file_drop.h"
#include "player/window_layout.h"
#include "video/open_check.h"
#include "video/video_file.h"
#include "win/control_ids.h"
#include "win/error_box.h"
#include "win/open_dialog.h"
#include "win/resource_ids.h"
#include "win/text.h"
#include "win/window_proc.h"

namespace {

constexpr UINT_PTR kTimer1Id = 1;
constexpr UINT_PTR kTimer2Id = 2;
// Asks the window to open the command line's file once the loop runs and the window shows.
constexpr UINT kOpenCommandLineFile = WM_APP + 1;

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// A control parent, so the dialog keys walk into Panel1's controls.
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

// Controls start with no size or position; placeControls and followSize supply both. For a child
// window the menu argument carries the control id, which later comes back in WM_COMMAND.
HWND createControl(const wchar_t* windowClass, const wchar_t* text, DWORD style, HWND parent,
                   int id) {
    return CreateWindowExW(0, windowClass, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
}

void placeWindow(HWND window, const RECT& r) {
    SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Leaves the size alone, for labels whose size comes from their text rather than from the layout.
void moveWindow(HWND window, const RECT& r) {
    SetWindowPos(window, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The dialog font the system uses for message boxes, at the window's scale.
HFONT messageFont(Dpi dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0,
                                    dpi.value())) {
        // A stock font needs no deleting, yet DeleteObject on it does no harm, so the owner can
        // treat both results alike.
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

// With FVIRTKEY the letters are virtual key codes, so the state of Caps Lock makes no difference.
// The system copies the array, which may go out of scope; the returned table has to be destroyed
// by the owner.
HACCEL createShortcuts() {
    std::array<ACCEL, 3> keys{{
        {FVIRTKEY | FCONTROL, 'O', control_id::kOpenCommand},
        {FVIRTKEY | FCONTROL, 'Q', control_id::kCloseCommand},
        {FVIRTKEY | FCONTROL, 'W', control_id::kCloseCommand},
    }};
    return CreateAcceleratorTableW(keys.data(), static_cast<int>(keys.size()));
}

// Gives `window` the designed client area at `dpi`. The frame is measured on the window itself
// rather than computed: wine's frame at a scale above 100 % is not the one
// AdjustWindowRectExForDpi describes.
void sizeClientArea(HWND window, Dpi dpi) {
    const SIZE wanted{dpi.scaled(layout::kFormClientArea.width),
                      dpi.scaled(layout::kFormClientArea.height)};
    RECT outer{0, 0, wanted.cx, wanted.cy};
    // A first estimate, corrected below by the difference between the wanted and the measured
    // client area. If 600 pixels are wanted and an outer width of 616 leaves a client of 596, the
    // second call asks for 616 + 600 - 596 = 620.
    AdjustWindowRectExForDpi(&outer, kFormStyle, FALSE, kFormExStyle, dpi.value());
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + wanted.cx - client.right,
                 outer.bottom - outer.top + wanted.cy - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Takes the first file, index 0, whatever the count. A failed query returns length 0 and so gives
// an empty path, which filesDropped ignores.
std::filesystem::path droppedFile(HDROP drop) {
    std::wstring name(kLongestPathChars, L'\0');
    const UINT length = DragQueryFileW(drop, 0, name.data(), static_cast<UINT>(name.size()));
    name.resize(length);
    return std::filesystem::path(name);
}

}  // namespace

// Must run before a TForm1 is constructed: creating a window fails while its class is
// unregistered.
void TForm1::registerClasses() {
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(QMZ_ICON_ID));
    registerOwnedClass<TForm1>(kFormClass, GetSysColorBrush(COLOR_BTNFACE), icon);
    Panel::registerClass();
    ScrollBox::registerClass();
    ImageView::registerClass();
}

TForm1::TForm1() {
    // The default width and height are provisional; sizeClientArea replaces them once the window
    // exists and its monitor's scale can be asked for.
    window_ =
        CreateWindowExW(kFormExStyle, kFormClass, L"Quimzel player", kFormStyle,
                        layout::kFormClientArea.left, layout::kFormClientArea.top, CW_USEDEFAULT,
                        CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    shortcuts_ = createShortcuts();
    createControls();
    // The zoom is passed as a function, so the player reads the field's current value at the time
    // of the call.
    player_ = std::make_unique<Player>(PlayerControls{sbSeek, Label1, Label3, btnPause, *Timer1,
                                                      Image1, [this] { return seZoom.value(); }});
    applyDpi(Dpi(GetDpiForWindow(window_)));
    // Follows applyDpi because the resize sends WM_SIZE at once, and followSize then scales the
    // panel's height by dpi_.
    sizeClientArea(window_, dpi_);
    bindEvents();
    // A file dropped anywhere on the window opens, whichever control it lands on.
    DragAcceptFiles(window_, TRUE);
    FormCreate();
    Timer2->start();
}

TForm1::~TForm1() {
    if (shortcuts_ != nullptr) {
        DestroyAcceleratorTable(shortcuts_);
    }
    if (font_ != nullptr) {
        DeleteObject(font_);
    }
}

void TForm1::createControls() {
    // Created in their tab order: Panel1, then ScrollBox1; within the panel the open button,
    // stop, the seek bar, the zoom field and pause.
    Panel1.create(window_);
    ScrollBox1.create(window_);
    Image1.create(ScrollBox1);
    Timer1 =
        std::make_unique<Timer>(window_, kTimer1Id, static_cast<UINT>(qmz::kFrameMilliseconds));
    HWND panel = Panel1.window();
    btnOpenQMZ = createControl(WC_BUTTONW, L"Open QMZ...", WS_TABSTOP | BS_PUSHBUTTON, panel,
                               control_id::kOpenButton);
    btnStop = createControl(WC_BUTTONW, L"Stop", WS_TABSTOP | BS_PUSHBUTTON, panel,
                            control_id::kStopButton);
    Label1 = Label(createControl(WC_STATICW, wideOfUtf8(frameCounterText(0, 0)).c_str(),
                                 SS_LEFTNOWORDWRAP | SS_NOPREFIX, panel, control_id::kFrameLabel));
    sbSeek.attach(
        createControl(WC_SCROLLBARW, L"", WS_TABSTOP | SBS_HORZ, panel, control_id::kSeekBar));
    Label2 = Label(createControl(WC_STATICW, L"Zoom:", SS_LEFTNOWORDWRAP | SS_NOPREFIX, panel,
                                 control_id::kZoomLabel));
    // Created directly because createControl passes no extended style, and this field needs the
    // sunken client edge.
    HWND zoomEdit = CreateWindowExW(
        WS_EX_CLIENTEDGE, WC_EDITW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0,
        0, 0, panel, reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id::kZoomEdit)),
        GetModuleHandleW(nullptr), nullptr);
    // Has no WS_TABSTOP, so Tab goes from the zoom field straight to the pause button.
    HWND zoomArrows =
        createControl(UPDOWN_CLASSW, L"", UDS_ARROWKEYS | UDS_HOTTRACK | UDS_NOTHOUSANDS, panel,
                      control_id::kZoomUpDown);
    seZoom.attach(zoomEdit, zoomArrows);
    Label3 = Label(createControl(WC_STATICW, L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX, panel,
                                 control_id::kFpsLabel));
    Timer2 = std::make_unique<Timer>(window_, kTimer2Id, static_cast<UINT>(kRateIntervalMs));
    btnPause = createControl(WC_BUTTONW, wideOfUtf8(kPauseCaption).c_str(),
                             WS_TABSTOP | BS_PUSHBUTTON, panel, control_id::kPauseButton);
}

// Bound only once every control holds its settings, so building the window raises no event.
void TForm1::bindEvents() {
    sbSeek.onChange([this] { sbSeekChange(); });
    seZoom.onChange([this] { seZoomChange(); });
}

// The font comes before the placing, because placeControls fits the labels to their text and the
// text's size depends on the font.
void TForm1::applyDpi(Dpi dpi) {
    dpi_ = dpi;
    applyFont();
    placeControls();
    Image1.setDpi(dpi_);
}

void TForm1::applyFont() {
    HFONT previous = font_;
    font_ = messageFont(dpi_);
    // The enumeration also descends into Panel1's children, so one call reaches the buttons and
    // labels. The callback must return TRUE to go on to the next window.
    EnumChildWindows(
        window_,
        [](HWND child, LPARAM font) {
            SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(font_));
    // A control keeps using the handle it was given without owning it, so the old font may go only
    // after the children have switched to the new one.
    if (previous != nullptr) {
        DeleteObject(previous);
    }
}

void TForm1::placeControls() {
    placeWindow(btnOpenQMZ, dpi_.scaled(layout::kOpenButton));
    placeWindow(btnPause, dpi_.scaled(layout::kPauseButton));
    placeWindow(btnStop, dpi_.scaled(layout::kStopButton));
    placeWindow(sbSeek.window(), dpi_.scaled(layout::kSeekBar));
    // The arrows as wide as a scroll bar at the designed scale, scaled as the rest (wine answers
    // GetSystemMetricsForDpi with the unscaled width).
    seZoom.place(dpi_.scaled(layout::kZoomField),
                 dpi_.scaled(GetSystemMetricsForDpi(SM_CXVSCROLL, kDesignedDpi)));
    for (auto [label, place] :
         {std::pair{&Label1, layout::kFrameLabel}, std::pair{&Label2, layout::kZoomLabel},
          std::pair{&Label3, layout::kFpsLabel}}) {
        // Moved first, then sized by fitToText, as the designed width and height are not used for
        // labels.
        moveWindow(label->window(), dpi_.scaled(place));
        label->fitToText();
    }
    RECT client{};
    GetClientRect(window_, &client);
    followSize(client.right, client.bottom);
}

void TForm1::followSize(int width, int height) {
    // Only the panel's width and the view's size follow the window; the panel's controls stay.
    const int panelHeight = dpi_.scaled(layout::kPanelHeight);
    placeWindow(Panel1.window(), {0, 0, width, panelHeight});
    // The maximum keeps the box's height from going negative. With a panel 40 pixels high and a
    // client area of 30, top and bottom are both 40 and the box is empty; a minimized window, with
    // height 0, ends the same way.
    placeWindow(ScrollBox1.window(), {0, panelHeight, width, std::max(height, panelHeight)});
}

void TForm1::show(int showCommand) {
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
    // The first control in the tab order, so Space or Return at once opens a file.
    SetFocus(btnOpenQMZ);
}

// Stores the path and returns; the file is opened when the posted message is dispatched, so a
// failure shows its box over a window that already exists.
void TForm1::openFromCommandLine(const std::filesystem::path& path) {
    commandLineFile_ = path;
    PostMessageW(window_, kOpenCommandLineFile, 0, 0);
}

bool TForm1::takesMessage(MSG& message) {
    // Shortcuts are tried first, so a key they translate never reaches the dialog handling.
    // IsDialogMessageW dispatches what it takes, so the caller must not dispatch a message again
    // after a true result.
    return TranslateAcceleratorW(window_, shortcuts_, &message) != 0 ||
           IsDialogMessageW(window_, &message) != 0;
}

void TForm1::FormCreate() {
    runGuarded(window_, [this] { player_->create(); });
}

void TForm1::btnOpenQMZClick() {
    runGuarded(window_, [this] {
        // Playback and the rate meter go on while the dialog is open.
        if (const auto chosen = chooseFile(window_, lastFileName)) {
            openChosenFile(*chosen);
        }
    });
}

void TForm1::openChosenFile(const std::filesystem::path& path) {
    // Remembered before opening, so even a refused file is what the next open dialog is given.
    lastFileName = path;
    openFile(path);
}

void TForm1::openFile(const std::filesystem::path& path) {
    OpenOutcome outcome = player_->open(path);
    // The system words its reasons in the ANSI code page; the message is UTF-8.
    outcome.reason = utf8OfWide(wideOfAnsi(outcome.reason));
    // Yields no message when there is nothing to report. The reason must already be converted
    // here, or ANSI bytes would be mixed into UTF-8 text.
    const auto message = qmz::refusalMessage(outcome, utf8OfWide(path.wstring()));
    if (message) {
        showErrorBox(window_, *message);
    }
}

void TForm1::btnPauseClick() {
    runGuarded(window_, [this] { player_->pause(); });
}

void TForm1::btnStopClick() {
    runGuarded(window_, [this] { player_->stop(); });
}

void TForm1::sbSeekChange() {
    runGuarded(window_, [this] { player_->seek(); });
}

void TForm1::seZoomChange() {
    runGuarded(window_, [this] { player_->zoom(); });
}

void TForm1::Timer1Timer() {
    runGuarded(window_, [this] { player_->tick(); });
}

void TForm1::Timer2Timer() {
    runGuarded(window_, [this] { player_->rateTick(); });
}

void TForm1::commanded(int id, int code) {
    switch (id) {
        case control_id::kOpenButton:
            if (code == BN_CLICKED) {
                btnOpenQMZClick();
            }
            break;
        case control_id::kPauseButton:
            if (code == BN_CLICKED) {
                btnPauseClick();
            }
            break;
        case control_id::kStopButton:
            if (code == BN_CLICKED) {
                btnStopClick();
            }
            break;
        case control_id::kZoomEdit:
            if (code == EN_CHANGE) {
                seZoom.textChanged();
            }
            break;
        // Shortcut commands carry no control notification, so the code is not checked as it is for
        // the buttons.
        case control_id::kOpenCommand:
            btnOpenQMZClick();
            break;
        case control_id::kCloseCommand:
            // Posted rather than destroying the window here, so closing takes the same path as the
            // title bar's close button.
            PostMessageW(window_, WM_CLOSE, 0, 0);
            break;
        default:
            break;
    }
}

std::optional<LRESULT> TForm1::notified(const NMHDR& header, LPARAM lParam) {
    if (header.idFrom == control_id::kZoomUpDown && header.code == UDN_DELTAPOS) {
        // The cast is valid only after the id and code are checked: an NMUPDOWN begins with the
        // NMHDR, but other notifications carry different structures. The delta is the step the
        // arrows propose, before it takes effect.
        return seZoom.stepped(reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta);
    }
    return std::nullopt;
}

void TForm1::timerFired(UINT_PTR id) {
    // A tick may still be waiting in the queue when the timer is stopped; the running check drops
    // it, so no frame advances after a stop.
    if (id == kTimer1Id && Timer1->isRunning()) {
        Timer1Timer();
    } else if (id == kTimer2Id) {
        Timer2Timer();
    }
}

void TForm1::filesDropped(HDROP drop) {
    // While a dialog is up the window is disabled.
    const bool taken =
        qmz::takesDrop(DragQueryFileW(drop, UINT_MAX, nullptr, 0), !IsWindowEnabled(window_));
    const std::filesystem::path path = taken ? droppedFile(drop) : std::filesystem::path();
    // Frees the drop's memory, so the path is copied out beforehand. It runs for refused drops
    // too, and before opening, which may keep an error box up for a long time.
    DragFinish(drop);
    if (taken && !path.empty()) {
        runGuarded(window_, [this, &path] { openChosenFile(path); });
    }
}

void TForm1::dpiChanged(UINT dpi, const RECT& suggested) {
    // Set before the window is moved: placeWindow sends WM_SIZE at once, and followSize would
    // otherwise size the panel at the old scale.
    dpi_ = Dpi(dpi);
    placeWindow(window_, suggested);
    applyDpi(dpi_);
}

bool TForm1::activated(bool active) {
    // The focus a dialog or another program took comes back to the control that had it, rather
    // than to the window itself, where the system's default would put it.
    if (!active) {
        HWND focus = GetFocus();
        // A focus outside this window, or none, is stored as null, so the next activation leaves
        // the focus to the system.
        savedFocus_ = focus != nullptr && IsChild(window_, focus) ? focus : nullptr;
        return false;
    }
    // The handle may have been destroyed since it was saved, so it is tested before use.
    if (savedFocus_ == nullptr || !IsWindow(savedFocus_)) {
        return false;
    }
    SetFocus(savedFocus_);
    return true;
}

std::optional<LRESULT> TForm1::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window_ == nullptr) {
        return std::nullopt;  // still inside CreateWindowExW
    }
    switch (message) {
        case WM_COMMAND:
            commanded(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY:
            return notified(*reinterpret_cast<const NMHDR*>(lParam), lParam);
        case WM_HSCROLL:
            // The lParam names the scroll bar that sent the message, so requests from anything
            // else are ignored.
            if (reinterpret_cast<HWND>(lParam) == sbSeek.window()) {
                sbSeek.scrolled(LOWORD(wParam));
            }
            return 0;
        case WM_TIMER:
            timerFired(wParam);
            return 0;
        case WM_DROPFILES:
            filesDropped(reinterpret_cast<HDROP>(wParam));
            return 0;
        case WM_SIZE:
            followSize(LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_DPICHANGED:
            // The high word is the new vertical dots per inch, equal to the horizontal, and lParam
            // points to the rectangle the system suggests for the new scale.
            dpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_ACTIVATE:
            if (activated(LOWORD(wParam) != WA_INACTIVE)) {
                // Returning 0 here withholds the message from the default handling, which would
                // move the focus to the window itself.
                return 0;
            }
            return std::nullopt;
        case kOpenCommandLineFile:
            if (commandLineFile_) {
                // The exchange empties the member before the file opens, so a repeated message
                // finds nothing to open.
                const std::filesystem::path path = *std::exchange(commandLineFile_, std::nullopt);
                runGuarded(window, [this, &path] { openChosenFile(path); });
            }
            return 0;
        case WM_DESTROY:
            // Ends the message loop, which would otherwise keep waiting after the window has gone.
            PostQuitMessage(0);
            return 0;
        default:
            return std::nullopt;
    }
}
