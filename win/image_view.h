// Image1 and ScrollBox1: the picture, drawn from the frame image's own 15-bit pixels in whole
// blocks of device pixels, inside a box that scrolls when the picture is larger than it.
#pragma once

#include <windows.h>

#include <optional>

#include "win/dpi.h"

class FrameImage;

// ScrollBox1: holds Image1 at its top left and shows scroll bars only when it is larger.
class ScrollBox {
public:
    static void registerClass();

    ScrollBox() = default;
    ScrollBox(const ScrollBox&) = delete;
    ScrollBox& operator=(const ScrollBox&) = delete;

    void create(HWND parent);
    [[nodiscard]] HWND window() const { return window_; }
    // The picture's window, placed at the scroll position.
    void hold(HWND content) { content_ = content; }
    // The content's size or the box's size changed: the bars and the scroll position follow.
    void layOut();

    [[nodiscard]] std::optional<LRESULT> handle(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam);

private:
    void scrolled(int bar, int request);
    void scrollTo(int bar, int position);
    void placeContent();
    [[nodiscard]] SIZE contentSize() const;

    HWND window_ = nullptr;
    HWND content_ = nullptr;
    POINT scroll_{0, 0};
};

// Image1: the frame image shown at the picture size the player sets, in device pixels.
class ImageView {
public:
    static void registerClass();

    ImageView() = default;
    ImageView(const ImageView&) = delete;
    ImageView& operator=(const ImageView&) = delete;

    void create(ScrollBox& box);
    [[nodiscard]] HWND window() const { return window_; }

    // The size the player asks for, in designed pixels: the frame times the zoom.
    void setPictureSize(int width, int height);
    void setDpi(Dpi dpi);
    void pictureChanged(const FrameImage& frame);
    void repaintNow();

    [[nodiscard]] std::optional<LRESULT> handle(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam);

private:
    void fitToDisplay();
    void paint(HDC dc) const;

    HWND window_ = nullptr;
    ScrollBox* box_ = nullptr;
    const FrameImage* frame_ = nullptr;
    SIZE requested_{0, 0};
    Dpi dpi_{kDesignedDpi};
};
