#include "win/zoom_field.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <array>

#include "player/window_layout.h"
#include "player/zoom_field.h"
#include "win/text.h"

namespace {

constexpr UINT_PTR kTypingSubclass = 1;
constexpr UINT_PTR kArrowsSubclass = 2;
// The field's own timer for a held arrow, on the up-down control: far from the small numbers the
// control uses for its own timers.
constexpr UINT_PTR kArrowRepeatTimer = 0x5A52;
// The up-down control keeps a position of its own that the field never uses: it stays in the
// middle of a range wide enough that neither arrow is ever greyed out at an end.
constexpr int kUpDownSpan = 1000;
// Each press and each repeat steps by one, however long an arrow is held.
constexpr UDACCEL kOneStep{0, 1};
// The first printable character; below it lie the editing keys (Backspace, Ctrl+letters).
constexpr WPARAM kFirstPrintable = 0x20;

std::u16string userDecimalPoint() {
    std::array<wchar_t, LOCALE_NAME_MAX_LENGTH> buffer{};
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buffer.data(),
                                       static_cast<int>(buffer.size()));
    return length > 1 ? u16OfWide(std::wstring_view(buffer.data(), length - 1)) : u".";
}

}  // namespace

void ZoomField::attach(HWND edit, HWND upDown) {
    edit_ = edit;
    upDown_ = upDown;
    decimalPoint_ = userDecimalPoint();
    SendMessageW(upDown_, UDM_SETRANGE32, static_cast<WPARAM>(-kUpDownSpan), kUpDownSpan);
    SendMessageW(upDown_, UDM_SETPOS32, 0, 0);
    UDACCEL step = kOneStep;
    SendMessageW(upDown_, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&step));
    SendMessageW(upDown_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit_), 0);
    setValue(layout::kInitialZoom);
    SetWindowSubclass(edit_, typingProc, kTypingSubclass, reinterpret_cast<DWORD_PTR>(this));
    SetWindowSubclass(upDown_, arrowsProc, kArrowsSubclass, reinterpret_cast<DWORD_PTR>(this));
}

void ZoomField::place(const RECT& area, int arrowWidth) {
    // Placed here rather than by the up-down control's own alignment, which keeps its arrows at
    // a fixed width under wine whatever the scale.
    const int height = area.bottom - area.top;
    const int textWidth = std::max(0, static_cast<int>(area.right - area.left) - arrowWidth);
    SetWindowPos(edit_, nullptr, area.left, area.top, textWidth, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(upDown_, nullptr, area.left + textWidth, area.top, arrowWidth, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string ZoomField::text() const {
    const int length = GetWindowTextLengthW(edit_);
    std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(edit_, wide.data(), length + 1);
    wide.resize(static_cast<std::size_t>(got));
    return utf8OfWide(wide);
}

int ZoomField::value() const {
    return zoomOfText(text());
}

void ZoomField::setValue(int value) {
    const std::wstring wanted = std::to_wstring(value);
    if (wideOfUtf8(text()) != wanted) {
        SetWindowTextW(edit_, wanted.c_str());  // EN_CHANGE reports it
    }
}

void ZoomField::textChanged() {
    if (changed_) {
        changed_();
    }
}

void ZoomField::focusLeft(HWND newFocus) {
    // Only leaving the field for another control of the window settles the value: a dialog or
    // another program taking the focus is not the user leaving the field.
    HWND window = GetAncestor(edit_, GA_ROOT);
    if (newFocus == nullptr || (newFocus != window && !IsChild(window, newFocus))) {
        return;
    }
    if (const auto settled = zoomOnLeaving(text())) {
        setValue(*settled);
    }
}

LRESULT ZoomField::stepped(int delta) {
    step(delta);
    return TRUE;
}

void ZoomField::step(int delta) {
    setValue(steppedFieldValue(text(), delta, kZoomRange));
    SendMessageW(edit_, EM_SETSEL, 0, -1);
}

int ZoomField::arrowAt(POINT point) const {
    RECT arrows{};
    GetClientRect(upDown_, &arrows);
    if (PtInRect(&arrows, point) == FALSE) {
        return 0;
    }
    return point.y < (arrows.top + arrows.bottom) / 2 ? 1 : -1;
}

void ZoomField::arrowPressed(int step) {
    heldArrow_ = step;
    if (heldArrow_ != 0) {
        SetTimer(upDown_, kArrowRepeatTimer, kArrowRepeatDelayMs, nullptr);
    }
}

// Steps again while the pointer stays on the arrow that was pressed; off it the repeats wait,
// and go on when it comes back, as the system's own arrows do.
void ZoomField::repeatArrow() {
    if (heldArrow_ == 0) {
        KillTimer(upDown_, kArrowRepeatTimer);
        return;
    }
    SetTimer(upDown_, kArrowRepeatTimer, kArrowRepeatIntervalMs, nullptr);
    POINT pointer{};
    if (GetCursorPos(&pointer) != FALSE && ScreenToClient(upDown_, &pointer) != FALSE &&
        arrowAt(pointer) == heldArrow_) {
        step(heldArrow_);
    }
}

void ZoomField::arrowReleased() {
    if (heldArrow_ != 0) {
        KillTimer(upDown_, kArrowRepeatTimer);
        heldArrow_ = 0;
    }
}

bool ZoomField::refusesCharacter(WPARAM character) const {
    if (character < kFirstPrintable) {
        return false;
    }
    const char16_t typed[] = {static_cast<char16_t>(character)};
    return !fieldMayHold(std::u16string_view(typed, 1), decimalPoint_);
}

LRESULT CALLBACK ZoomField::typingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR /*id*/, DWORD_PTR self) {
    auto* field = reinterpret_cast<ZoomField*>(self);
    if (message == WM_CHAR && field->refusesCharacter(wParam)) {
        MessageBeep(MB_OK);
        return 0;
    }
    if (message == WM_KILLFOCUS) {
        // Here rather than at EN_KILLFOCUS: only this message names where the focus goes.
        field->focusLeft(reinterpret_cast<HWND>(wParam));
    }
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, typingProc, kTypingSubclass);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

// The control still draws the pressed arrow, takes the mouse and steps once for the press itself
// (UDN_DELTAPOS, after the field's timer has started); only its repeats are the field's.
LRESULT CALLBACK ZoomField::arrowsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR /*id*/, DWORD_PTR self) {
    auto* field = reinterpret_cast<ZoomField*>(self);
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // Timed from the press, not from the end of the step it makes, which lays the picture
            // out again at the new zoom.
            field->arrowPressed(field->arrowAt({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
            break;
        case WM_TIMER:
            if (wParam == kArrowRepeatTimer) {
                field->repeatArrow();
                return 0;
            }
            // The control's own repeat timers, left unanswered while the field times the arrow.
            if (field->heldArrow_ != 0) {
                return 0;
            }
            break;
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED:
        case WM_CANCELMODE:
            field->arrowReleased();
            break;
        case WM_NCDESTROY:
            field->arrowReleased();
            RemoveWindowSubclass(window, arrowsProc, kArrowsSubclass);
            break;
        default:
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}
