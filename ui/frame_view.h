// What the player needs from the Qt control that shows the frame image. The window's image control
// implements it; tests may use a recording stand-in.
#pragma once

class QImage;

class FrameView {
public:
    virtual ~FrameView() = default;

    // The control's size: the frame image's size times the zoom factor.
    virtual void setPictureSize(int width, int height) = 0;
    // The frame image's pixels (or size) changed; show them from the next paint on. The image
    // stays at this address, and alive, for as long as the player.
    virtual void pictureChanged(const QImage& frame) = 0;
    // Draws the control now rather than when the event loop next gets round to it.
    virtual void repaintNow() = 0;

protected:
    FrameView() = default;
    FrameView(const FrameView&) = default;
    FrameView& operator=(const FrameView&) = default;
};
