// qmzprobe: reads the running qmzplayer.exe's window back for the tests under wine, as a person
// would read it off the screen, but exactly: the controls' texts, the seek bar's range and
// position, where each control sits, the DPI, the scroll box's bars, and the dialogs the player
// shows. It also puts a name into the open dialog, for names xdotool cannot type.
//
// Every query prints one result on stdout (UTF-8) and exits 0, or exits 1 when the window or the
// control is not there. `wait` repeats a query until it prints what is expected, within a time
// limit, so that the tests wait for conditions instead of sleeping.
//
// A control is named as the window names it (Label1, sbSeek, ...).
//
//   qmzprobe designed NAME           its designed place: "left top width height", or
//                                    "left top - -" for a label, whose size follows its text
//   qmzprobe designed-window         the window's designed place and client size
//   qmzprobe window                  "shown" or "hidden": the main window
//   qmzprobe text NAME               the control's text (WM_GETTEXT)
//   qmzprobe seek                    the seek bar: "min max pos page"
//   qmzprobe place NAME              left top width height in its parent's client area
//   qmzprobe screen NAME             left top width height of its client area on the screen
//   qmzprobe client                  the main window's client area on the screen
//   qmzprobe frame                   the main window's outer place on the screen
//   qmzprobe focus                   the name of the control that has the keyboard focus
//   qmzprobe resize W H              makes the main window's client area W x H, as a person
//                                    dragging its border does (no frame to drag without a
//                                    window manager)
//   qmzprobe dpi                     the main window's DPI
//   qmzprobe scrollbars              the scroll box's bars: "h=on|off v=on|off"
//   qmzprobe dialog                  "none", "open" or "error": which dialog of the player is up
//   qmzprobe errorbox                the error box's title, a tab, then its text
//   qmzprobe name                    the open dialog's file name field
//   qmzprobe set-name NAME           sets the open dialog's file name field
//   qmzprobe sample NAME MS          the control's text, then each change of it over MS
//                                    milliseconds, one line each: milliseconds since the start,
//                                    a tab, the text; "(late look)" for the text where
//                                    the probe looked too late to be sure it saw every change
//   qmzprobe thumb                   the seek bar's thumb on the screen: "left right y"
//   qmzprobe wait MS EXPECTED QUERY...     repeats QUERY until it prints EXPECTED
//   qmzprobe wait-not MS UNWANTED QUERY... repeats QUERY until it prints something else
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "player/window_layout.h"
#include "win/control_ids.h"

namespace {

constexpr int kExitNotThere = 1;
constexpr int kExitUsage = 2;

// The controls by the names the tests use, with the window's ids.
struct Control {
    const wchar_t* name;
    int id;
    // Where the window's design puts it in its parent, at 96 dots per inch; a label's size
    // follows its text (zero here), and the zoom field's place is its text and arrows together.
    // (None for the arrows, which are part of the field, and the picture, sized by the zoom.)
    std::optional<layout::Place> designed;
};
constexpr layout::Place kPanelPlace{0, 0, layout::kFormClientArea.width, layout::kPanelHeight};
constexpr layout::Place kScrollBoxPlace{0, layout::kPanelHeight, layout::kFormClientArea.width,
                                        layout::kFormClientArea.height - layout::kPanelHeight};
constexpr Control kControls[] = {
    {L"Panel1", control_id::kPanel, kPanelPlace},
    {L"btnOpenQMZ", control_id::kOpenButton, layout::kOpenButton},
    {L"btnPause", control_id::kPauseButton, layout::kPauseButton},
    {L"btnStop", control_id::kStopButton, layout::kStopButton},
    {L"Label1", control_id::kFrameLabel, layout::kFrameLabel},
    {L"Label2", control_id::kZoomLabel, layout::kZoomLabel},
    {L"seZoom", control_id::kZoomEdit, layout::kZoomField},
    {L"seZoomUpDown", control_id::kZoomUpDown, std::nullopt},
    {L"Label3", control_id::kFpsLabel, layout::kFpsLabel},
    {L"sbSeek", control_id::kSeekBar, layout::kSeekBar},
    {L"ScrollBox1", control_id::kScrollBox, kScrollBoxPlace},
    {L"Image1", control_id::kImage, std::nullopt},
};
constexpr int kSeekBarId = control_id::kSeekBar;
constexpr int kScrollBoxId = control_id::kScrollBox;

// wine's common dialogs' ids.
constexpr int kOpenDialogNameId = 1148;
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr wchar_t kDialogClass[] = L"#32770";

// How often a wait looks again; the player ticks every 78 ms, so this sees every tick.
constexpr auto kPollInterval = std::chrono::milliseconds(5);
// Half a tick: a watch that looks less often than this may miss a frame.
constexpr auto kLateLook = std::chrono::milliseconds(39);
// A text control's longest text here is a file name or the error box's message.
constexpr int kTextCapacity = 4096;

using Result = std::optional<std::wstring>;

std::string utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

void print(const std::wstring& text) {
    const std::string line = utf8(text) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}

HWND mainWindow() {
    return FindWindowW(kFormClass, nullptr);
}

struct Search {
    int id = 0;
    HWND found = nullptr;
};

BOOL CALLBACK matchId(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    if (GetDlgCtrlID(hwnd) == search->id) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Any descendant of `parent` with the id: the controls sit in the panel or the scroll box.
HWND descendant(HWND parent, int id) {
    Search search{id, nullptr};
    if (parent != nullptr) {
        EnumChildWindows(parent, matchId, reinterpret_cast<LPARAM>(&search));
    }
    return search.found;
}

HWND control(const std::wstring& name) {
    for (const Control& known : kControls) {
        if (name == known.name) {
            return descendant(mainWindow(), known.id);
        }
    }
    return nullptr;
}

std::wstring windowText(HWND hwnd) {
    std::vector<wchar_t> buffer(kTextCapacity);
    const auto length =
        SendMessageW(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    return {buffer.data(), static_cast<std::size_t>(length)};
}

SCROLLINFO scrollInfo() {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    return info;
}

std::wstring numbers(std::initializer_list<long> values) {
    std::wstring out;
    for (const long value : values) {
        out += (out.empty() ? L"" : L" ") + std::to_wstring(value);
    }
    return out;
}

// The player's visible top-level dialogs: the open dialog and the error box are owned by the main
// window.
struct DialogSearch {
    HWND owner = nullptr;
    std::vector<HWND> found;
};

BOOL CALLBACK matchDialog(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<DialogSearch*>(param);
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, static_cast<int>(std::size(name)));
    if (IsWindowVisible(hwnd) && std::wstring(name) == kDialogClass &&
        GetWindow(hwnd, GW_OWNER) == search->owner) {
        search->found.push_back(hwnd);
    }
    return TRUE;
}

std::vector<HWND> dialogs() {
    DialogSearch search{mainWindow(), {}};
    if (search.owner != nullptr) {
        EnumWindows(matchDialog, reinterpret_cast<LPARAM>(&search));
    }
    return search.found;
}

HWND dialogWith(int id) {
    for (HWND dialog : dialogs()) {
        if (descendant(dialog, id) != nullptr) {
            return dialog;
        }
    }
    return nullptr;
}

Result designed(const std::vector<std::wstring>& args) {
    for (const Control& known : kControls) {
        if (args.size() == 1 && args[0] == known.name && known.designed) {
            const layout::Place& place = *known.designed;
            if (place.width == 0) {
                return numbers({place.left, place.top}) + L" - -";
            }
            return numbers({place.left, place.top, place.width, place.height});
        }
    }
    return std::nullopt;
}

Result designedWindow(const std::vector<std::wstring>&) {
    const layout::Place& place = layout::kFormClientArea;
    return numbers({place.left, place.top, place.width, place.height});
}

Result window(const std::vector<std::wstring>&) {
    HWND hwnd = mainWindow();
    if (hwnd == nullptr) {
        return std::nullopt;
    }
    return IsWindowVisible(hwnd) ? L"shown" : L"hidden";
}

Result text(const std::vector<std::wstring>& args) {
    HWND hwnd = args.size() == 1 ? control(args[0]) : nullptr;
    if (hwnd == nullptr) {
        return std::nullopt;
    }
    return windowText(hwnd);
}

Result seek(const std::vector<std::wstring>&) {
    HWND bar = descendant(mainWindow(), kSeekBarId);
    SCROLLINFO info = scrollInfo();
    if (bar == nullptr || !GetScrollInfo(bar, SB_CTL, &info)) {
        return std::nullopt;
    }
    return numbers({info.nMin, info.nMax, info.nPos, static_cast<long>(info.nPage)});
}

Result place(const std::vector<std::wstring>& args) {
    HWND hwnd = args.size() == 1 ? control(args[0]) : nullptr;
    if (hwnd == nullptr) {
        return std::nullopt;
    }
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&rect), 2);
    return numbers({rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top});
}

Result clientOnScreen(HWND hwnd) {
    if (hwnd == nullptr) {
        return std::nullopt;
    }
    RECT rect{};
    GetClientRect(hwnd, &rect);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    return numbers({origin.x, origin.y, rect.right, rect.bottom});
}

Result screen(const std::vector<std::wstring>& args) {
    return clientOnScreen(args.size() == 1 ? control(args[0]) : nullptr);
}

Result client(const std::vector<std::wstring>&) {
    return clientOnScreen(mainWindow());
}

Result frame(const std::vector<std::wstring>&) {
    HWND hwnd = mainWindow();
    if (hwnd == nullptr) {
        return std::nullopt;
    }
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    return numbers({rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top});
}

Result focus(const std::vector<std::wstring>&) {
    HWND hwnd = mainWindow();
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (hwnd == nullptr || !GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, nullptr), &info)) {
        return std::nullopt;
    }
    if (info.hwndFocus == nullptr) {
        return L"(none)";
    }
    const int id = GetDlgCtrlID(info.hwndFocus);
    for (const Control& known : kControls) {
        if (known.id == id && IsChild(hwnd, info.hwndFocus)) {
            return known.name;
        }
    }
    wchar_t name[64] = {};
    GetClassNameW(info.hwndFocus, name, static_cast<int>(std::size(name)));
    return std::wstring(L"(") + name + L")";
}

// Wine maps a size set from another process by the two programs' scales (halving or doubling
// it when the DPI is not 96), so the size is set, read back, and set again in proportion until
// the client area is what was asked.
Result resize(const std::vector<std::wstring>& args) {
    HWND hwnd = mainWindow();
    if (hwnd == nullptr || args.size() != 2) {
        return std::nullopt;
    }
    const SIZE wanted{std::stoi(args[0]), std::stoi(args[1])};
    SIZE request{};
    for (int attempt = 0; attempt < 3; ++attempt) {
        RECT outer{};
        RECT inner{};
        GetWindowRect(hwnd, &outer);
        GetClientRect(hwnd, &inner);
        if (inner.right == wanted.cx && inner.bottom == wanted.cy) {
            break;
        }
        const SIZE outerSize{outer.right - outer.left, outer.bottom - outer.top};
        const SIZE target{wanted.cx + outerSize.cx - inner.right,
                          wanted.cy + outerSize.cy - inner.bottom};
        // What the last request became tells how the next one will be scaled.
        request = attempt == 0 ? target
                               : SIZE{MulDiv(target.cx, request.cx, outerSize.cx),
                                      MulDiv(target.cy, request.cy, outerSize.cy)};
        SetWindowPos(hwnd, nullptr, 0, 0, request.cx, request.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return clientOnScreen(hwnd);
}

// Where the system draws the seek bar's thumb: its own answer (GetScrollBarInfo) does not cross
// from one process to another under wine, so it is worked out as a horizontal bar lays itself
// out, from the bar's place, its range and position and the system's sizes at the window's DPI:
// an arrow at each end, the thumb sliding between them.
Result thumb(const std::vector<std::wstring>&) {
    HWND bar = descendant(mainWindow(), kSeekBarId);
    SCROLLINFO info = scrollInfo();
    if (bar == nullptr || !GetScrollInfo(bar, SB_CTL, &info)) {
        return std::nullopt;
    }
    RECT rect{};
    GetWindowRect(bar, &rect);
    const UINT dpi = GetDpiForWindow(bar);
    const int width = rect.right - rect.left;
    const int arrow = std::min<int>(GetSystemMetricsForDpi(SM_CXHSCROLL, dpi), width / 2);
    const int size = GetSystemMetricsForDpi(SM_CXHTHUMB, dpi);
    const int travel = width - 2 * arrow - size;
    const int span = info.nMax - info.nMin;
    const int left =
        rect.left + arrow + (span > 0 ? MulDiv(travel, info.nPos - info.nMin, span) : 0);
    return numbers({left, left + size, (rect.top + rect.bottom) / 2});
}

Result dpi(const std::vector<std::wstring>&) {
    HWND hwnd = mainWindow();
    if (hwnd == nullptr) {
        return std::nullopt;
    }
    return std::to_wstring(GetDpiForWindow(hwnd));
}

// Whether the scroll box shows each bar. Where it has scrolled to is the picture's place in it
// (`place Image1`): the bars' own positions live in the player's process, out of reach.
Result scrollbars(const std::vector<std::wstring>&) {
    HWND box = descendant(mainWindow(), kScrollBoxId);
    if (box == nullptr) {
        return std::nullopt;
    }
    const LONG_PTR style = GetWindowLongPtrW(box, GWL_STYLE);
    return std::wstring(L"h=") + ((style & WS_HSCROLL) != 0 ? L"on" : L"off") + L" v=" +
           ((style & WS_VSCROLL) != 0 ? L"on" : L"off");
}

Result dialog(const std::vector<std::wstring>&) {
    if (mainWindow() == nullptr) {
        return std::nullopt;
    }
    if (dialogWith(kOpenDialogNameId) != nullptr) {
        return L"open";
    }
    if (dialogWith(kMessageBoxTextId) != nullptr) {
        return L"error";
    }
    return L"none";
}

Result errorbox(const std::vector<std::wstring>&) {
    HWND box = dialogWith(kMessageBoxTextId);
    if (box == nullptr) {
        return std::nullopt;
    }
    return windowText(box) + L"\t" + windowText(descendant(box, kMessageBoxTextId));
}

Result name(const std::vector<std::wstring>&) {
    HWND field = descendant(dialogWith(kOpenDialogNameId), kOpenDialogNameId);
    if (field == nullptr) {
        return std::nullopt;
    }
    return windowText(field);
}

Result setName(const std::vector<std::wstring>& args) {
    HWND field = descendant(dialogWith(kOpenDialogNameId), kOpenDialogNameId);
    if (args.size() != 1 || field == nullptr) {
        return std::nullopt;
    }
    SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args[0].c_str()));
    return windowText(field);
}

struct Query {
    const wchar_t* name;
    Result (*run)(const std::vector<std::wstring>&);
};

constexpr Query kQueries[] = {
    {L"designed", designed}, {L"designed-window", designedWindow},
    {L"window", window},     {L"text", text},
    {L"seek", seek},         {L"place", place},
    {L"screen", screen},     {L"client", client},
    {L"dpi", dpi},           {L"scrollbars", scrollbars},
    {L"dialog", dialog},     {L"errorbox", errorbox},
    {L"name", name},         {L"set-name", setName},
    {L"frame", frame},       {L"focus", focus},
    {L"resize", resize},     {L"thumb", thumb},
};

const Query* findQuery(const std::wstring& name) {
    for (const Query& query : kQueries) {
        if (name == query.name) {
            return &query;
        }
    }
    return nullptr;
}

int usage() {
    std::fputs(
        "usage: qmzprobe QUERY ARGS... | sample NAME MS | wait[-not] MS VALUE QUERY ARGS...\n",
        stderr);
    return kExitUsage;
}

int runQuery(const std::vector<std::wstring>& words) {
    const Query* query = words.empty() ? nullptr : findQuery(words[0]);
    if (query == nullptr) {
        return usage();
    }
    const Result result = query->run({words.begin() + 1, words.end()});
    if (!result) {
        return kExitNotThere;
    }
    print(*result);
    return 0;
}

// Repeats the query until its result is (or, with `wanted` false, is no longer) `value`; prints
// the last result either way, so a failed wait says what was there instead.
int wait(const std::vector<std::wstring>& words, bool wanted) {
    if (words.size() < 3) {
        return usage();
    }
    const Query* query = findQuery(words[2]);
    if (query == nullptr) {
        return usage();
    }
    const std::vector<std::wstring> args(words.begin() + 3, words.end());
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stol(words[0]));
    Result result;
    do {
        result = query->run(args);
        if (result.has_value() && (*result == words[1]) == wanted) {
            print(*result);
            return 0;
        }
        std::this_thread::sleep_for(kPollInterval);
    } while (std::chrono::steady_clock::now() < deadline);
    print(result.value_or(L"(not there)"));
    return kExitNotThere;
}

// Writes each line as it comes, so that a test can act once the first line (the text at the
// start) is there and see every change the action makes. A look that comes more than
// kLateLook after the one before (the probe was not given the processor) adds a line saying so,
// since a change may then have been missed.
int sample(const std::vector<std::wstring>& words) {
    if (words.size() != 2) {
        return usage();
    }
    HWND hwnd = control(words[0]);
    if (hwnd == nullptr) {
        return kExitNotThere;
    }
    using Ms = std::chrono::duration<double, std::milli>;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(std::stol(words[1]));
    auto stamp = [start](std::chrono::steady_clock::time_point at) {
        wchar_t text[32];
        std::swprintf(text, std::size(text), L"%.1f\t", Ms(at - start).count());
        return std::wstring(text);
    };
    std::wstring last = L"\n";  // no text is a line break: the first look always prints
    auto previous = start;
    for (auto now = start; now < end; now = std::chrono::steady_clock::now()) {
        if (now - previous > kLateLook) {
            print(stamp(now) + L"(late look)");
        }
        previous = now;
        std::wstring current = windowText(hwnd);
        if (current != last) {
            print(stamp(now) + current);
            last = std::move(current);
        }
        // Without a pause the probe would take the wineserver's time from the player it watches.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    // Aware of each monitor's scale, as the player is: places and sizes then come in the
    // device pixels the player lays itself out in and xdotool aims in, and the window's DPI is
    // its own, not the 96 a program unaware of scaling is told.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const std::vector<std::wstring> words(argv + 1, argv + argc);
    if (words.empty()) {
        return usage();
    }
    const std::vector<std::wstring> rest(words.begin() + 1, words.end());
    if (words[0] == L"wait") {
        return wait(rest, true);
    }
    if (words[0] == L"wait-not") {
        return wait(rest, false);
    }
    if (words[0] == L"sample") {
        return sample(rest);
    }
    return runQuery(words);
}
