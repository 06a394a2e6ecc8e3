/*
 * Draws a raised edge and relays the child controls' notifications to the panel's parent. The
 * class must be registered before create, which names it and hands `this` to the window procedure,
 * so the object has to outlive its window.
 */
#include "win/panel.h"

#include "win/control_ids.h"
#include "win/window_proc.h"

void Panel::registerClass() {
    registerOwnedClass<Panel>(kPanelClass, GetSysColorBrush(COLOR_BTNFACE));
}

void Panel::create(HWND parent) {
    // A control parent, so Tab and Shift+Tab walk into the controls it holds.
    window_ = CreateWindowExW(
        WS_EX_CONTROLPARENT, kPanelClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0,
        parent, reinterpret_cast<HMENU>(control_id::kPanel), GetModuleHandleW(nullptr), this);
}

std::optional<LRESULT> Panel::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_HSCROLL:
            // Sent rather than posted: the parent's answer goes back to the control, and a pointer
            // in lParam is still valid.
            return SendMessageW(GetParent(window), message, wParam, lParam);
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(window, &ps);
            RECT edge{};
            GetClientRect(window, &edge);
            DrawEdge(dc, &edge, BDR_RAISEDINNER, BF_RECT);
            EndPaint(window, &ps);
            return 0;
        }
        default:
            return std::nullopt;
    }
}
