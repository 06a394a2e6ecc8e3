/*
 * Drives a scroll bar control whose window holds the only copy of the range and position. Scroll
 * requests and the subclassed keys both end in setPosition, which clamps, stores and then reports
 * a change. attach must come first, as the other methods read and write through the window it
 * stores; its own initial setup is not reported.
 */
#include "win/seek_bar.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>

#include "player/seek_keys.h"
#include "player/window_layout.h"

namespace {

constexpr UINT_PTR kKeySubclass = 1;

// Fields that `mask` does not ask for stay zero, so callers read only the one they requested.
SCROLLINFO infoOf(HWND window, UINT mask) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = mask;
    GetScrollInfo(window, SB_CTL, &info);
    return info;
}

// The seek key the system calls `key`, if any; Home and End the bar takes by itself.
std::optional<SeekKey> seekKeyOf(WPARAM key) {
    switch (key) {
        case VK_LEFT:
            return SeekKey::Left;
        case VK_RIGHT:
            return SeekKey::Right;
        case VK_UP:
            return SeekKey::Up;
        case VK_DOWN:
            return SeekKey::Down;
        case VK_PRIOR:
            return SeekKey::PageUp;
        case VK_NEXT:
            return SeekKey::PageDown;
        default:
            return std::nullopt;
    }
}

}  // namespace

void SeekBar::attach(HWND window) {
    window_ = window;
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
    info.nMin = layout::kSeekMinimum;
    info.nMax = layout::kInitialSeekMaximum;
    // With a page size above one the system stops the position short of nMax; zero lets it reach
    // the maximum itself.
    info.nPage = 0;
    info.nPos = layout::kSeekMinimum;
    SetScrollInfo(window_, SB_CTL, &info, TRUE);
    // The subclass keeps a raw pointer to this object, which must therefore stay in place for as
    // long as the window lives.
    SetWindowSubclass(window_, keyProc, kKeySubclass, reinterpret_cast<DWORD_PTR>(this));
}

std::int32_t SeekBar::position() const {
    return infoOf(window_, SIF_POS).nPos;
}

std::int32_t SeekBar::minimum() const {
    return infoOf(window_, SIF_RANGE).nMin;
}

std::int32_t SeekBar::maximum() const {
    return infoOf(window_, SIF_RANGE).nMax;
}

// A maximum below the minimum is raised to it, which also keeps the bounds valid for std::clamp in
// setPosition. With a range of 0 to 100 and position 80, a new maximum of 50 moves the position to
// 50 and reports once.
void SeekBar::setMaximum(std::int32_t maximum) {
    const std::int32_t before = position();
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE;
    info.nMin = minimum();
    info.nMax = std::max(maximum, info.nMin);
    SetScrollInfo(window_, SB_CTL, &info, TRUE);
    // The system clamps the position into the new range without a word; the bar reports it.
    if (position() != before && changed_) {
        changed_();
    }
}

// The comparison comes after clamping: at 100 in a range of 0 to 100, a request for 120 becomes
// 100 and reports nothing. The new position is stored before the callback runs, so the callback
// can read it back.
void SeekBar::setPosition(std::int32_t position) {
    const std::int32_t clamped = std::clamp(position, minimum(), maximum());
    if (clamped == this->position()) {
        return;
    }
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_POS;
    info.nPos = clamped;
    SetScrollInfo(window_, SB_CTL, &info, TRUE);
    if (changed_) {
        changed_();
    }
}

void SeekBar::moveBy(std::int64_t steps) {
    // 64 bits: a step from a position at the integer limits must not wrap.
    const std::int64_t next = std::int64_t{position()} + steps;
    setPosition(static_cast<std::int32_t>(std::clamp<std::int64_t>(next, minimum(), maximum())));
}

// Arrow and page clicks move by the same step. A thumb released where it was last tracked brings
// the same position again, which setPosition ignores.
void SeekBar::scrolled(int request) {
    switch (request) {
        case SB_LINELEFT:
        case SB_PAGELEFT:
            moveBy(-layout::kSeekStep);
            break;
        case SB_LINERIGHT:
        case SB_PAGERIGHT:
            moveBy(layout::kSeekStep);
            break;
        case SB_LEFT:
            setPosition(minimum());
            break;
        case SB_RIGHT:
            setPosition(maximum());
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            // The message's word holds only 16 bits of the position; the bar holds all 32.
            setPosition(infoOf(window_, SIF_TRACKPOS).nTrackPos);
            break;
        default:
            break;
    }
}

bool SeekBar::keyPressed(WPARAM key) {
    const auto seekKey = seekKeyOf(key);
    if (!seekKey) {
        return false;
    }
    moveBy(seekKeyStep(*seekKey));
    return true;
}

LRESULT CALLBACK SeekBar::keyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR /*id*/, DWORD_PTR self) {
    auto* bar = reinterpret_cast<SeekBar*>(self);
    // A handled key stops here; passed on, it would make the control scroll a second time by its
    // own rules.
    if (message == WM_KEYDOWN && bar->keyPressed(wParam)) {
        return 0;
    }
    if (message == WM_GETDLGCODE) {
        // The arrows move the bar rather than the focus.
        return DefSubclassProc(window, message, wParam, lParam) | DLGC_WANTARROWS;
    }
    if (message == WM_NCDESTROY) {
        // The subclass has to come off before the window is gone; the message still goes on to the
        // control below.
        RemoveWindowSubclass(window, keyProc, kKeySubclass);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}
