// The control that shows the frame image, enlarged without smoothing so that every frame pixel is
// an equal square block of whole device pixels.
//
// On a scaled display (device pixel ratio r) a zoom z frame pixel would cover z x r device pixels,
// which is no whole number at r = 1.25 or 1.5: drawn naively, neighbouring pixels come out 1 and 2
// device pixels wide. So the block side is z x r rounded to the nearest whole device pixel (at
// least one), and the control takes the smallest whole logical size that holds the picture; at
// r = 1 that is exactly the frame's size times the zoom.
//
// The frame image is 15-bit. Qt's own scaler is general and costs about as much again as the
// paint itself, and converting the whole frame to 32 bits every tick costs more than the part a
// paint can show. So a paint onto a 32-bit raster target (the window's backing store) converts
// only the frame rows it exposes, repeats each exposed pixel of such a row across its block's
// width once and copies the result for the other rows of its block. Any other target (a pixmap, a
// printer) gets the exposed part enlarged the same way into a scratch image that is drawn one to
// one; only a rotated or sheared painter falls back to Qt's drawImage of a 32-bit copy.
#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "ui/frame_view.h"

class ImageView : public QWidget, public FrameView {
    Q_OBJECT

public:
    explicit ImageView(QWidget* parent = nullptr);

    // The frame's size times the zoom, in logical pixels; the control itself may come out a little
    // larger or smaller on a scaled display (see above).
    void setPictureSize(int width, int height) override;
    // Keeps a reference to `frame`, which the player keeps alive and at the same address.
    void pictureChanged(const QImage& frame) override;
    void repaintNow() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Sizes the control for the current display's pixel ratio.
    void fitToDisplay();
    // The whole-number zoom of the requested size, or 0 when it is not the frame enlarged by one.
    [[nodiscard]] int requestedZoom() const;

    QSize requested_;           // as the player set it
    qreal fittedForRatio_ = 0;  // the pixel ratio the control's size was last worked out for
    const QImage* frame_ = nullptr;
    QImage copy_;  // the 32-bit copy for other targets, made when first needed after a change
    bool copyStale_ = true;
    std::vector<std::uint32_t> scratch_;  // one widened row, reused from paint to paint
};

// The side, in device pixels, of the block one frame pixel becomes at `zoom` on a display with
// `ratio` device pixels per logical pixel, by the player's rule (player/picture_size.h), within
// what a widget can be.
[[nodiscard]] int blockSide(int zoom, qreal ratio);

// The smallest whole logical size that holds a `frame`-sized picture of `block`-pixel blocks.
[[nodiscard]] QSize logicalSizeFor(QSize frame, int block, qreal ratio);

// The 15-bit frame in 32-bit colour, each 5-bit channel v widened as (v << 3) | (v >> 2) and bit
// 15 ignored, as Qt itself converts; `out` is reused when its size already fits.
void convertFrameToRgb32(const QImage& frame, QImage& out);

// Paints `frame` enlarged `zoom` times into the 32-bit image `target`, with the picture's top
// left at `origin` in target pixels, only within `region` (in picture pixels). `scratch`
// holds one widened row between calls. The target must be Format_RGB32 or
// Format_ARGB32_Premultiplied; the colours are those convertFrameToRgb32 gives.
void paintZoomed(QImage& target, QPoint origin, const QRegion& region, const QImage& frame,
                 int zoom, std::vector<std::uint32_t>& scratch);
