// The zoom field: an EDIT with an up-down buddy, read and settled by the player's field rules
// (player/zoom_field.h). Typed text stands as typed while the field has the focus ("9" applies 9
// at once); leaving the field for another control of the window moves a value outside 1..6 to
// the nearer limit; the arrows and the up and down keys step within the range from whatever the
// text holds, and a held arrow repeats at the player's timing, not the up-down control's own.
// Every change of the text is reported through `changed`.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

class ZoomField {
public:
    ZoomField() = default;
    ZoomField(const ZoomField&) = delete;
    ZoomField& operator=(const ZoomField&) = delete;

    // Takes over the EDIT and its up-down control, showing the designed first value.
    void attach(HWND edit, HWND upDown);
    [[nodiscard]] HWND edit() const { return edit_; }
    [[nodiscard]] HWND upDown() const { return upDown_; }
    void onChange(std::function<void()> changed) { changed_ = std::move(changed); }
    // Places the field, arrows and all, in `area` (in its parent's client coordinates), the
    // arrows `arrowWidth` wide.
    void place(const RECT& area, int arrowWidth);

    [[nodiscard]] int value() const;

    // The EDIT's EN_CHANGE.
    void textChanged();
    // The up-down control's UDN_DELTAPOS; the answer tells it to keep its own position.
    [[nodiscard]] LRESULT stepped(int delta);

private:
    static LRESULT CALLBACK typingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR self);
    static LRESULT CALLBACK arrowsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR self);
    // The step of the arrow at `point` (in the up-down control's client coordinates): +1 for the
    // upper, -1 for the lower, 0 off both.
    [[nodiscard]] int arrowAt(POINT point) const;
    void step(int delta);
    void arrowPressed(int step);
    void repeatArrow();
    void arrowReleased();
    [[nodiscard]] bool refusesCharacter(WPARAM character) const;
    // The EDIT loses the focus to `newFocus` (null for another program's window).
    void focusLeft(HWND newFocus);
    [[nodiscard]] std::string text() const;
    void setValue(int value);

    HWND edit_ = nullptr;
    HWND upDown_ = nullptr;
    std::u16string decimalPoint_;
    // The step of the arrow held down with the mouse, 0 when none is.
    int heldArrow_ = 0;
    std::function<void()> changed_;
};
