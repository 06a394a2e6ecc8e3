/*
 * Shows the frame image in a child window that a scrolling parent moves about. The player's
 * picture size or a new scale leads to fitToDisplay, which resizes the image window and then has
 * the box recompute its bars from that window's real size. Scroll requests from the bars, wheel
 * and keys meet in ScrollBox::scrolled, and the system's scroll position is the authority: it is
 * set, read back after clamping, and used to move the image. The image must be created before it
 * is sized, since sizing calls on its box.
 */
#include "win/image_view.h"

#include <algorithm>
#include <cstdint>

#include "player/frame_image.h"
#include "player/picture_size.h"
#include "win/control_ids.h"
#include "win/window_proc.h"

namespace {

constexpr WORD kBitsPerPixel = 16;  // 5-5-5 with BI_RGB: the frame image's own layout
// Lines one wheel notch scrolls by, in device pixels at the designed scale.
constexpr int kWheelLine = 16;
// One notch is 3 x 16 = 48 device pixels.
constexpr int kWheelLinesPerNotch = 3;

// A negative height marks the first row in memory as the top one; a positive height would show the
// picture upside down. Windows takes DIB rows as padded to four bytes, so a row of 5 pixels at 2
// bytes each occupies 12.
BITMAPINFO frameBitmapInfo(const FrameImage& frame) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = frame.width();
    info.bmiHeader.biHeight = -frame.height();  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = kBitsPerPixel;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

int scrollBarOf(UINT message) {
    return message == WM_HSCROLL ? SB_HORZ : SB_VERT;
}

}  // namespace

void ScrollBox::registerClass() {
    registerOwnedClass<ScrollBox>(kScrollBoxClass, GetSysColorBrush(COLOR_BTNFACE));
}

void ScrollBox::create(HWND parent) {
    window_ = CreateWindowExW(
        0, kScrollBoxClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN, 0, 0, 0, 0,
        parent, reinterpret_cast<HMENU>(control_id::kScrollBox), GetModuleHandleW(nullptr), this);
}

// Measured from the window itself, so it follows each resize without a stored copy. Without
// content both sides are 0.
SIZE ScrollBox::contentSize() const {
    RECT r{};
    if (content_ != nullptr) {
        GetWindowRect(content_, &r);
    }
    return {r.right - r.left, r.bottom - r.top};
}

void ScrollBox::layOut() {
    const SIZE content = contentSize();
    // Twice: a bar that appears narrows the area left for the other one.
    for (int pass = 0; pass < 2; ++pass) {
        RECT client{};
        GetClientRect(window_, &client);
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE | SIF_PAGE;
        info.nMin = 0;
        // The range is inclusive, so 640 pixels run from 0 to 639. With a client width of 640 the
        // page covers the range and the bar hides; with 600 the bar shows and the furthest
        // position is 639 - 600 + 1 = 40.
        info.nMax = std::max<LONG>(content.cx - 1, 0);
        // With no content the range is the single position 0, and the extra 1 keeps the page large
        // enough to hide the bar even when the client width is 0.
        info.nPage = static_cast<UINT>(content.cx > 0 ? client.right : client.right + 1);
        SetScrollInfo(window_, SB_HORZ, &info, TRUE);
        info.nMax = std::max<LONG>(content.cy - 1, 0);
        info.nPage = static_cast<UINT>(content.cy > 0 ? client.bottom : client.bottom + 1);
        SetScrollInfo(window_, SB_VERT, &info, TRUE);
    }
    placeContent();
}

// Reads the positions back instead of trusting the requested ones, because a changed range or page
// may have clamped them. Position 40 puts the content's left edge at -40.
void ScrollBox::placeContent() {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_POS;
    GetScrollInfo(window_, SB_HORZ, &info);
    scroll_.x = info.nPos;
    GetScrollInfo(window_, SB_VERT, &info);
    scroll_.y = info.nPos;
    if (content_ != nullptr) {
        SetWindowPos(content_, nullptr, -scroll_.x, -scroll_.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void ScrollBox::scrollTo(int bar, int position) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(window_, bar, &info, TRUE);  // the system keeps it within the range
    placeContent();
}

void ScrollBox::scrolled(int bar, int request) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    GetScrollInfo(window_, bar, &info);
    const int line = kWheelLine;
    // At least one line, so paging still moves the picture when the box is very small.
    const int page = std::max(static_cast<int>(info.nPage), line);
    switch (request) {
        case SB_LINEUP:
            scrollTo(bar, info.nPos - line);
            break;
        case SB_LINEDOWN:
            scrollTo(bar, info.nPos + line);
            break;
        case SB_PAGEUP:
            scrollTo(bar, info.nPos - page);
            break;
        case SB_PAGEDOWN:
            scrollTo(bar, info.nPos + page);
            break;
        case SB_TOP:
            scrollTo(bar, info.nMin);
            break;
        case SB_BOTTOM:
            // Lies past the last reachable position; the system pulls it back to the one that
            // shows the final page.
            scrollTo(bar, info.nMax);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            // The tracked position is a full 32-bit value, while the one packed into the message
            // has only 16 bits.
            scrollTo(bar, info.nTrackPos);
            break;
        default:
            break;
    }
}

std::optional<LRESULT> ScrollBox::handle(HWND /*window*/, UINT message, WPARAM wParam,
                                         LPARAM /*lParam*/) {
    if (window_ == nullptr) {
        return std::nullopt;  // still inside CreateWindowExW
    }
    switch (message) {
        case WM_SIZE:
            layOut();
            return 0;
        case WM_HSCROLL:
        case WM_VSCROLL:
            scrolled(scrollBarOf(message), LOWORD(wParam));
            return 0;
        case WM_MOUSEWHEEL: {
            // A positive delta means the wheel turned away from the user, which scrolls up. A
            // delta of 240 is two notches, so six line steps, or 96 device pixels.
            const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
            const int request = notches > 0 ? SB_LINEUP : SB_LINEDOWN;
            for (int i = 0; i < std::abs(notches) * kWheelLinesPerNotch; ++i) {
                scrolled(SB_VERT, request);
            }
            return 0;
        }
        case WM_GETDLGCODE:
            // Without this, the form's IsDialogMessageW would use the arrow keys to move the
            // focus, and the cases below would not see them.
            return DLGC_WANTARROWS;
        case WM_KEYDOWN:
            switch (wParam) {
                case VK_LEFT:
                    scrolled(SB_HORZ, SB_LINEUP);
                    return 0;
                case VK_RIGHT:
                    scrolled(SB_HORZ, SB_LINEDOWN);
                    return 0;
                case VK_UP:
                    scrolled(SB_VERT, SB_LINEUP);
                    return 0;
                case VK_DOWN:
                    scrolled(SB_VERT, SB_LINEDOWN);
                    return 0;
                case VK_PRIOR:
                    scrolled(SB_VERT, SB_PAGEUP);
                    return 0;
                case VK_NEXT:
                    scrolled(SB_VERT, SB_PAGEDOWN);
                    return 0;
                default:
                    return std::nullopt;
            }
        case WM_LBUTTONDOWN:
            // Clicking the box gives it the keyboard, so the arrow and page keys scroll it.
            SetFocus(window_);
            return 0;
        default:
            return std::nullopt;
    }
}

void ImageView::registerClass() {
    // No background brush: every paint covers the whole window.
    registerOwnedClass<ImageView>(kImageClass, nullptr);
}

// Keeps a pointer to the box without owning it, so the box must already have its window and must
// outlive this object.
void ImageView::create(ScrollBox& box) {
    box_ = &box;
    window_ = CreateWindowExW(0, kImageClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, box.window(),
                              reinterpret_cast<HMENU>(control_id::kImage),
                              GetModuleHandleW(nullptr), this);
    box.hold(window_);
}

void ImageView::setPictureSize(int width, int height) {
    requested_ = {width, height};
    fitToDisplay();
}

void ImageView::setDpi(Dpi dpi) {
    dpi_ = dpi;
    fitToDisplay();
}

void ImageView::fitToDisplay() {
    // Used as it stands when no zoom matches the requested size: device pixels, each side capped
    // at kMaxWindowSide.
    SIZE size{std::min<LONG>(requested_.cx, kMaxWindowSide),
              std::min<LONG>(requested_.cy, kMaxWindowSide)};
    const int zoom = zoomOfPictureSize(requested_.cx, requested_.cy);
    if (zoom > 0) {
        // Every frame pixel a whole square of device pixels, whatever the monitor's scale.
        const int block = blockSide(zoom, dpi_.ratio(), kMaxWindowSide / qmz::kFrameWidth);
        // Dividing by the zoom recovers the frame's rows: a requested height of 480 at zoom 2 is
        // 240 rows, and blocks of 3 then make the window 720 high.
        const int rows = requested_.cy / zoom;
        size = {qmz::kFrameWidth * block, std::min(rows * block, kMaxWindowSide)};
    }
    SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window_, nullptr, FALSE);
    // Comes after the resize, because layOut measures this window to set the bars.
    box_->layOut();
}

void ImageView::pictureChanged(const FrameImage& frame) {
    // Only the address is kept and the pixels are read at paint time, so the frame must stay alive
    // as long as this view may paint it.
    frame_ = &frame;
    InvalidateRect(window_, nullptr, FALSE);
}

void ImageView::repaintNow() {
    // Paints before returning. InvalidateRect alone would wait for WM_PAINT, which comes only when
    // no other messages are waiting.
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void ImageView::paint(HDC dc) const {
    RECT client{};
    GetClientRect(window_, &client);
    // With no rows to stretch, the area is filled with the button colour, since the class has no
    // brush to do it.
    if (frame_ == nullptr || frame_->height() == 0) {
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        return;
    }
    const BITMAPINFO info = frameBitmapInfo(*frame_);
    // Colour on colour: each frame pixel becomes a block, with no smoothing between blocks.
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, frame_->width(), frame_->height(),
                  frame_->pixels(), &info, DIB_RGB_COLORS, SRCCOPY);
}

std::optional<LRESULT> ImageView::handle(HWND window, UINT message, WPARAM /*wParam*/,
                                         LPARAM /*lParam*/) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            // BeginPaint also validates the update region; without it the system would keep
            // sending WM_PAINT.
            HDC dc = BeginPaint(window, &ps);
            paint(dc);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            // Reports the background as erased, so nothing is drawn before the picture and
            // repaints do not flicker.
            return 1;
        default:
            return std::nullopt;
    }
}
