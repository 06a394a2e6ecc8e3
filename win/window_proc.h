// Window procedures that hand each message to the object that owns the window: the object is
// passed as CreateWindowExW's last argument and kept in the window's user data. The procedure
// itself decides nothing; an object answers the messages it takes and leaves the rest to the
// system's default.
#pragma once

#include <windows.h>

#include <optional>

template <class Owner>
LRESULT CALLBACK ownedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (owner != nullptr) {
        if (const std::optional<LRESULT> answer = owner->handle(window, message, wParam, lParam)) {
            return *answer;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Registers a window class of ours whose windows are run by Owner::handle.
template <class Owner>
void registerOwnedClass(const wchar_t* name, HBRUSH background, HICON icon = nullptr,
                        UINT style = CS_HREDRAW | CS_VREDRAW) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = style;
    windowClass.lpfnWndProc = ownedWindowProc<Owner>;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = icon;
    windowClass.hIconSm = icon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    RegisterClassExW(&windowClass);
}
