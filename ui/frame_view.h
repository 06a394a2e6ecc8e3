// What the player needs from the Qt control that shows the frame image. The window's image control
// implements it; tests may use a recording stand-in.
#pragma once

class QImage;

// The window's adapter passes the player face's picture calls (player/player_face.h, which says
// what each means and how long the image lives) on to the control under the same names, with the
// frame image as the QImage that wraps its pixels.
class FrameView {
public:
    virtual ~FrameView() = default;

    virtual void setPictureSize(int width, int height) = 0;
    virtual void pictureChanged(const QImage& frame) = 0;
    // Draws the control at once, not when the event loop next gets round to it.
    virtual void repaintNow() = 0;

protected:
    FrameView() = default;
    FrameView(const FrameView&) = default;
    FrameView& operator=(const FrameView&) = default;
};
